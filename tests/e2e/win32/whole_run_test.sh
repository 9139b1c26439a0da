#!/usr/bin/env bash
# The Windows launcher's whole job under Wine, against real nginx serving a
# published site: the command file fetched from a built-in web host, three
# archives (zlib, bzip, raw) fetched and extracted byte-exact into folders
# the game already has, and the client started with the Lch tag, the
# referrer and the launcher's own command line, compared to the character.
# A second run finds every archive current and skips its download.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter_private_net "$@"
e2e_setup

printf 'plain text\r\n' | e2e_source readme.txt -
e2e_game_data 300000 1 | e2e_source data/core.dat -
e2e_game_data 70000 2 | e2e_source data/maps/harbor.map -
head -c 20000 /dev/urandom | e2e_source bin/tool.dat -
e2e_publish core zlib readme.txt data/core.dat
e2e_publish 'data\maps' bzip data/maps
e2e_publish Tools raw bin/tool.dat
archives=("$(e2e_archive_name core)" "$(e2e_archive_name 'data\maps')"
          "$(e2e_archive_name Tools)")
printf '%s\r\n' "server 127.0.0.1" "$update_keyword core" \
  "$update_keyword data\\maps" "$update_keyword Tools" "run client.exe" \
  > "$site/tarvolen.lc"
e2e_start_nginx

game=$work/game
e2e_new_game "$game"
mkdir -p "$game/data/maps" "$game/bin"
e2e_install_client "$game" client.exe
printf 'ab-12 x\r\n' > "$game/ref.txt"

e2e_run "$game" "$(e2e_launcher_command "$game" '-window  two')"
e2e_expect_eq "first run" "$run_end" "ended 0"
for file in readme.txt data/core.dat data/maps/harbor.map bin/tool.dat; do
  e2e_expect_same_file "extracted" "$game/$file" "$source/$file"
done
for archive in "${archives[@]}" tarvolen.lc; do
  e2e_expect_same_file "downloaded" "$game/$archive" "$site/$archive"
done
e2e_expect_command_line "$game" 1 \
  "client.exe -launcher=Lch-TS-20081214  -ref=ab12x-window  two"
e2e_expect_log "$game" "Found referer: ab12x"
# The failover tries the second server of the list first.
e2e_expect_log "$game" "Downloading tarvolen.lc from update2.tarvolen.example"
e2e_expect_log "$game" "Downloading data\\maps from 127.0.0.1"
e2e_expect_log "$game" "Downloads Complete.  Running Client = client.exe"
e2e_expect_missing "$game"/TMP*

# The second run, with an empty own command line: every archive is current.
inodes=$(cd "$game" && stat -c %i "${archives[@]}")
rm -f "$game/data/core.dat"
e2e_run "$game" "$(e2e_launcher_command "$game")"
e2e_expect_eq "second run" "$run_end" "ended 0"
for update in core 'data\maps' Tools; do
  e2e_expect_log "$game" "Existing file matches download.  Skipping $update"
done
e2e_expect_eq "the kept archives' inodes" \
  "$(cd "$game" && stat -c %i "${archives[@]}")" "$inodes"
# The entries are extracted again, the one removed since included.
e2e_expect_same_file "extracted again" "$game/data/core.dat" \
  "$source/data/core.dat"
e2e_expect_command_line "$game" 2 "client.exe -launcher=Lch-TS-20081214  -ref=ab12x"
e2e_expect_missing "$game"/TMP* "$game/launch-3.cmdline"
e2e_done
