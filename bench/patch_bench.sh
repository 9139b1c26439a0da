#!/usr/bin/env bash
# Patching against downloading whole: a signed site of one update archive
# (500 MiB of zlib entries of 5 MiB, with its block index) is served by nginx
# on port 80 of a private network namespace at a player's rate (limit_rate
# and the loopback link paced to it, 20 MiB/s unless set), and the launcher
# built with the test keys (the linux preset's tests/e2e signed launcher)
# updates a game folder that holds the first version:
#   (a) one entry changed;
#   (b) an entry inserted at the front of the archive;
#   (c) 10% of the entries changed;
#   (d) a first download killed (SIGKILL) at 90%, then the next run;
#   full: the archive of (a) downloaded by the launcher without keys;
#   (a) again with the launcher built with the test keys for the
#   incremental install mode (tests/e2e keyed_incremental), from a copy
#   of the first version that launcher installed: its whole run beside the
#   time until the archive is in place (target at most 1.3).
# For each: the body bytes nginx logged, the launcher's own count ("Patched
# core with F of S bytes fetched"), the target, and the wall time of the
# run. The compressed size of what changed is the stored size of the
# changed entries (tarvolen-publish list).
#
#   bench/patch_bench.sh
#   PATCH_BENCH_MIB=100 bench/patch_bench.sh
#   PATCH_BENCH_RATE=50m bench/patch_bench.sh        # nginx's limit_rate
#   PATCH_BENCH_CPUS=0,1 bench/patch_bench.sh        # launcher and nginx
#   PATCH_BENCH_REPEAT=5 bench/patch_bench.sh        # runs of (a), the full
#       download and the current run, the least time of each (default 3)
#   PATCH_BENCH_CASES="a c" bench/patch_bench.sh     # the cases besides
#       (a) and the full download, which always run (default: a b c d)
#   PATCH_BENCH_PERF=/tmp/patch bench/patch_bench.sh  # perf record of each
#       launcher run into /tmp/patch.1, .2, ... in the order they are
#       made (1: the first install; then the runs of (a), of the full
#       download, of the current run, then (b), ...)
#
# Needs nginx and GNU time; builds what is missing of the linux preset.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${TARVOLEN_IN_PRIVATE_NET:-}" ]; then
  cmake --build --preset linux --target tarvolen-launcher tarvolen-publish \
    tarvolen-fake-client tarvolen_signed_launcher \
    tarvolen_keyed_incremental_launcher >/dev/null
  hosts=$(mktemp "${TMPDIR:-/tmp}/tarvolen-bench-hosts.XXXXXX")
  printf '127.0.0.1 localhost\n127.0.0.1 update1.tarvolen.example update2.tarvolen.example update3.tarvolen.example\n' > "$hosts"
  status=0
  TARVOLEN_IN_PRIVATE_NET=1 tests/support/in-private-net --hosts "$hosts" -- \
    "$0" "$@" || status=$?
  rm -f "$hosts"
  exit $status
fi

bin=$PWD/build/linux/bin
signed=$PWD/build/linux/tests/e2e/signed-launcher/bin/tarvolen-launcher
incremental=${PATCH_BENCH_INCREMENTAL:-$PWD/build/linux/tests/e2e/keyed_incremental-launcher/bin/tarvolen-launcher}
key=$PWD/tests/e2e/keys/first.key
mib=${PATCH_BENCH_MIB:-500}
repeat=${PATCH_BENCH_REPEAT:-3}
cases=" ${PATCH_BENCH_CASES:-a b c d} "
wanted() { [[ $cases == *" $1 "* ]]; }
rate=${PATCH_BENCH_RATE:-20m}
entry_mib=5
entries=$((mib / entry_mib))
pin=()
if [ -n "${PATCH_BENCH_CPUS:-}" ]; then pin=(taskset -c "$PATCH_BENCH_CPUS"); fi
. bench/bench_nginx.sh
[ -x /usr/bin/time ] || { echo "GNU time is not installed (package time)" >&2; exit 1; }
bench_nginx_begin patch
. bench/bench_site.sh
first_version

bench_pace_link "$rate"
tests/support/nginx-conf "$work/nginx" 0.0.0.0:80 "$work/site" \
  --extra "$(bench_nginx_limit "$rate")" > /dev/null
