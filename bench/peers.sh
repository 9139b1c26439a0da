#!/usr/bin/env bash
# This launcher beside its peers on the same files and the same changes: the
# 500 MiB site of patch_bench.sh (zlib entries of 5 MiB) served by nginx on
# port 80 of a private network namespace, limit_rate and the loopback link
# paced to a player's rate (20 MiB/s unless set), each tool run back to back
# with the others on each case:
#   (a) one entry changed, (b) an entry inserted at the front, (c) 10% of
#       the entries changed: the launcher with the test keys patching the
#       first version's game folder; zsync (an uncompressed tar of each
#       version with its zsyncmake control file, the first version's tar as
#       seed); casync (one chunk store over HTTP, the first version's tree
#       as seed); rsync (a daemon on loopback, --bwlimit at the rate, into a
#       copy of the first version's tree);
#   (d) a first download cut at 90%, then resumed: the launcher with keys
#       (its folder as the cut left it, copied for each run) and curl -C -;
#   full: the archive of (a) by the launcher without keys (the classic
#       mode; "incr": the incremental launcher; "before": the launcher
#       $PEERS_BENCH_BEFORE names, when set, such as a build of an earlier
#       commit) and by curl;
#   noop: a start with nothing to fetch: the launcher built in the
#       incremental mode without keys (build/incremental-bench, as
#       incremental_bench.sh builds it), zsync with the current tar as seed,
#       casync into the current tree, rsync into a copy of it.
# Each figure is the best of $PEERS_BENCH_RUNS runs (3 unless set), the runs
# of the tools interleaved; every run starts after a sync. Per tool it
# prints the bytes fetched (the body bytes of nginx's access log lines of
# the run, rsync's "Total bytes received"), the wall time, the CPU time
# (user + system of the tool and its children, from GNU time), for the
# launcher the time until its archive was in place, and the launcher's
# figures over the peer's (L/peer: at most 1 where the launcher is at or
# below the peer; "in place" sets the launcher's time until its archive
# was in place beside the peer's wall time).
#
#   bench/peers.sh
#   PEERS_BENCH_CPUS=0,1 bench/peers.sh       # every tool, nginx and the
#       rsync daemon on these CPUs (taskset); the preparation on all
#   PEERS_BENCH_RUNS=5 bench/peers.sh
#   PEERS_BENCH_BEFORE=/tmp/old/bin/tarvolen-launcher bench/peers.sh
#   PEERS_BENCH_CASES="a noop" bench/peers.sh  # some of: a b c d full noop
#   PEERS_BENCH_MIB=100 PEERS_BENCH_RATE=50m bench/peers.sh
#
# Needs nginx, GNU time and the peers (scripts/install-deps --bench);
# builds what is missing of the linux preset and the incremental launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_nginx.sh

if [ -z "${TARVOLEN_IN_PRIVATE_NET:-}" ]; then
  missing=()
  for tool in zsync zsyncmake casync rsync curl /usr/bin/time tc; do
    command -v "$tool" > /dev/null || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "peers.sh: missing ${missing[*]} (scripts/install-deps --bench installs them)" >&2
    exit 1
  fi
  cmake --build --preset linux --target tarvolen-launcher tarvolen-publish \
    tarvolen-fake-client tarvolen_signed_launcher > /dev/null
  if [ ! -f build/incremental-bench/CMakeCache.txt ]; then
    cmake -S . -B build/incremental-bench -G Ninja \
      -DCMAKE_BUILD_TYPE=Release -DTARVOLEN_BUILD_TESTS=OFF \
      -DTARVOLEN_INSTALL_MODE=incremental > /dev/null
  fi
  cmake --build build/incremental-bench --target tarvolen-launcher > /dev/null
  bench_in_private_net "$0" "$@"
fi

bin=$PWD/build/linux/bin
signed=$PWD/build/linux/tests/e2e/signed-launcher/bin/tarvolen-launcher
incremental=$PWD/build/incremental-bench/bin/tarvolen-launcher
key=$PWD/tests/e2e/keys/first.key
mib=${PEERS_BENCH_MIB:-500}
runs=${PEERS_BENCH_RUNS:-3}
rate=${PEERS_BENCH_RATE:-20m}
cases=" ${PEERS_BENCH_CASES:-a b c d full noop} "
wanted() { [[ $cases == *" $1 "* ]]; }
entry_mib=5
entries=$((mib / entry_mib))
pin=()
if [ -n "${PEERS_BENCH_CPUS:-}" ]; then pin=(taskset -c "$PEERS_BENCH_CPUS"); fi
url=http://127.0.0.1

