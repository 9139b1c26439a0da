#!/usr/bin/env bash
# A fleet of launchers with keys through the guide's nginx cache
# (docs/nginx/tarvolen-cache.conf) during an outage of the origin and its
# recovery, on a site with the object store and on the same site without
# it (classic requests). A new release is out and one player has fetched
# it through the cache; then the origin stops for the outage and starts
# again, while the fleet (each launcher in a game folder holding the old
# release) arrives evenly over the outage and the minute after it. Prints,
# for each site, the requests at the origin and at the cache (all, the
# busiest second and the mean per second over the run), the bytes the
# origin sent, the longest time from a launcher's start to its client's,
# and how many of the launchers that started their client run the new
# release. See bench/README.md.
#
#   bench/cache_outage_bench.sh [store] [classic]   # both unless named
#
# CACHE_BENCH_LAUNCHERS (200) launchers, CACHE_BENCH_OUTAGE (120) seconds;
# CACHE_BENCH_KEEP=1 keeps the work folder. Needs nginx and openssl;
# builds what is missing of the linux preset.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
launchers=${CACHE_BENCH_LAUNCHERS:-200}
outage=${CACHE_BENCH_OUTAGE:-120}
launcher=$root/build/linux/tests/e2e/signed-launcher/bin/tarvolen-launcher
publisher=$root/build/linux/bin/tarvolen-publish
keys=$root/tests/e2e/keys

if [ "${1:-}" != --inside ]; then
  cmake --build --preset linux --target tarvolen-publish \
    tarvolen_signed_launcher >/dev/null
  hosts=$(mktemp "${TMPDIR:-/tmp}/tarvolen-bench-hosts.XXXXXX")
  trap 'rm -f "$hosts"' EXIT
  printf '%s\n' '127.0.0.1 localhost' \
    '127.0.0.1 update1.tarvolen.example update2.tarvolen.example update3.tarvolen.example' \
    '::1 origin.example' > "$hosts"
  printf '%-8s %9s %9s %9s %9s %9s %9s %10s %8s %s\n' site origin \
    'o peak/s' 'o mean/s' cache 'c peak/s' 'c mean/s' 'origin MB' \
    'client s' 'new/started'
  for mode in "${@:-store classic}"; do
    for m in $mode; do
      tests/support/in-private-net --hosts "$hosts" -- "$0" --inside "$m"
    done
  done
  exit 0
fi

