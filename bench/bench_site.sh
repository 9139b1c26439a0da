# shellcheck shell=bash
# Sourced by patch_bench.sh and peers.sh: the game data of the patching
# benchmarks and its signed site of one update archive, "core", of zlib
# entries of $entry_mib MiB. Needs $work, $bin (the linux preset's
# programs), $key (the signing key), $entry_mib and $entries. Defines:
#
#   entry PATH SEED      writes PATH anew (a new file: hard links to the
#                        old one keep the old bytes): $entry_mib MiB of
#                        text-like bytes that zlib takes to about 3/4, the
#                        same for the same SEED
#   first_version        writes $work/source/data/eNNN.dat for NNN = 1 to
#                        $entries, entry i with the seed "eNNN-1"
#   files                the entries of $work/source (data/eNNN.dat), sorted
#   publish FILE...      packs the files of $work/source in the order
#                        given into $site (default $work/site) with its
#                        command file, the newest serial, and signs it
#   stored NAME...       the stored bytes of the named entries in the
#                        archive of $site
#   $archive, $keyword   the archive's file name and the command file's
#                        keyword of this platform

site=${site:-$work/site}

entry() {  # path seed
  rm -f "$1"
  # The writers before each head end on SIGPIPE, which is no failure.
  { { openssl enc -aes-128-ctr -nosalt -pass "pass:$2" -pbkdf2 < /dev/zero 2>/dev/null || true; } |
      head -c $((entry_mib * 1048576 * 3 / 4)) | base64 -w 76 || true; } |
    head -c $((entry_mib * 1048576)) > "$1"
}

first_version() {
  mkdir -p "$work/source/data"
  local i
  for i in $(seq -w 1 "$entries"); do entry "$work/source/data/e$i.dat" "e$i-1" & done
  wait
}

files() { (cd "$work/source" && ls data/e*.dat | sort); }

keyword=$(uname -s | tr A-Z a-z)-$(uname -m)-update
archive=$("$bin/tarvolen-publish" name core)
serial=0

publish() {  # the files of data/ in the order given, newest serial
  mkdir -p "$site"
  printf 'server 127.0.0.1\n%s core\nrun client\n' "$keyword" > "$site/tarvolen.lc"
  rm -f "$site"/qar*
  (cd "$work/source" && "$bin/tarvolen-publish" pack --name core --out "$site" \
     --method zlib --base "$work/source" "$@" > /dev/null)
  serial=$((serial + 1))
  "$bin/tarvolen-publish" sign --key "$key" --serial "$serial" \
    --expires 2099-01-01T00:00:00Z --site tarvolen-e2e "$site" > /dev/null
}

stored() {  # the stored bytes of the named entries in the site's archive
  "$bin/tarvolen-publish" list --name core "$site/$archive" |
    awk -v names=" $* " 'index(names, " " $4 " ") { s += $2 } END { print s + 0 }'
}