bench_nginx_begin peers
. bench/bench_site.sh
peers=$work/peers      # the peers' files, beside every site as peers/
results=$work/results  # case tool bytes wall cpu placed, one run a line
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# ---------------------------------------------------------------------------
# The versions. tree.V/data holds version V's entries (hard links to the
# unchanged ones), sites/V the launcher's site of it, peers/V.tar with its
# control file V.tar.zsync and peers/V.caidx (chunks in peers/store) the
# peers' copies of the same files.

snapshot() {  # version: tree.V from $work/source
  rm -rf "$work/tree.$1"; mkdir -p "$work/tree.$1"
  cp -al "$work/source/data" "$work/tree.$1/data"
}
peer_files() {  # version: the tar, its control file and the casync index
  tar -C "$work/tree.$1" --sort=name --mtime=@0 --owner=0 --group=0 \
    --numeric-owner -cf "$peers/$1.tar" data
  (cd "$peers" && zsyncmake -u "$1.tar" -o "$1.tar.zsync" "$1.tar" > /dev/null)
  casync make --store="$peers/store" "$peers/$1.caidx" "$work/tree.$1" > /dev/null
}
version() {  # version file... : publishes those files of $work/source in
  # that order as version V, with its tree and the peers' files
  local v=$1; shift
  site=$work/sites/$v publish "$@"
  ln -s "$peers" "$work/sites/$v/peers"
  snapshot "$v"
  peer_files "$v"
}
serve() { ln -sfn "sites/$1" "$work/www"; }  # version: nginx's root

mkdir -p "$peers" "$work/sites"
first_version
version v1 $(files)
middle=data/e$(printf "%0${#entries}d" $((entries / 2))).dat
entry "$work/source/$middle" a-2
version a $(files)
entry "$work/source/$middle" "$(basename "$middle" .dat)-1"
if wanted b; then
  entry "$work/source/data/e0.dat" b-2
  version b data/e0.dat $(files | grep -v '^data/e0.dat$')
  rm "$work/source/data/e0.dat"
fi
if wanted c; then
  # Each changed entry its own bytes: the same new bytes in ten entries
  # would let a tool that shares chunks between files (casync) fetch one.
  for i in $(seq 10 10 "$entries"); do
    f=e$(printf "%0${#entries}d" "$i")
    entry "$work/source/data/$f.dat" "$f-c"
  done
  version c $(files)
fi

# ---------------------------------------------------------------------------
# The servers: nginx (both rates: nginx's and the link's), the rsync daemon
# with one module a version.

bench_pace_link "$rate"
serve v1
bench_nginx_serve_on 0.0.0.0:80 "$work/www" --extra "$(bench_nginx_limit "$rate")"
{
  printf 'use chroot = no\npid file = %s\nlog file = %s\n' \
    "$work/rsyncd.pid" "$work/rsyncd.log"
  for v in "$work"/sites/*; do
    v=${v##*/}
    printf '[%s]\n  path = %s\n  read only = yes\n' "$v" "$work/tree.$v"
  done
} > "$work/rsyncd.conf"
# As root (the mapped root of the private namespace) the daemon would change
# its user and groups, which the namespace does not allow: it runs in a user
# namespace of its own, not root there, on a port above 1023.
${pin[@]+"${pin[@]}"} unshare --user -- rsync --daemon --no-detach --address=127.0.0.1 \
  --port=8730 --config="$work/rsyncd.conf" &
rsyncd=$!
bench_peers_end() {
  kill "$rsyncd" 2>/dev/null || true
  wait "$rsyncd" 2>/dev/null || true
  bench_nginx_end
}
trap bench_peers_end EXIT
for _ in $(seq 100); do [ -f "$work/rsyncd.pid" ] && break; sleep 0.05; done

# ---------------------------------------------------------------------------
# The one place that times a command.

# Reading a FIFO that nobody writes, with a timeout: a short sleep without
# a process of its own.
mkfifo "$work/quiet"
exec {quiet}<>"$work/quiet"
nap() { read -r -t 0.01 -u "$quiet" _ || true; }

