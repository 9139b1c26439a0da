#!/usr/bin/env bash
# One run of the Windows launcher's dialog under Wine, on a hidden Xvfb
# display of its own, checked by the probe (dialog_probe.cc):
#
#   dialog_test.sh WINE_RUN WINE_PREFIX PROBE.exe LAUNCHER.exe MODE
#
# The launcher runs in a fresh folder and must write its version line to
# "tessary.bug" there. Outside a private network namespace the script enters
# one of its own first (tests/support/in-private-net), so the launcher never
# reaches beyond this machine.
set -euo pipefail
[ $# -eq 5 ] || {
  echo "usage: dialog_test.sh WINE_RUN WINE_PREFIX PROBE LAUNCHER MODE" >&2
  exit 64
}
wine_run=$1 prefix=$2 probe=$3 launcher=$4 mode=$5
support="$(cd "$(dirname "$0")/../../support" && pwd)"

if ip -o link show | grep -qv ': lo:'; then
  exec "$support/in-private-net" --hosts "$support/hosts" -- "$0" "$@"
fi

results=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvolen-dialog-$mode.XXXXXX")
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3> "$work/display" \
  > "$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' < "$work/display")"

mkdir "$work/game"
cd "$work/game"
status=0
"$wine_run" --prefix "$prefix" --server "dialog-$mode" --wait \
  "$probe" "$launcher" "$mode" || status=$?
if [ $status -ne 0 ]; then
  timeout 20 import -display "$DISPLAY" -window root \
    "$results/dialog-$mode.png" 2>/dev/null || true
  echo "probe failed ($status); the screen at the end: $results/dialog-$mode.png"
  exit 1
fi

expected="Tarvolen Updater: Version 20081214, Compiled at "
first=$(head -n 1 tessary.bug 2>/dev/null | tr -d '\r' || true)
if [ "${first:0:${#expected}}" != "$expected" ]; then
  echo "FAIL: tessary.bug begins \"$first\", not \"$expected...\""
  exit 1
fi
echo "ok: tessary.bug begins with the version line"