nginx_args=(-p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log")
${pin[@]+"${pin[@]}"} "$nginx" "${nginx_args[@]}" </dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do [ -f "$work/nginx/nginx.pid" ] && break; sleep 0.05; done
[ -f "$work/nginx/nginx.pid" ] || { cat "$work/nginx/error.log" >&2; exit 1; }
bench_nginx_end_patch() {
  "$nginx" "${nginx_args[@]}" -s stop 2>/dev/null || true
  bench_nginx_end
}
trap bench_nginx_end_patch EXIT

log_bytes() {  # body bytes of the access log lines after line $1
  awk -v from="$1" 'NR > from && /\.qar/ { s += $10 } END { print s + 0 }' \
    "$work/nginx/access.log"
}
log_lines() { wc -l < "$work/nginx/access.log"; }
index_size() { stat -c %s "$work/site/$archive.blocks"; }

# Reading a FIFO that nobody writes, with a timeout: a short sleep without
# a process of its own.
mkfifo "$work/quiet"
exec {quiet}<>"$work/quiet"
nap() { read -r -t 0.01 -u "$quiet" _ || true; }

run() {  # launcher game -> prints the seconds of the run; the seconds until
  # the archive was in place (its temporary file seen, then gone; empty if
  # it never was) go to $work/archive_time
  # Nothing left to write back from before (the copy of the game folder,
  # the run before), which would slow this run's writes: files being
  # written back are waited for when they are replaced.
  sync
  local profile=()
  if [ -n "${PATCH_BENCH_PERF:-}" ]; then
    local n=$(($(cat "$work/perf_runs" 2>/dev/null || echo 0) + 1))
    echo "$n" > "$work/perf_runs"  # run() goes in a subshell
    profile=(perf record -q -g -o "$PATCH_BENCH_PERF.$n" --)
  fi
  local start=$EPOCHREALTIME seen="" placed=""
  (cd "$2" && TARVOLEN_UI=batch /usr/bin/time -f %e -o "$work/time" \
     ${pin[@]+"${pin[@]}"} ${profile[@]+"${profile[@]}"} "$1" > /dev/null 2>&1) &
  local launcher=$!
  while kill -0 "$launcher" 2>/dev/null; do
    if [ -e "$2/TMP$archive" ]; then
      seen=1
    elif [ -n "$seen" ] && [ -z "$placed" ]; then
      placed=$EPOCHREALTIME
    fi
    nap
  done
  wait "$launcher" ||
    { echo "the launcher failed:" >&2; tail -5 "$2/tessary.bug" >&2; exit 1; }
  awk -v s="$start" -v p="$placed" 'BEGIN { if (p != "") printf "%.2f\n", p - s; else print "" }' \
    > "$work/archive_time"
  cat "$work/time"
}
check_game() {  # game: every source file unpacked as it is
  for f in $(files); do
    cmp -s "$work/source/$f" "$1/$f" || { echo "$f differs in $1" >&2; exit 1; }
  done
}
new_game() {  # folder: an empty game with the client
  rm -rf "$1"; mkdir -p "$1/data"; cp "$bin/tarvolen-fake-client" "$1/client"
}
patched() {  # game: the launcher's count, or why there is none
  grep -o 'Patched core with [0-9]* of [0-9]* bytes fetched' "$1/tessary.bug" ||
    { echo -n "not patched: "; grep -m1 '^Warning: ' "$1/tessary.bug" || echo "no warning"; }
}

# The first version, installed once and copied for each case.
publish $(files)
new_game "$work/v1"
run "$signed" "$work/v1" > /dev/null
check_game "$work/v1"
# The same installed by the incremental launcher, with its record.
cp -a "$work/v1" "$work/v1i"
run "$incremental" "$work/v1i" > /dev/null
[ -f "$work/v1i/tarvolen.installed" ] || { echo "no record in v1i" >&2; exit 1; }
size1=$(stat -c %s "$work/site/$archive")

printf 'site: one archive of %d entries of %d MiB (%d bytes), index %d bytes; limit_rate %s; CPUs %s\n' \
  "$entries" "$entry_mib" "$size1" "$(index_size)" "$rate" "${PATCH_BENCH_CPUS:-all}"
printf '%-26s %12s %12s %12s %8s  %s\n' case "nginx bytes" "target" "archive" "seconds" "launcher"

report() {  # case bytes target archive seconds game
  local verdict=ok
  [ "$2" -le "$3" ] || verdict="OVER TARGET"
  printf '%-26s %12d %12d %12d %8.2f  %s (%s)\n' "$1" "$2" "$3" "$4" "$5" "$(patched "$6")" "$verdict"
}

least() {  # the lesser of two numbers, either of which may be empty
  awk -v x="$1" -v y="$2" 'BEGIN { print x == "" ? y : (y == "" || x + 0 < y + 0) ? x : y }'
}

case_launcher=$signed case_base=$work/v1
case_update() {  # runs name changed-entries... : the game $case_base (v1)
  # updated to the site by $case_launcher, `runs` times from a fresh copy;
  # the least wall time, the first run's bytes
  local runs=$1 name=$2; shift 2
  local s="" bytes="" placed=""
  for _ in $(seq "$runs"); do
    rm -rf "$work/game"; cp -a "$case_base" "$work/game"
    local from; from=$(log_lines)
    local t; t=$(run "$case_launcher" "$work/game")  # a failed run exits here
    s=$(least "$t" "$s")
    placed=$(least "$(cat "$work/archive_time")" "$placed")
    check_game "$work/game"
    [ -n "$bytes" ] || bytes=$(log_bytes "$from")
  done
  local changed; changed=$(stored "$@")
  local target; target=$(awk -v c="$changed" -v i="$(index_size)" 'BEGIN { printf "%d", 1.1 * c + i }')
  report "$name" "$bytes" "$target" "$(stat -c %s "$work/site/$archive")" "$s" "$work/game"
  echo "$s" > "$work/seconds.$name"
  echo "$placed" > "$work/placed.$name"
}

# (a) one entry in the middle changed.
middle=data/e$(printf "%0${#entries}d" $((entries / 2))).dat
entry "$work/source/$middle" a-2
publish $(files)
case_update "$repeat" "(a) one entry changed" "$middle"

# The whole archive of (a) by the launcher without keys, for the wall time.
full_s="" full_bytes="" full_placed=""
for _ in $(seq "$repeat"); do
  new_game "$work/full"
  from=$(log_lines)
  t=$(run "$bin/tarvolen-launcher" "$work/full")
  full_s=$(least "$t" "$full_s")
  full_placed=$(least "$(cat "$work/archive_time")" "$full_placed")
  check_game "$work/full"
  [ -n "$full_bytes" ] || full_bytes=$(log_bytes "$from")
done
report "full download of (a)" "$full_bytes" "$(stat -c %s "$work/site/$archive")" \
  "$(stat -c %s "$work/site/$archive")" "$full_s" "$work/full"
# The run that finds the archive current: what both runs do besides getting
# the archive (the command file, the check of the local copy, extraction).
current_s=""
for _ in $(seq "$repeat"); do
  t=$(run "$signed" "$work/game")
  current_s=$(least "$t" "$current_s")
  grep -q "Existing file matches download.  Skipping core" "$work/game/tessary.bug" ||
    { echo "the archive was not current" >&2; exit 1; }
done
awk -v a="$(cat "$work/seconds.(a) one entry changed")" -v f="$full_s" -v c="$current_s" \
    -v pa="$(cat "$work/placed.(a) one entry changed")" -v pf="$full_placed" \
  'BEGIN { printf "(a) against the full download, until the archive is in place: %.2f s / %.2f s = %.3f (target at most 0.200);\n", pa, pf, pa / pf
           printf "    whole runs (P / F): %.3f;\n", a / f
           printf "    whole runs less a run that finds the archive current ((P - C) / (F - C), C = %.2f s): %.3f\n", c, (a - c) / (f - c) }'

