#!/usr/bin/env bash
# Whether the benchmarks' rate holds from the first byte: curl fetches files
# of 1, 4, 20 and 100 MiB, and 200 ranges of 32 KiB followed by the file of
# 1 MiB on one connection (one curl, URLs joined by --next), from
# nginx on 127.0.0.1 in a private network namespace, first with nginx's
# limit_rate alone, then paced as patch_bench.sh and peers.sh pace
# (bench_pace_link and bench_nginx_limit of bench_nginx.sh). Prints each
# fetch's time and rate beside the rate.
#
#   bench/pace_bench.sh
#   PACE_BENCH_RATE=50m bench/pace_bench.sh   # default 20m
#
# Needs nginx, curl and tc.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_nginx.sh
bench_in_private_net "$0" "$@"

rate=${PACE_BENCH_RATE:-20m}
bench_nginx_begin pace
mkdir -p "$work/site"
sizes=(1 4 20 100)
for m in "${sizes[@]}"; do head -c $((m * 1048576)) /dev/urandom > "$work/site/f$m"; done
url=http://127.0.0.1:8080

fetches() {
  local m
  for m in "${sizes[@]}"; do
    curl -sS -o /dev/null -w "%{size_download} %{time_total}\n" "$url/f$m" |
      awk -v n="f$m" '{ printf "  %-22s %10d bytes %8.3f s %8.1f MiB/s\n", n, $1, $2, $1 / $2 / 1048576 }'
  done
  local ranges=() i
  for i in $(seq 0 199); do
    # Options hold up to --next: each URL gets its own.
    ranges+=(-sS -o /dev/null -r "$((i * 131072))-$((i * 131072 + 32767))" "$url/f100" --next)
  done
  local start=$EPOCHREALTIME
  curl "${ranges[@]}" -sS -o /dev/null "$url/f1"
  awk -v s="$start" -v e="$EPOCHREALTIME" -v b=$((200 * 32768 + 1048576)) \
    'BEGIN { printf "  %-22s %10d bytes %8.3f s %8.1f MiB/s\n", "200 ranges, then f1", b, e - s, b / (e - s) / 1048576 }'
}
serve() {  # nginx-conf --extra text
  [ ! -f "$work/nginx.pid" ] || "$nginx" "${nginx_args[@]}" -s stop
  for _ in $(seq 50); do [ -f "$work/nginx.pid" ] || break; sleep 0.1; done
  bench_nginx_serve_on 127.0.0.1:8080 "$work/site" --no-access-log --extra "$1"
}

echo "rate $rate; nginx limit_rate alone:"
serve "limit_rate $rate;"
fetches
echo "paced as the benchmarks pace (the link, and nginx's sends of 64 KiB):"
bench_pace_link "$rate"
serve "$(bench_nginx_limit "$rate")"
fetches