# timed DIR WATCH COMMAND...: runs COMMAND in DIR (pinned), its output to
# $work/out, after a sync (nothing left to write back from the copying
# before); sets $wall (seconds, start to exit), $cpu (user + system of it
# and its children) and $placed (seconds until the file WATCH, seen once,
# was gone; empty without WATCH or when it never was). Exits the script
# when the command fails. $from is the access log's line count before.
timed() {
  local dir=$1 watch=$2; shift 2
  sync
  from=$(wc -l < "$work/access.log")
  local start=$EPOCHREALTIME seen="" gone="" end
  (cd "$dir" && exec /usr/bin/time -f '%U %S' -o "$work/time" \
     ${pin[@]+"${pin[@]}"} "$@" > "$work/out" 2>&1) &
  local job=$!
  while kill -0 "$job" 2>/dev/null; do
    if [ -n "$watch" ]; then
      if [ -e "$watch" ]; then seen=1
      elif [ -n "$seen" ] && [ -z "$gone" ]; then gone=$EPOCHREALTIME; fi
    fi
    nap
  done
  wait "$job" || { echo "failed in $dir: $*" >&2; tail -5 "$work/out" >&2; exit 1; }
  end=$EPOCHREALTIME
  sleep 0.2  # nginx logs a request the client closed early once it sees so
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  cpu=$(awk '{ printf "%.2f", $1 + $2 }' "$work/time")
  placed=$(awk -v s="$start" -v g="$gone" 'BEGIN { if (g != "") printf "%.3f", g - s }')
}
logged_bytes() {  # body bytes nginx logged since $from
  awk -v from="$from" 'NR > from { s += $10 } END { print s + 0 }' "$work/access.log"
}
record() {  # case tool bytes: one line of $results from the run just timed
  echo "$1 $2 $3 $wall $cpu ${placed:--}" >> "$results"
}
same_tree() {  # dir version: the entries of version V, byte for byte
  diff -r -q "$work/tree.$2/data" "$1/data" > /dev/null ||
    { echo "$1 differs from version $2" >&2; exit 1; }
}

# ---------------------------------------------------------------------------
# The tools. Each runs one case once and records it; version V is served.

new_game() {  # folder: an empty game with the client
  rm -rf "$1"; mkdir -p "$1/data"; cp "$bin/tarvolen-fake-client" "$1/client"
}
launcher() {  # case launcher game version [tool]: TOOL names the row
  timed "$3" "$3/TMP$archive" env TARVOLEN_UI=batch "$2"
  same_tree "$3" "$4"
  record "$1" "${5:-launcher}" "$(logged_bytes)"
}
launcher_patch() {  # case version: the first version's game patched
  rm -rf "$work/game"; cp -a "$work/game.v1" "$work/game"
  launcher "$1" "$signed" "$work/game" "$2"
  grep -q "Patched core with" "$work/game/tessary.bug" ||
    { echo "($1) the launcher did not patch" >&2; exit 1; }
}
zsync_patch() {  # case version [seed]: the tar of version V from the seed
  rm -rf "$work/zsync"; mkdir "$work/zsync"
  timed "$work/zsync" "" zsync -q -i "$peers/${3:-v1}.tar" -o "$2.tar" \
    "$url/peers/$2.tar.zsync"
  cmp -s "$peers/$2.tar" "$work/zsync/$2.tar" || { echo "zsync: $2.tar differs" >&2; exit 1; }
  record "$1" zsync "$(logged_bytes)"
}
casync_patch() {  # case version: the tree of version V from the first's
  rm -rf "$work/casync"
  timed "$work" "" casync extract --store="$url/peers/store" \
    --seed="$work/tree.v1" "$url/peers/$2.caidx" "$work/casync"
  same_tree "$work/casync" "$2"
  record "$1" casync "$(logged_bytes)"
}
rsync_patch() {  # case version [from]: a copy of the first (or FROM)
  # version's tree made version V over rsync's own protocol
  rm -rf "$work/rsync"; cp -a "$work/tree.${3:-v1}" "$work/rsync"
  # The daemon's files have no owner the namespace knows: owners not kept.
  timed "$work" "" rsync -a --no-owner --no-group --stats --bwlimit="$rate" \
    "rsync://127.0.0.1:8730/$2/" "$work/rsync/"
  same_tree "$work/rsync" "$2"
  record "$1" rsync "$(awk -F': ' '/^Total bytes received/ { gsub(",", "", $2); print $2 + 0 }' "$work/out")"
}
curl_get() {  # case [resume]: the archive of (a) whole, or its last tenth
  # after the first 90% (curl -C -)
  rm -rf "$work/curl"; mkdir "$work/curl"
  local resume=()
  if [ -n "${2:-}" ]; then
    head -c $(($(stat -c %s "$work/sites/a/$archive") * 9 / 10)) "$work/sites/a/$archive" \
      > "$work/curl/$archive"
    resume=(-C -)
  fi
  timed "$work/curl" "" curl -sS -f ${resume[@]+"${resume[@]}"} -o "$archive" "$url/$archive"
  cmp -s "$work/sites/a/$archive" "$work/curl/$archive" || { echo "curl: $archive differs" >&2; exit 1; }
  record "$1" curl "$(logged_bytes)"
}

# ---------------------------------------------------------------------------
# The cases.

# The first version, installed once by the launcher with keys and copied for
# each patch.
new_game "$work/game.v1"
timed "$work/game.v1" "" env TARVOLEN_UI=batch "$signed"
same_tree "$work/game.v1" v1

