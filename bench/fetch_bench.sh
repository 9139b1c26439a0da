#!/usr/bin/env bash
# Download throughput: FetchFile against `curl -o` and a minimal select +
# recv(1024) + fwrite client (tarvolen_minimal_client), in the same run, on one
# archive served by nginx on 127.0.0.1. Prints the best of a few runs of
# each, in MiB/s, and the ratio.
#
#   bench/fetch_bench.sh            # 256 MiB, 3 runs of each
#   FETCH_BENCH_MIB=64 FETCH_BENCH_RUNS=5 bench/fetch_bench.sh
#
# FetchFile runs twice per round: as for an archive (check size 24, so the
# download's checksum is verified before it is moved into place) and as for
# the command file (check size 0, the transfer alone, as curl does it). The
# checksum of the same file read from the page cache is timed alone too:
# FetchFile computes it while the body arrives, so an archive's fetch takes
# about the longer of the transfer and the checksum, not their sum.
# Needs nginx, curl and a built tarvolen_fetch_bench (built when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/linux}
driver=$PWD/$build/bin/tarvolen_fetch_bench
mib=${FETCH_BENCH_MIB:-256}
runs=${FETCH_BENCH_RUNS:-3}
. bench/bench_nginx.sh
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 1; }
minimal=$PWD/$build/bin/tarvolen_minimal_client
if [ ! -x "$driver" ] || [ ! -x "$minimal" ]; then
  cmake --build --preset linux --target tarvolen_fetch_bench \
    tarvolen_minimal_client >/dev/null
fi
bench_nginx_begin fetch
mkdir -p "$work/site" "$work/curl" "$work/fetch"
"$driver" make "$work/site/bench.qar" "$mib"

bench_nginx_serve "$work/site"

best() { sort -g | head -1; }
curl_times=() archive_times=() plain_times=() minimal_times=() checksum_times=()
for _ in $(seq "$runs"); do
  rm -f "$work/curl/bench.qar" "$work/curl/minimal.qar"
  curl_times+=("$(curl -sS -o "$work/curl/bench.qar" -w '%{time_total}' \
    "http://127.0.0.1:$port/bench.qar")")
  minimal_times+=("$("$minimal" "$port" /bench.qar "$work/curl/minimal.qar")")
  cmp -s "$work/site/bench.qar" "$work/curl/minimal.qar" ||
    { echo "the minimal client stored a different file" >&2; exit 1; }
  checksum_times+=("$("$driver" checksum "$work/site/bench.qar")")
  for check in 24 0; do
    rm -f "$work/fetch/bench.qar" "$work/fetch/TMPbench.qar"
    seconds=$(cd "$work/fetch" && "$driver" fetch "$port" / bench.qar "$check")
    cmp -s "$work/site/bench.qar" "$work/fetch/bench.qar" ||
      { echo "FetchFile stored a different file" >&2; exit 1; }
    if [ "$check" = 24 ]; then archive_times+=("$seconds");
    else plain_times+=("$seconds"); fi
  done
done
cmp -s "$work/site/bench.qar" "$work/curl/bench.qar" ||
  { echo "curl stored a different file" >&2; exit 1; }

curl_best=$(printf '%s\n' "${curl_times[@]}" | best)
archive_best=$(printf '%s\n' "${archive_times[@]}" | best)
plain_best=$(printf '%s\n' "${plain_times[@]}" | best)
minimal_best=$(printf '%s\n' "${minimal_times[@]}" | best)
checksum_best=$(printf '%s\n' "${checksum_times[@]}" | best)
awk -v mib="$mib" -v runs="$runs" -v c="$curl_best" -v a="$archive_best" \
    -v p="$plain_best" -v m="$minimal_best" -v k="$checksum_best" 'BEGIN {
  printf "%d MiB from nginx on 127.0.0.1, best of %d runs each\n", mib, runs
  printf "  curl -o                       %8.1f MiB/s  (%.3f s)\n", mib / c, c
  printf "  FetchFile, check size 0       %8.1f MiB/s  (%.3f s)\n", mib / p, p
  printf "  FetchFile, check size 24      %8.1f MiB/s  (%.3f s, checksum included)\n", mib / a, a
  printf "  select+recv(1024)+fwrite      %8.1f MiB/s  (%.3f s)\n", mib / m, m
  printf "  checksum alone (page cache)   %8.1f MiB/s  (%.3f s)\n", mib / k, k
  printf "  ratio FetchFile/curl          %8.2f (check size 0), %.2f (check size 24)\n", c / p, c / a
  printf "  ratio FetchFile/minimal       %8.2f (check size 0, limit 0.9)\n", m / p
  longer = k > p ? k : p
  printf "  check size 24 / longer of      %8.2f (1 when the checksum is hidden in the\n", a / longer
  printf "    check size 0 and checksum             transfer, %.2f when one follows the other)\n", (p + k) / longer
}'