mode=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvolen-cache-bench.XXXXXX")
origin_pid= cache_pid=
cleanup() {
  [ -z "$origin_pid" ] || kill "$origin_pid" 2>/dev/null || true
  [ -z "$cache_pid" ] || kill "$cache_pid" 2>/dev/null || true
  [ -n "${CACHE_BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
site=$work/site source=$work/source
mkdir -p "$site" "$source/data"

# Version V of "core": four entries of 1 MB of noise, two of which change.
publish() {
  local v=$1
  for f in a:1 b:$((10 + v)) c:3 d:$((20 + v)); do
    (set +o pipefail
     openssl enc -aes-128-ctr -nosalt -pass "pass:${f#*:}" -pbkdf2 \
       < /dev/zero 2>/dev/null | head -c 1000000) > "$source/data/${f%%:*}.dat"
  done
  rm -f "$site"/qar*
  "$publisher" pack --name core --out "$site" --method raw --base "$source" \
    "$source"/data/{a,b,c,d}.dat >/dev/null
  local objects=()
  [ "$mode" = classic ] || objects=(--objects)
  "$publisher" sign --key "$keys/first.key" --serial "$v" \
    --expires 2099-01-01T00:00:00Z --site tarvolen-e2e "${objects[@]}" \
    "$site" >/dev/null
}

start_origin() {
  nginx -p "$work/origin/" -c "$work/origin/nginx.conf" \
    -e "$work/origin/error.log" </dev/null >>"$work/origin/output.log" 2>&1 &
  origin_pid=$!
  until [ -e "$work/origin/nginx.pid" ]; do sleep 0.05; done
}
stop_origin() {
  kill "$origin_pid"
  wait "$origin_pid" 2>/dev/null || true
  origin_pid=
}

keyword=$(uname -s | tr A-Z a-z)-$(uname -m)-update
printf 'server update1.tarvolen.example\n%s core\nrun client\n' "$keyword" \
  > "$site/tarvolen.lc"
publish 1
tests/support/nginx-conf "$work/origin" '[::1]:80' "$site" --connections 4096 \
  --http-extra 'log_format timed "$msec $status $body_bytes_sent $request_uri"; access_log '"$work"'/origin/timed.log timed;'
tests/support/nginx-conf "$work/cache" - - --connections 4096 \
  --cache-conf "$root/docs/nginx/tarvolen-cache.conf" \
  --http-extra 'log_format timed "$msec $status $body_bytes_sent $request_uri"; access_log '"$work"'/cache/timed.log timed;'
start_origin
nginx -p "$work/cache/" -c "$work/cache/nginx.conf" -e "$work/cache/error.log" \
  </dev/null >>"$work/cache/output.log" 2>&1 &
cache_pid=$!
until [ -e "$work/cache/nginx.pid" ]; do sleep 0.05; done

# The old release in one game folder, then in every player's.
game=$work/game
mkdir -p "$game/data"
printf '#!/bin/sh\ndate +%%s.%%N > started\n' > "$game/client"
chmod +x "$game/client"
install() {
  (cd "$game" && TARVOLEN_UI=batch "$launcher" >/dev/null 2>&1) ||
    { echo "an install failed:" >&2; cat "$game/tessary.bug" >&2; exit 1; }
}
install
rm "$game/started"
for i in $(seq 1 "$launchers"); do cp -a "$game" "$work/game-$i"; done
# The new release, fetched by one player through the cache.
publish 2
install
: > "$work/origin/timed.log"
: > "$work/cache/timed.log"

# The fleet arrives evenly over the outage and the minute after it.
stop_origin
span=$((outage + 60))
t0=$(date +%s.%N)
back=
for i in $(seq 1 "$launchers"); do
  at=$(awk -v t="$t0" -v i="$i" -v n="$launchers" -v s="$span" \
    'BEGIN { printf "%.3f", t + (i - 1) * s / n }')
  while :; do
    now=$(date +%s.%N)
    if [ -z "$back" ] && awk -v a="$now" -v b="$t0" -v o="$outage" \
        'BEGIN { exit !(a - b >= o) }'; then
      back=$now
      start_origin
    fi
    awk -v a="$now" -v b="$at" 'BEGIN { exit !(a >= b) }' && break
    sleep 0.02
  done
  echo "$now" > "$work/game-$i/begun"
  (cd "$work/game-$i" && env TARVOLEN_UI=batch "$launcher" >/dev/null 2>&1
   touch ended) &
done
if [ -z "$back" ]; then back=$(date +%s.%N); start_origin; fi
# Every launcher ends by itself (a minute at most, or it hangs).
for i in $(seq 1 "$launchers"); do
  until [ -e "$work/game-$i/ended" ]; do sleep 0.1; done
done
end=$(date +%s.%N)

up=0 new=0 longest=0
for i in $(seq 1 "$launchers"); do
  g=$work/game-$i
  [ -e "$g/started" ] || continue
  up=$((up + 1))
  [ "$(cat "$g/tarvolen.serial")" != 2 ] || new=$((new + 1))
  longest=$(awk -v a="$longest" -v b="$(cat "$g/begun")" \
    -v c="$(cat "$g/started")" 'BEGIN { d = c - b; print (d > a ? d : a) }')
done
stats() {  # total; peak per second; mean per second over the whole run
  awk -v from="$t0" -v to="$end" '
    { n++; per[int($1)]++ }
    END {
      for (s in per) if (per[s] > peak) peak = per[s]
      printf "%9d %9d %9.1f", n, peak, n / (to - from)
    }' "$1"
}
origin_mb=$(awk '{ b += $3 } END { printf "%.1f", b / 1e6 }' \
  "$work/origin/timed.log")
printf '%-8s %s %s %10s %8.1f %5d/%d\n' "$mode" \
  "$(stats "$work/origin/timed.log")" "$(stats "$work/cache/timed.log")" \
  "$origin_mb" "$longest" "$new" "$up"