# (a) in the incremental install mode: only the changed entry is written.
case_launcher=$incremental case_base=$work/v1i
case_update "$repeat" "(a) incremental" "$middle"
case_launcher=$signed case_base=$work/v1
written=$(grep -c '^Extracting - ' "$work/game/tessary.bug" || true)
awk -v a="$(cat "$work/seconds.(a) incremental")" -v pa="$(cat "$work/placed.(a) incremental")" -v w="$written" \
  'BEGIN { printf "(a) incremental, whole run against the archive in place: %.2f s / %.2f s = %.3f (target at most 1.300); entries written: %d\n", a, pa, a / pa, w }'

# The entry of (a) back as it was: (b) and (c) start from the first version.
entry "$work/source/$middle" "$(basename "$middle" .dat)-1"

# (b) an entry inserted in front of those of the first version.
if wanted b; then
  entry "$work/source/data/e0.dat" b-2
  publish data/e0.dat $(files | grep -v '^data/e0.dat$')
  case_update 1 "(b) entry at the front" data/e0.dat
  rm "$work/source/data/e0.dat"
fi

# (c) every tenth entry of the first version changed.
if wanted c; then
  changed=()
  for i in $(seq 10 10 "$entries"); do
    f=data/e$(printf "%0${#entries}d" "$i").dat
    entry "$work/source/$f" c-2
    changed+=("$f")
  done
  publish $(files)
  case_update 1 "(c) 10% of entries changed" "${changed[@]}"
fi

# (d) a first install killed at 90% of the archive, then the next run.
wanted d || exit 0
size=$(stat -c %s "$work/site/$archive")
new_game "$work/cut"
(cd "$work/cut" && TARVOLEN_UI=batch exec ${pin[@]+"${pin[@]}"} "$signed" > /dev/null 2>&1) &
launcher=$!
while :; do
  got=$(stat -c %s "$work/cut/TMP$archive" 2>/dev/null || echo 0)
  [ "$got" -ge $((size * 9 / 10)) ] && break
  kill -0 "$launcher" 2>/dev/null || { echo "the launcher ended before the cut" >&2; exit 1; }
  sleep 0.02
done
kill -9 "$launcher"; wait "$launcher" 2>/dev/null || true
[ -f "$work/cut/$archive" ] && { echo "the download was not cut" >&2; exit 1; }
sleep 1  # nginx logs the cut request once it finds the connection gone
from=$(log_lines)
s=$(run "$signed" "$work/cut")
check_game "$work/cut"
target=$(awk -v s="$size" -v i="$(index_size)" 'BEGIN { printf "%d", s / 10 + 1048576 + i }')
report "(d) resumed after 90%" "$(log_bytes "$from")" "$target" "$size" "$s" "$work/cut"
