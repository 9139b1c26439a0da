#!/usr/bin/env bash
# The incremental install mode beside the classic one, each launcher run
# under /usr/bin/time -v (wall time and peak memory), against nginx on
# port 80 in a private network namespace:
#
#   1. no-op: a site of 1 GiB of game data in zlib entries (4 updates of 4
#      files of 64 MiB, as update_bench.sh) installed once, then started
#      again with nothing to download: classic against incremental;
#   2. entries: one update of N small files (64 bytes each) for N = 1,000,
#      20,000 and 100,000: the no-op start of each mode, and the incremental
#      one's cost per entry;
#   3. one change: 20 updates of 4 files of 2 MiB, installed; then update 10
#      is published again with one file changed, and each mode is started:
#      which updates it extracts, and how long it takes;
#   4. origin bytes: the same 20 updates installed, then the bytes nginx
#      sends ($bytes_sent, headers included) per no-op start of each mode,
#      for the archives and in all.
#
#   bench/incremental_bench.sh
#   INCREMENTAL_BENCH_CPUS=0,1 bench/incremental_bench.sh   # nginx and the
#       launchers on these CPUs only (taskset), the publishing on all
#   INCREMENTAL_BENCH_RUNS=5 bench/incremental_bench.sh   # the best of 5
#       starts for each no-op figure (default 3)
#   INCREMENTAL_BENCH_MIB=256 bench/incremental_bench.sh   # a smaller site
#       for part 1
#   INCREMENTAL_BENCH_ENTRIES="1000 5000" bench/incremental_bench.sh
#   INCREMENTAL_BENCH_PARTS="1 3" bench/incremental_bench.sh   # some parts
#       (default "1 2 3 4")
#   INCREMENTAL_BENCH_BIN=/tmp/old/bin bench/incremental_bench.sh   # the
#       classic launcher and the tools of another build, not rebuilt
#   INCREMENTAL_BENCH_LAUNCHER=/path/tarvolen-launcher bench/...   # an
#       incremental launcher built elsewhere; by default one is configured
#       with -DTARVOLEN_INSTALL_MODE=incremental and built in
#       build/incremental-bench
#
# Needs nginx and GNU time; builds what is missing of the linux preset.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_nginx.sh

if [ -z "${TARVOLEN_IN_PRIVATE_NET:-}" ]; then
  if [ -z "${INCREMENTAL_BENCH_BIN:-}" ]; then
    cmake --build --preset linux --target tarvolen-launcher tarvolen-publish \
      tarvolen-fake-client tarvolen_stage_bench >/dev/null
  fi
  if [ -z "${INCREMENTAL_BENCH_LAUNCHER:-}" ]; then
    if [ ! -f build/incremental-bench/CMakeCache.txt ]; then
      cmake -S . -B build/incremental-bench -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DTARVOLEN_BUILD_TESTS=OFF \
        -DTARVOLEN_INSTALL_MODE=incremental >/dev/null
    fi
    cmake --build build/incremental-bench --target tarvolen-launcher >/dev/null
  fi
  bench_in_private_net "$0" "$@"
fi

bin=${INCREMENTAL_BENCH_BIN:-$PWD/build/linux/bin}
classic=$bin/tarvolen-launcher
incremental=${INCREMENTAL_BENCH_LAUNCHER:-$PWD/build/incremental-bench/bin/tarvolen-launcher}
mib=${INCREMENTAL_BENCH_MIB:-1024}
runs=${INCREMENTAL_BENCH_RUNS:-3}
entry_counts=${INCREMENTAL_BENCH_ENTRIES:-1000 20000 100000}
parts=${INCREMENTAL_BENCH_PARTS:-1 2 3 4}
pin=()
if [ -n "${INCREMENTAL_BENCH_CPUS:-}" ]; then pin=(taskset -c "$INCREMENTAL_BENCH_CPUS"); fi
[ -x /usr/bin/time ] || { echo "GNU time is not installed (package time)" >&2; exit 1; }
[ -x "$incremental" ] || { echo "no incremental launcher at $incremental" >&2; exit 1; }
bench_nginx_begin incremental
keyword=$(uname -s | tr A-Z a-z)-$(uname -m)-update

mkdir -p "$work/site"
# Only the log of part 4 is written: what nginx sent for each request.
bench_nginx_serve_on 0.0.0.0:80 "$work/site" --http-extra \
  "log_format sent '\$bytes_sent \$uri'; access_log $work/sent.log sent;"


# Waits for the jobs started since `jobs_started=()` (not for nginx).
wait_jobs() {
  local job
  for job in "${jobs_started[@]}"; do wait "$job"; done
  jobs_started=()
}
jobs_started=()

