#!/usr/bin/env bash
# A whole update run beside the sum of its stages: a site of 1 GiB of game
# data in zlib entries (4 updates of 4 files of 64 MiB) is published with
# tarvolen-publish and served by nginx on port 80 in a private network
# namespace; the launcher runs twice in an empty game folder (a full update,
# then a run with nothing to download), each under /usr/bin/time -v. Then
# each stage is timed alone over the same archives: the download (a minimal
# select + recv(1024) + fwrite client), the checksum, the decryption, the
# inflation and the writing of the entries (to new files for the full
# update, over the same files for the second run).
#
#   bench/update_bench.sh                 # 1024 MiB
#   UPDATE_BENCH_MIB=256 bench/update_bench.sh
#   UPDATE_BENCH_PERF=/tmp/update bench/update_bench.sh   # perf record of
#       both runs into /tmp/update.full and /tmp/update.noop (figures then
#       include perf's own cost)
#   UPDATE_BENCH_RUNS=3 bench/update_bench.sh   # both runs 3 times, each
#       time in a fresh game folder; the best of each is compared, and every
#       time is listed
#   UPDATE_BENCH_CPUS=0,1 bench/update_bench.sh   # nginx, the launcher and
#       the stage drivers on these CPUs only (taskset), the publishing on all
#   UPDATE_BENCH_BIN=/tmp/old/bin bench/update_bench.sh   # the programs of
#       another build (say, of an earlier commit), which is not rebuilt
#
# Needs nginx and GNU time; builds what is missing of the linux preset.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_nginx.sh

if [ -z "${TARVOLEN_IN_PRIVATE_NET:-}" ]; then
  if [ -z "${UPDATE_BENCH_BIN:-}" ]; then
    cmake --build --preset linux --target tarvolen-test-launcher tarvolen-publish \
      tarvolen-fake-client tarvolen_stage_bench tarvolen_minimal_client >/dev/null
  fi
  bench_in_private_net "$0" "$@"
fi

bin=${UPDATE_BENCH_BIN:-$PWD/build/linux/bin}
# The launcher of the test settings, whose web hosts the hosts file above
# maps to loopback (an older build has only its tarvolen-launcher).
launcher=$bin/tarvolen-test-launcher
[ -x "$launcher" ] || launcher=$bin/tarvolen-launcher
mib=${UPDATE_BENCH_MIB:-1024}
runs=${UPDATE_BENCH_RUNS:-1}
pin=()
if [ -n "${UPDATE_BENCH_CPUS:-}" ]; then pin=(taskset -c "$UPDATE_BENCH_CPUS"); fi
updates=4
files_per_update=4
[ -x /usr/bin/time ] || { echo "GNU time is not installed (package time)" >&2; exit 1; }
bench_nginx_begin update
mkdir -p "$work/source" "$work/site" "$work/game" "$work/stages" "$work/download"

keyword=$(uname -s | tr A-Z a-z)-$(uname -m)-update
commands="server 127.0.0.1"$'\n'
names=()
for n in $(seq $updates); do
  name=pack$n
  names+=("$name")
  mkdir -p "$work/source/$name"
  commands+="$keyword $name"$'\n'
  # The updates are made side by side: packing is the slow part here.
  ("$bin/tarvolen_stage_bench" source "$work/source/$name" \
     $((mib / updates)) $files_per_update &&
   "$bin/tarvolen-publish" pack --name "$name" --out "$work/site" \
     --method zlib --base "$work/source" "$work/source/$name" > /dev/null) &
done
wait
printf '%srun client\n' "$commands" > "$work/site/tarvolen.lc"
fresh_game() {  # an empty game folder with its client
  rm -rf "$work/game"
  mkdir -p "$work/game"
  for name in "${names[@]}"; do mkdir -p "$work/game/$name"; done
  cp "$bin/tarvolen-fake-client" "$work/game/client"
}
largest=$(find "$work/source" -type f -printf '%s\n' | sort -n | tail -1)

bench_nginx_serve_on 0.0.0.0:80 "$work/site" --no-access-log

