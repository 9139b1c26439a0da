#!/usr/bin/env bash
# The path guards of the Windows launcher under Wine: archive entries and
# delete directives whose names lead out of the game folder (up with "..",
# to the drive's root, to another drive, drive-relative) touch nothing
# outside it. An unsafe entry stops the run with "Fatal: Unable to extract
# file: NAME" before the client starts; an unsafe delete is ignored. Safe
# names with "\" still reach their subfolders.
#
# The game folder lies on drive C: of the Wine prefix, so that the root of
# its drive is the prefix's drive_c, not the machine's root folder.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter_private_net "$@"
e2e_setup

drive_c=$(realpath "$TARVOLEN_E2E_WINE_PREFIX/drive_c")
outside=$drive_c/tarvolen-e2e-$$
game=$outside/game
x=tarvolen-guard-$$  # a name of this test's own
e2e_remove_at_end+=("$outside" "$drive_c/$x" "$drive_c/$x-"{4..6} "/$x")
rm -rf "$outside"
mkdir -p "$outside"

# A decrypted archive payload holding one raw entry.
payload() {  # NAME DATA
  printf 'Tarvole2%s' "$1"
  head -c $((128 - ${#1})) /dev/zero
  printf '%08Xraw %s' "${#2}" "$2"
}

# Where an entry or a delete argument could land outside the game folder.
victims=("$outside/$x" "$drive_c/$x" "/$x")

# Entry names leading out, then one that must be written (a subfolder
# named with "\").
names=("..\\$x" "../$x" "\\$x" "/$x" "C:\\$x" "C:$x" "a\\..\\..\\$x"
       "a\\inside.txt")
sealed=()
mkdir -p "$work/archives"
for i in "${!names[@]}"; do
  payload "${names[$i]}" "escaped" > "$work/archives/$i.payload"
  sealed+=(core "$(e2e_dos_path "$work/archives/$i.payload")"
           "$(e2e_dos_path "$work/archives/$i.qar")")
done
e2e_wine_used=1
(cd "$work" && "$TARVOLEN_E2E_WINE_RUN" --prefix "$TARVOLEN_E2E_WINE_PREFIX" \
  --server e2e "$TARVOLEN_E2E_SEALER" "${sealed[@]}") ||
  { echo "cannot seal the archives" >&2; exit 1; }

printf '%s\r\n' "server 127.0.0.1" "$update_keyword core" "run client.exe" \
  > "$site/tarvolen.lc"
e2e_start_nginx
archive=$(e2e_archive_name core)

new_game() {
  e2e_new_game "$game"
  mkdir "$game/a"  # so that a\..\..\x would reach the folder above
  e2e_install_client "$game" client.exe
  printf 'installed earlier\r\n' > "$game/keep.dat"
}

for i in "${!names[@]}"; do
  name=${names[$i]}
  echo "entry: $name"
  new_game
  cp "$work/archives/$i.qar" "$site/$archive"
  command=$(e2e_launcher_command "$game" -window)
  if [ "$name" = "a\\inside.txt" ]; then
    e2e_run "$game" "$command"
    e2e_expect_eq "$name: the end" "$run_end" "ended 0"
    e2e_expect_eq "$name: the entry" "$(cat "$game/a/inside.txt" 2> /dev/null)" \
      escaped
    e2e_expect_command_line "$game" 1 "client.exe -launcher=Lch-TS-20081214 -window"
  else
    fatal="Fatal: Unable to extract file: $name"
    e2e_run "$game" "$command" "$fatal"
    e2e_expect_eq "$name: the end" "$run_end" "cancelled 0"
    e2e_expect_eq "$name: the status line" "$run_status" "$fatal"
    e2e_expect_no_launch "$game"
    e2e_expect_missing "$game/$x"
  fi
  e2e_expect_missing "${victims[@]}"
  e2e_expect_eq "$name: keep.dat" "$(cat "$game/keep.dat")" \
    $'installed earlier\r'
done

# Delete directives: each unsafe argument names a file of its own that
# exists outside; the safe ones name files inside, which must go.
deletes=("..\\$x-1" "../$x-2" "a\\..\\..\\$x-3" "C:\\$x-4" "\\$x-5" "/$x-6"
         "C:$x-7" "old.dat" "a\\old.dat")
# C:NAME is relative to drive C:'s current folder, the game folder here.
kept=("$outside/$x-1" "$outside/$x-2" "$outside/$x-3" "$drive_c/$x-4"
      "$drive_c/$x-5" "$drive_c/$x-6" "$game/$x-7")
echo "delete directives: ${deletes[*]}"
rm -f "$site/$archive"
new_game
for path in "${kept[@]}" "$game/old.dat" "$game/a/old.dat"; do
  echo "not to be deleted" > "$path"
done
{
  printf '%s\r\n' "server 127.0.0.1"
  for argument in "${deletes[@]}"; do
    printf '%s %s\r\n' "$delete_keyword" "$argument"
  done
  printf '%s\r\n' "run client.exe"
} > "$site/tarvolen.lc"
e2e_run "$game" "$(e2e_launcher_command "$game" -window)"
e2e_expect_eq "delete run: the end" "$run_end" "ended 0"
e2e_expect_command_line "$game" 1 "client.exe -launcher=Lch-TS-20081214 -window"
for path in "${kept[@]}"; do
  [ -f "$path" ] || e2e_fail "$path was deleted"
done
e2e_expect_missing "$game/old.dat" "$game/a/old.dat"
e2e_done
