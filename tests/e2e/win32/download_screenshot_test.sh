#!/usr/bin/env bash
# The Windows launcher's dialog during a download, on a hidden display: the
# archive comes from nginx at full speed for its first part, then in a slow
# drip. Once part of it has arrived, the screen is kept as
# $TARVOLEN_E2E_ARTIFACTS/dialog-download.png and Cancel is pressed: the
# dialog showed "Downloading core from 127.0.0.1" with the bar part way,
# the launcher ends with exit code 0 at once, the archive is not put in
# place and the client is not started.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter_private_net "$@"
e2e_setup
command -v xwd > /dev/null || e2e_skip "xwd is not installed"
command -v convert > /dev/null || e2e_skip "ImageMagick is not installed"

size=1000000
head -c $size /dev/urandom | e2e_source data/noise.dat -
e2e_publish core raw data/noise.dat
archive=$(e2e_archive_name core)
printf '%s\r\n' "server 127.0.0.1" "$update_keyword core" "run client.exe" \
  > "$site/tarvolen.lc"
e2e_start_nginx "limit_rate_after 300k; limit_rate 16k;"

game=$work/game
e2e_new_game "$game"
mkdir "$game/data"
e2e_install_client "$game" client.exe

e2e_launch "$game" "$(e2e_launcher_command "$game")"
arrived=0
for _ in $(seq 300); do
  arrived=$(stat -c %s "$game/TMP$archive" 2> /dev/null || echo 0)
  [ "$arrived" -lt 300000 ] || break
  kill -0 "$e2e_starter_pid" 2> /dev/null || break
  sleep 0.1
done
[ "$arrived" -ge 300000 ] || e2e_fail "the download did not start: $arrived bytes"
sleep 1  # the bar moves on with the drip; the dialog repaints

mkdir -p "$TARVOLEN_E2E_ARTIFACTS"
shot=$TARVOLEN_E2E_ARTIFACTS/dialog-download.png
rm -f "$shot"
xwd -root -silent -display "$DISPLAY" | convert xwd:- "png:$shot" ||
  e2e_fail "no screenshot"
e2e_cancel
e2e_finish_launch

e2e_expect_eq "the end" "$run_end" "cancelled 0"
e2e_expect_eq "the status line" "$run_status" "Downloading core from 127.0.0.1"
if ! [ "${run_progress:-0}" -ge 25 ] 2> /dev/null ||
   ! [ "$run_progress" -le 90 ]; then
  e2e_fail "the bar stood at [$run_progress], not part way"
fi
e2e_expect_log "$game" "Downloading core from 127.0.0.1"
e2e_expect_missing "$game/$archive" "$game/data/noise.dat"
[ -f "$game/TMP$archive" ] || e2e_fail "the broken-off download is gone"
e2e_expect_no_launch "$game"
# Something is drawn: an empty screen has one colour.
colours=$(convert "$shot" -format %k info: 2> /dev/null || echo 0)
[ "$colours" -gt 4 ] || e2e_fail "the screenshot $shot has $colours colours"
echo "screenshot: $shot"
e2e_done
