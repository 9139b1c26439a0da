#!/usr/bin/env bash
# What an outage of the one archive mirror costs the launcher: runs
# tarvolen_outage_bench (see bench/outage_bench.cc) inside a private network
# namespace in which the built-in web hosts and mirror1.test are loopback.
#
#   bench/outage_bench.sh                      # a 30-second outage
#   bench/outage_bench.sh --seconds 300        # five minutes
#   bench/outage_bench.sh --down               # nothing listens; cancelled
#   bench/outage_bench.sh --launcher PATH      # another launcher build
#
# Needs nginx; builds what is missing of the linux preset.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build --preset linux --target tarvolen-test-launcher tarvolen-publish \
  tarvolen_outage_bench >/dev/null
hosts=$(mktemp "${TMPDIR:-/tmp}/tarvolen-bench-hosts.XXXXXX")
trap 'rm -f "$hosts"' EXIT
printf '%s\n' '127.0.0.1 localhost' \
  '127.0.0.1 update1.tarvolen.example update2.tarvolen.example update3.tarvolen.example' \
  '127.0.0.1 mirror1.test' > "$hosts"
tests/support/in-private-net --hosts "$hosts" -- \
  build/linux/bin/tarvolen_outage_bench "$@"