# A site of the updates "$@" (each a folder below $work/source), served from
# $work/site, which is emptied first.
publish_site() {
  rm -rf "$work/site"/*
  local commands="server 127.0.0.1"$'\n' name
  for name in "$@"; do
    commands+="$keyword $name"$'\n'
    "$bin/tarvolen-publish" pack --name "$name" --out "$work/site" \
      --base "$work/source" "$work/source/$name" > /dev/null &
    jobs_started+=($!)
  done
  wait_jobs
  printf '%srun client\n' "$commands" > "$work/site/tarvolen.lc"
}

# The site of parts 3 and 4: 20 updates pack1 … pack20 of 4 zlib entries
# of 2 MiB each, made anew in $work/source, their names in `names`.
twenty_updates() {
  rm -rf "$work/source"
  names=()
  for n in $(seq 20); do
    names+=("pack$n")
    mkdir -p "$work/source/pack$n"
    "$bin/tarvolen_stage_bench" source "$work/source/pack$n" 8 4 &
    jobs_started+=($!)
  done
  wait_jobs
  publish_site "${names[@]}"
}

# An empty game folder with its client and the folders of the updates.
fresh_game() {
  rm -rf "$work/game"
  mkdir -p "$work/game"
  (cd "$work/source" && find . -mindepth 1 -type d -exec mkdir -p "$work/game/{}" \;)
  cp "$bin/tarvolen-fake-client" "$work/game/client"
}

# Runs LAUNCHER in the game folder; prints "seconds peak_kib". The wall
# time is bash's clock around the run (GNU time's is in centiseconds), so
# it includes starting GNU time itself, about a millisecond.
run_launcher() {
  local report=$work/time.report start end
  sync
  start=$EPOCHREALTIME
  (cd "$work/game" && TARVOLEN_UI=batch /usr/bin/time -v -o "$report" \
    ${pin[@]+"${pin[@]}"} "$1" > /dev/null 2>&1) ||
    { echo "the launcher failed:" >&2; tail -5 "$work/game/tessary.bug" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v start="$start" -v end="$end" -F': ' '
              /Maximum resident set size/ { kib = $2 }
              END { printf "%.4f %d\n", end - start, kib }' "$report"
}

# The best of $runs no-op starts of LAUNCHER; prints "seconds peak_kib".
best_noop() {
  local best= peak=0 s kib
  for _ in $(seq "$runs"); do
    read -r s kib < <(run_launcher "$1")
    [ "$(grep -c "^Existing file matches download" "$work/game/tessary.bug")" = \
      "$(grep -c "^$keyword " "$work/site/tarvolen.lc")" ] ||
      { echo "a no-op start downloaded" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$s
    fi
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$best $peak"
}

# How many entries the last start extracted.
extracted() { grep -c "^Extracting - " "$work/game/tessary.bug" || true; }

# Every source file of the updates "$@" is in the game, byte for byte.
check_game() {
  local name f
  for name in "$@"; do
    while IFS= read -r f; do
      cmp -s "$work/source/$f" "$work/game/$f" ||
        { echo "$f differs in the game" >&2; exit 1; }
    done < <(cd "$work/source" && find "$name" -type f)
  done
}

cpus=${INCREMENTAL_BENCH_CPUS:-all}
echo "CPUs: $cpus; each no-op figure is the best of $runs starts"

if [[ " $parts " == *" 1 "* ]]; then
  rm -rf "$work/source"
  names=()
  for n in 1 2 3 4; do
    names+=("pack$n")
    mkdir -p "$work/source/pack$n"
    "$bin/tarvolen_stage_bench" source "$work/source/pack$n" $((mib / 4)) 4 &
    jobs_started+=($!)
  done
  wait_jobs
  publish_site "${names[@]}"
  fresh_game
  read -r full_s full_kib < <(run_launcher "$classic")
  check_game "${names[@]}"
  read -r classic_s classic_kib < <(best_noop "$classic")
  classic_entries=$(extracted)
  read -r first_s first_kib < <(run_launcher "$incremental")
  first_entries=$(extracted)
  read -r inc_s inc_kib < <(best_noop "$incremental")
  inc_entries=$(extracted)
  check_game "${names[@]}"
  awk -v mib="$mib" -v full="$full_s" -v fk="$full_kib" -v c="$classic_s" \
      -v ck="$classic_kib" -v ce="$classic_entries" -v f="$first_s" \
      -v fik="$first_kib" -v fe="$first_entries" -v i="$inc_s" \
      -v ik="$inc_kib" -v ie="$inc_entries" 'BEGIN {
    printf "\n1. no-op start of a %d MiB site (4 updates of 4 zlib entries)\n", mib
    printf "   classic full update        %7.4f s  %7.1f MiB peak\n", full, fk / 1024
    printf "   classic no-op              %7.4f s  %7.1f MiB peak  %d entries extracted\n", c, ck / 1024, ce
    printf "   incremental first start    %7.4f s  %7.1f MiB peak  %d entries extracted (no record yet)\n", f, fik / 1024, fe
    printf "   incremental no-op          %7.4f s  %7.1f MiB peak  %d entries extracted\n", i, ik / 1024, ie
    printf "   incremental / classic      %7.4f  (target at most 0.05, and under 0.5 s)\n", i / c
  }'
  rm -rf "$work/game" "$work/source"
fi

if [[ " $parts " == *" 2 "* ]]; then
  echo
  echo "2. no-op start by number of entries (64-byte files, one update)"
  printf '   %8s  %10s %10s  %10s %10s  %14s\n' entries "classic s" "MiB peak" \
    "incr. s" "MiB peak" "incr. us/entry"
  for count in $entry_counts; do
    rm -rf "$work/source"
    mkdir -p "$work/source/small"
    # 1,000 files to a folder.
    for ((folder = 0; folder * 1000 < count; folder++)); do
      in_folder=$((count - folder * 1000 < 1000 ? count - folder * 1000 : 1000))
      mkdir -p "$work/source/small/f$folder"
      head -c $((in_folder * 64)) /dev/urandom |
        (cd "$work/source/small/f$folder" && split -b 64 -a 4 -d - e)
    done
    publish_site small
    fresh_game
    run_launcher "$classic" > /dev/null
    read -r c_s c_kib < <(best_noop "$classic")
    [ "$(extracted)" = "$count" ] || { echo "classic extracted $(extracted) of $count" >&2; exit 1; }
    run_launcher "$incremental" > /dev/null
    read -r i_s i_kib < <(best_noop "$incremental")
    [ "$(extracted)" = 0 ] || { echo "the incremental no-op extracted" >&2; exit 1; }
    check_game small
    awk -v n="$count" -v c="$c_s" -v ck="$c_kib" -v i="$i_s" -v ik="$i_kib" 'BEGIN {
      printf "   %8d  %10.4f %10.1f  %10.4f %10.1f  %14.2f\n", n, c, ck / 1024, i, ik / 1024, i * 1e6 / n
    }'
  done
  rm -rf "$work/game" "$work/source"
fi

if [[ " $parts " == *" 3 "* ]]; then
  twenty_updates
  echo
  echo "3. 20 updates of 4 zlib entries of 2 MiB; update 10 published again with one file changed"
  for mode in classic incremental; do
    launcher=$classic
    [ "$mode" = incremental ] && launcher=$incremental
    # The same first release for each mode.
    cp -a "$work/source/pack10/." "$work/pack10.orig"
    publish_site "${names[@]}"
    fresh_game
    run_launcher "$launcher" > /dev/null
    changed=$(cd "$work/source" && find pack10 -type f | sort | head -1)
    head -c 4096 /dev/urandom | dd of="$work/source/$changed" conv=notrunc status=none
    publish_site "${names[@]}"
    read -r s kib < <(run_launcher "$launcher")
    check_game "${names[@]}"
    list=
    for name in "${names[@]}"; do
      if ! grep -q "^Installed files match $name\.  Not extracting it" "$work/game/tessary.bug"; then
        list+=" ${name#pack}"
      fi
    done
    printf '   %-11s %7.3f s  %7.1f MiB peak  %3d entries extracted; updates extracted:%s\n' \
      "$mode" "$s" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" "$(extracted)" "$list"
    rm -rf "$work/source/pack10"
    mv "$work/pack10.orig" "$work/source/pack10"
  done
  rm -rf "$work/game" "$work/source"
fi

if [[ " $parts " == *" 4 "* ]]; then
  twenty_updates
  echo
  echo "4. bytes nginx sends per no-op start of 20 updates of 8 MiB (\$bytes_sent)"
  for mode in classic incremental; do
    launcher=$classic
    [ "$mode" = incremental ] && launcher=$incremental
    fresh_game
    run_launcher "$launcher" > /dev/null
    run_launcher "$launcher" > /dev/null  # the record of the first start
    : > "$work/sent.log"
    best_noop "$launcher" > /dev/null
    awk -v mode="$mode" -v runs="$runs" '
      { all += $1 } $2 ~ /\.qar$/ { archives += $1; n++ }
      END { printf "   %-11s %10.0f bytes per start, %10.0f for the archives (%.0f per archive)\n",
                   mode, all / runs, archives / runs, n ? archives / n : 0 }' "$work/sent.log"
  done
  rm -rf "$work/game" "$work/source"
fi
