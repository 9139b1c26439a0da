#!/usr/bin/env bash
# One range per request or several per request (multipart/byteranges)?
# nginx serves a file of 64 MiB on loopback; curl fetches N ranges of
# SIZE bytes spread over it, once as N requests of one range each on new
# connections (what the launcher sends: "Connection: close"), once as one
# request naming all N ranges. Prints the wall time and the bytes on the wire
# (headers and multipart framing included) of each, the status of the
# multipart answer and the length of its Range line (the launcher sends no
# request over 1023 characters; nginx takes header lines up to 8 KiB).
#
#   bench/range_bench.sh                  # N = 10, 100, 1000; SIZE = 32 KiB
#   RANGE_BENCH_SIZE=4096 bench/range_bench.sh
#
# On loopback a request costs almost no round trip; on a player's link each
# request of its own costs one more round trip for the connection and one
# for the request, which the figures leave out: add 2 x N x RTT to the first
# column.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v curl > /dev/null || { echo "curl is not installed" >&2; exit 1; }
size=${RANGE_BENCH_SIZE:-32768}
. bench/bench_nginx.sh
bench_nginx_begin range
mkdir -p "$work/site"
head -c $((64 << 20)) /dev/urandom > "$work/site/file"
bench_nginx_serve "$work/site"
url="http://127.0.0.1:$port/file"

now() { date +%s.%N; }
printf '%6s %14s %14s %14s %14s %6s %8s\n' ranges "single s" "single bytes" "multi s" "multi bytes" status "Range line"
for n in 10 100 1000; do
  step=$(( (64 << 20) / n ))
  ranges=()
  for i in $(seq 0 $((n - 1))); do
    ranges+=("$((i * step))-$((i * step + size - 1))")
  done
  # One curl process for all of them (--next), each on a connection of its
  # own.
  args=()
  for r in "${ranges[@]}"; do
    args+=(-s -o /dev/null -H "Connection: close" -r "$r" \
      -w '%{size_header} %{size_download}\n' "$url" --next)
  done
  unset 'args[${#args[@]}-1]'  # no --next after the last
  start=$(now)
  single=$(curl "${args[@]}" | awk '{ s += $1 + $2 } END { print s }')
  single_s=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
  joined=$(IFS=,; echo "${ranges[*]}")
  start=$(now)
  got=$(curl -s -o /dev/null -H "Connection: close" -r "$joined" \
    -w '%{size_header} %{size_download}' "$url")
  multi=$((${got% *} + ${got#* }))
  multi_status=$(curl -s -o /dev/null -H "Connection: close" -r "$joined" \
    -w '%{http_code}' "$url")
  multi_s=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
  printf '%6d %14.3f %14d %14.3f %14d %6s %8d\n' "$n" "$single_s" "$single" \
    "$multi_s" "$multi" "$multi_status" "$((${#joined} + 15))"
done
