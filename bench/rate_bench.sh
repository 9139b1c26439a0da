#!/usr/bin/env bash
# The download rate limit: FetchFile paced to a few limits against one
# archive served by nginx on 127.0.0.1, each file sized to take about
# RATE_BENCH_SECONDS at its limit. Prints the measured rate beside the limit
# and their ratio (1.00 is exact; the bucket starts empty, so the ratio stays
# at or below 1, short of it by the header exchange and the last sleep).
#
#   bench/rate_bench.sh                          # 64K 256K 1M 4M 16M, 4 s each
#   RATE_BENCH_LIMITS="256K 2M" RATE_BENCH_SECONDS=8 bench/rate_bench.sh
#
# Needs nginx and a built tarvolen_fetch_bench (built when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/linux}
driver=$PWD/$build/bin/tarvolen_fetch_bench
limits=${RATE_BENCH_LIMITS:-64K 256K 1M 4M 16M}
seconds=${RATE_BENCH_SECONDS:-4}
. bench/bench_nginx.sh
if [ ! -x "$driver" ]; then
  cmake --build --preset linux --target tarvolen_fetch_bench >/dev/null
fi
bench_nginx_begin rate
mkdir -p "$work/site" "$work/fetch"

bench_nginx_serve "$work/site"

# Bytes per second of a limit as tarvolen.cfg writes it.
bytes() {
  case $1 in
    *[Kk]) echo $(( ${1%?} * 1024 )) ;;
    *[Mm]) echo $(( ${1%?} * 1048576 )) ;;
    *) echo "$1" ;;
  esac
}

echo "FetchFile from nginx on 127.0.0.1, paced (check size 0)"
printf '  %-8s %14s %14s %8s %8s\n' limit "limit B/s" "measured B/s" ratio seconds
for limit in $limits; do
  rate=$(bytes "$limit")
  size=$(( rate * seconds ))
  head -c "$size" /dev/urandom > "$work/site/paced.bin"
  rm -f "$work/fetch/paced.bin"
  took=$(cd "$work/fetch" && "$driver" fetch "$port" / paced.bin 0 "$rate")
  cmp -s "$work/site/paced.bin" "$work/fetch/paced.bin" ||
    { echo "FetchFile stored a different file" >&2; exit 1; }
  awk -v l="$limit" -v r="$rate" -v s="$size" -v t="$took" 'BEGIN {
    printf "  %-8s %14d %14.0f %8.3f %8.3f\n", l, r, s / t, s / t / r, t }'
done