patch_case() {  # case version
  serve "$2"
  local i
  for i in $(seq "$runs"); do
    launcher_patch "$1" "$2"; zsync_patch "$1" "$2"; casync_patch "$1" "$2"; rsync_patch "$1" "$2"
  done
}
for c in a b c; do wanted "$c" && patch_case "$c" "$c"; done

if wanted full; then
  serve a
  for i in $(seq "$runs"); do
    new_game "$work/full"; launcher full "$bin/tarvolen-launcher" "$work/full" a
    if [ -n "${PEERS_BENCH_BEFORE:-}" ]; then
      new_game "$work/full"; launcher full "$PEERS_BENCH_BEFORE" "$work/full" a before
    fi
    new_game "$work/full"; launcher full "$incremental" "$work/full" a incr
    curl_get full
  done
fi

if wanted d; then
  # The launcher with keys cut at 90% of its first download, once; each run
  # resumes from a copy of the folder the cut left.
  serve a
  size=$(stat -c %s "$work/sites/a/$archive")
  new_game "$work/cut"
  (cd "$work/cut" && TARVOLEN_UI=batch exec ${pin[@]+"${pin[@]}"} "$signed" > /dev/null 2>&1) &
  cut=$!
  while :; do
    got=$(stat -c %s "$work/cut/TMP$archive" 2>/dev/null || echo 0)
    [ "$got" -ge $((size * 9 / 10)) ] && break
    kill -0 "$cut" 2>/dev/null || { echo "the launcher ended before the cut" >&2; exit 1; }
    nap
  done
  kill -9 "$cut"; wait "$cut" 2>/dev/null || true
  [ ! -f "$work/cut/$archive" ] || { echo "the download was not cut" >&2; exit 1; }
  sleep 1  # nginx logs the cut request once it finds the connection gone
  for i in $(seq "$runs"); do
    rm -rf "$work/game"; cp -a "$work/cut" "$work/game"
    launcher d "$signed" "$work/game" a
    curl_get d resume
  done
fi

if wanted noop; then
  # Each tool's copy of version a, current: the incremental launcher's game
  # installed once.
  serve a
  new_game "$work/game.noop"
  timed "$work/game.noop" "" env TARVOLEN_UI=batch "$incremental"
  for i in $(seq "$runs"); do
    launcher noop "$incremental" "$work/game.noop" a
    zsync_patch noop a a
    rm -rf "$work/casync"; cp -a "$work/tree.a" "$work/casync"
    timed "$work" "" casync extract --store="$url/peers/store" "$url/peers/a.caidx" "$work/casync"
    same_tree "$work/casync" a
    record noop casync "$(logged_bytes)"
    rsync_patch noop a a
  done
fi

# ---------------------------------------------------------------------------
# The table: per case and tool the least of each figure over the runs, and
# the launcher's over the peer's.

printf '\nsite: one archive of %d entries of %d MiB (%d bytes); rate %s; CPUs %s; best of %d\n' \
  "$entries" "$entry_mib" "$(stat -c %s "$work/sites/a/$archive")" "$rate" \
  "${PEERS_BENCH_CPUS:-all}" "$runs"
printf 'load average before: %s; after: %s\n\n' "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
awk '
  function least(a, b) { return a == "" || b + 0 < a + 0 ? b : a }
  function ratio(l, p) { return p + 0 > 0 ? sprintf("%.2f", l / p) : "-" }
  {
    k = $1 SUBSEP $2
    if (!(k in bytes)) { order[++n] = k; bytes[k] = $3 }
    wall[k] = least(wall[k], $4); cpu[k] = least(cpu[k], $5)
    if ($6 != "-") placed[k] = least(placed[k], $6)
  }
  END {
    printf "%-5s %-9s %12s %9s %9s %7s   %s\n", "case", "tool", "bytes", "in place", "wall s", "CPU s", "L/peer: bytes, in place, wall, CPU"
    for (i = 1; i <= n; i++) {
      k = order[i]; split(k, f, SUBSEP); l = f[1] SUBSEP "launcher"
      r = ""
      if (f[2] != "launcher" && (l in bytes))
        r = sprintf("%6s %6s %6s %6s", ratio(bytes[l], bytes[k]), \
                    ratio((l in placed) ? placed[l] : wall[l], wall[k]), \
                    ratio(wall[l], wall[k]), ratio(cpu[l], cpu[k]))
      printf "%-5s %-9s %12d %9s %9.3f %7.2f   %s\n", f[1], f[2], bytes[k], \
        (k in placed) ? sprintf("%.3f", placed[k]) : "", wall[k], cpu[k], r
    }
  }' "$results"