run_launcher() {  # prints "seconds peak_kib"
  local report=$work/time.$1
  local profile=()
  if [ -n "${UPDATE_BENCH_PERF:-}" ]; then
    profile=(perf record -q -g -o "$UPDATE_BENCH_PERF.$1" --)
  fi
  (cd "$work/game" && TARVOLEN_UI=batch /usr/bin/time -v -o "$report" \
    ${pin[@]+"${pin[@]}"} ${profile[@]+"${profile[@]}"} "$launcher" > /dev/null 2>&1) ||
    { echo "the launcher failed:" >&2; tail -5 "$work/game/tessary.bug" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { kib = $2 }
              END { printf "%.3f %d\n", s, kib }' "$report"
}
# Each run starts with everything before it on disk.
full_s= noop_s= full_kib=0 noop_kib=0 full_all= noop_all=
for _ in $(seq "$runs"); do
  fresh_game
  sync
  read -r s kib < <(run_launcher full)
  for name in "${names[@]}"; do
    for f in "$work/source/$name"/*; do
      cmp -s "$f" "$work/game/$name/$(basename "$f")" ||
        { echo "$name/$(basename "$f") differs after the update" >&2; exit 1; }
    done
  done
  grep -q "Existing file matches" "$work/game/tessary.bug" &&
    { echo "the full run skipped a download" >&2; exit 1; }
  full_all+=" $s"
  if [ -z "$full_s" ] || awk -v a="$s" -v b="$full_s" 'BEGIN { exit !(a < b) }'; then
    full_s=$s
  fi
  [ "$kib" -gt "$full_kib" ] && full_kib=$kib
  sync
  read -r s kib < <(run_launcher noop)
  [ "$(grep -c "Existing file matches download" "$work/game/tessary.bug")" = "$updates" ] ||
    { echo "the second run downloaded again" >&2; exit 1; }
  noop_all+=" $s"
  if [ -z "$noop_s" ] || awk -v a="$s" -v b="$noop_s" 'BEGIN { exit !(a < b) }'; then
    noop_s=$s
  fi
  [ "$kib" -gt "$noop_kib" ] && noop_kib=$kib
done

download=0
pairs=()
for name in "${names[@]}"; do
  archive=$(basename "$(ls "$work/game"/qar*.qar | while read -r a; do
    [ "$(basename "$a")" = "$("$bin/tarvolen-publish" name "$name")" ] && echo "$a"; done)")
  pairs+=("$name" "$work/site/$archive")
  s=$(${pin[@]+"${pin[@]}"} "$bin/tarvolen_minimal_client" 80 "/$archive" "$work/download/$archive")
  download=$(awk -v a="$download" -v b="$s" 'BEGIN { print a + b }')
done
# The stages write new files, then (once those are on disk) the same files
# over again, as the two launcher runs did.
sync
stages=$(cd "$work/stages" && ${pin[@]+"${pin[@]}"} "$bin/tarvolen_stage_bench" stages "${pairs[@]}")
sync
again=$(cd "$work/stages" && ${pin[@]+"${pin[@]}"} "$bin/tarvolen_stage_bench" stages "${pairs[@]}")
get() { awk -v k="$1" '$1 == k { print $2 }' <<< "$stages"; }
get_again() { awk -v k="$1" '$1 == k { print $2 }' <<< "$again"; }

awk -v mib="$mib" -v full="$full_s" -v noop="$noop_s" -v dl="$download" \
    -v ck="$(get checksum)" -v de="$(get decrypt)" -v inf="$(get inflate)" \
    -v wr="$(get write)" -v rw="$(get_again rewrite)" -v fk="$full_kib" -v nk="$noop_kib" \
    -v largest="$largest" -v runs="$runs" -v cpus="${UPDATE_BENCH_CPUS:-all}" \
    -v full_all="$full_all" -v noop_all="$noop_all" 'BEGIN {
  full_sum = dl + ck + de + inf + wr
  # The launcher checksums a download while it arrives: the two stages
  # overlap, and the longer of them counts.
  overlapped_sum = (dl > ck ? dl : ck) + de + inf + wr
  noop_sum = ck + de + inf + rw
  limit_kib = (2 * largest + 16 * 1048576) / 1024
  printf "site of %d MiB in zlib entries, largest entry %.1f MiB; CPUs: %s\n", mib, largest / 1048576, cpus
  printf "stages alone: download %.2f s, checksum %.2f s, decryption %.2f s, inflation %.2f s,\n", dl, ck, de, inf
  printf "              writing %.2f s (new files), %.2f s (over the same files)\n", wr, rw
  printf "full update   %7.2f s  sum of stages %7.2f s  ratio %.3f  (limit 1.15)\n", full, full_sum, full / full_sum
  printf "              download and checksum overlapped: sum %7.2f s  ratio %.3f  (limit 1.15)\n", overlapped_sum, full / overlapped_sum
  printf "no-op run     %7.2f s  sum of stages %7.2f s  ratio %.3f  (limit 1.15)\n", noop, noop_sum, noop / noop_sum
  if (runs > 1) {
    printf "best of %d runs; full update runs:%s s, no-op runs:%s s\n", runs, full_all, noop_all
  }
  printf "peak memory   full %.1f MiB, no-op %.1f MiB  (limit %.1f MiB)\n", fk / 1024, nk / 1024, limit_kib / 1024
}'
