#!/usr/bin/env bash
# The client command lines the Windows launcher composes, under Wine against
# real nginx, each compared to the character with what the fake client got
# from GetCommandLineA: the referrer file absent, empty or long, no own
# command line, the developer and alternate files, no run directive, the
# fallback launch (once, and again under an alternate file), the fallback
# client missing, and a game folder whose path holds blanks, from which the
# launcher is started by its quoted path and must find and start its client.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter_private_net "$@"
e2e_setup

printf 'core file\r\n' | e2e_source readme.txt -
e2e_publish core auto readme.txt
e2e_start_nginx

server='server 127.0.0.1'
fallback="$TARVOLEN_E2E_DEFAULT_CLIENT -launcher=FALLBACK-TS-20081214"
fallback+="  -server=$TARVOLEN_E2E_GAME_SERVER:2100 -cache=vellac -udp -noprefetch -ats"

trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# One case per row, fields separated by "|" (blanks around a field do not
# count; "-" is "none"; file contents take printf %b escapes):
#   case | game folder below the work folder | ref.txt | served tarvolen.lc |
#   a local command file NAME=CONTENTS | clients in the folder |
#   the launcher's own command line | the log line at which Cancel is
#   pressed (a fatal stop), "-" when the launcher ends by itself |
#   expected client command lines, ";" between starts, with printf %b
#   escapes (\x20 for a blank at the end) |
#   extracted files that must match the published ones
while IFS='|' read -r -u 3 name folder ref served local clients own stop launches \
    files; do
  name=$(trim "$name")
  [ -n "$name" ] || continue
  folder=$(trim "$folder") ref=$(trim "$ref") served=$(trim "$served")
  local_file=$(trim "$local") clients=$(trim "$clients") own=$(trim "$own")
  stop=$(trim "$stop") launches=$(trim "$launches") files=$(trim "$files")
  echo "case: $name"
  game=$work/$folder
  e2e_new_game "$game"
  [ "$ref" = - ] || printf '%b' "$ref" > "$game/ref.txt"
  if [ "$served" = - ]; then
    rm -f "$site/tarvolen.lc"
  else
    printf '%b' "$served" > "$site/tarvolen.lc"
  fi
  [ "$local_file" = - ] ||
    printf '%b' "${local_file#*=}" > "$game/${local_file%%=*}"
  if [ "$clients" != - ]; then
    for client in $clients; do e2e_install_client "$game" "$client"; done
  fi
  [ "$own" != - ] || own=

  if [ "$stop" = - ]; then
    e2e_run "$game" "$(e2e_launcher_command "$game" "$own")"
    e2e_expect_eq "$name: the end" "$run_end" "ended 0"
  else
    e2e_run "$game" "$(e2e_launcher_command "$game" "$own")" "$stop"
    e2e_expect_eq "$name: the end" "$run_end" "cancelled 0"
    e2e_expect_eq "$name: the status line" "$run_status" "$stop"
  fi
  if [ "$launches" = - ]; then
    e2e_expect_no_launch "$game"
  else
    n=0
    IFS=';' read -r -a expected <<< "$launches"
    for line in "${expected[@]}"; do
      n=$((n + 1))
      e2e_expect_command_line "$game" $n "$(printf '%b' "$(trim "$line")")"
    done
    e2e_expect_missing "$game/launch-$((n + 1)).cmdline"
  fi
  if [ "$files" != - ]; then
    for file in $files; do
      e2e_expect_same_file "$name" "$game/$file" "$source/$file"
    done
  fi
done 3<< EOF
referrer longer than 32 characters | long-ref | 0123456789-abcdefghij-ABCDEFGHIJ-KLMNOP\r\n | $server\r\nrun client.exe | - | client.exe | -window | - | client.exe -launcher=Lch-TS-20081214  -ref=0123456789abcdefghijABCDEFGHIJ-window | -
no referrer file | no-ref | - | $server\r\nrun client.exe | - | client.exe | -window | - | client.exe -launcher=Lch-TS-20081214 -window | -
empty referrer file | empty-ref | | $server\r\nrun client.exe | - | client.exe | -window | - | client.exe -launcher=Lch-TS-20081214  -ref=-window | -
no referrer, no own command line: the tag's blank ends it | bare | - | $server\r\nrun client.exe | - | client.exe | - | - | client.exe -launcher=Lch-TS-20081214\x20 | -
developer file | developer | - | $server\r\nrun client.exe | developer.lc=$server\r\nrun dev.exe | client.exe dev.exe | -x | - | dev.exe -launcher=Dev-TS-20081214 -x | -
alternate file | alternate | - | $server\r\nrun client.exe | alteredclient.lc=run alt.exe | client.exe alt.exe | -x | - | alt.exe -launcher=Alt-TS-20081214 -x | -
no run directive: the line begins with the tag | no-run | - | $server\r\n | - | client.exe | -window | Fatal: Launch of Ostrel failed | - | -
fallback launch | fallback | - | - | - | $TARVOLEN_E2E_DEFAULT_CLIENT | -window | Fatal: No servers defined in tarvolen.lc | $fallback-window | -
fallback launch, then the alternate file's servers and updates | fallback-alternate | ab-12 x\r\n | - | alteredclient.lc=$server\r\n$update_keyword core\r\n | $TARVOLEN_E2E_DEFAULT_CLIENT | -window | - | $fallback -ref=ab12x-window ; $fallback -ref=ab12x-window -launcher=Alt-TS-20081214  -ref=ab12x-window | readme.txt
fallback client missing | no-fallback | - | - | - | client.exe | -window | Could not load tarvolen.lc and fallback command not available | - | -
a game folder whose path holds blanks | Tarvolen Games/Ostrel  Online | - | $server\r\n$update_keyword core\r\nrun client.exe | - | client.exe | -window | - | client.exe -launcher=Lch-TS-20081214 -window | readme.txt
the fallback client in a folder whose path holds blanks | Tarvolen Games/Fallback Client | - | - | - | $TARVOLEN_E2E_DEFAULT_CLIENT | -window | Fatal: No servers defined in tarvolen.lc | $fallback-window | -
EOF
e2e_done
