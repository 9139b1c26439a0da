#!/usr/bin/env bash
# Two Windows launchers started in one game folder: the second waits, before
# it touches even the log, until the first has ended, then does its own run.
# The first is held open by a fatal stop (its window stays until Cancel).
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter_private_net "$@"
e2e_setup

game=$work/game
e2e_new_game "$game"
e2e_install_client "$game" client.exe
printf 'run client.exe\r\n' > "$site/tarvolen.lc"  # no server: a fatal stop
e2e_start_nginx

fatal='Fatal: No servers defined in tarvolen.lc'
e2e_launch "$game" "$(e2e_launcher_command "$game")"
first_pid=$e2e_starter_pid
e2e_wait_for_log "$game" "$fatal" || e2e_fail "the first launcher did not stop"
first_log=$(cat "$game/tessary.bug")

# The second launcher, started while the first holds the folder; the site
# now lets a run complete.
printf 'server 127.0.0.1\r\nrun client.exe\r\n' > "$site/tarvolen.lc"
(cd "$game" && exec "$TARVOLEN_E2E_WINE_RUN" --prefix "$TARVOLEN_E2E_WINE_PREFIX" \
  --server e2e "$TARVOLEN_E2E_STARTER" 60000 "$(e2e_dos_path "$work/stop2")" \
  "$(e2e_launcher_command "$game")") > "$work/second.out" 2>&1 &
second_pid=$!
sleep 3
e2e_expect_eq "log while the first holds the folder" \
  "$(cat "$game/tessary.bug")" "$first_log"
e2e_expect_missing "$game/launch-1.cmdline"

# Cancel the first: the second goes on and starts the client.
e2e_starter_pid=$first_pid
e2e_cancel
e2e_finish_launch
e2e_expect_eq "first launcher" "$run_end" "cancelled 0"
wait "$second_pid" || true
e2e_expect_eq "second launcher" \
  "$(tr -d '\r' < "$work/second.out" | grep -E '^(ended|cancelled) ' || true)" \
  "ended 0"
e2e_expect_command_line "$game" 1 "client.exe -launcher=Lch-TS-20081214 "
e2e_done
