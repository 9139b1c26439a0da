# shellcheck shell=bash disable=SC2034  # sets variables for its callers
# Shared pieces of the Win32 end-to-end tests, sourced by the *_test.sh
# scripts beside this file: a private network namespace of the test's own,
# a hidden display, nginx on port 80 serving a site made by the native
# publisher, the launcher under Wine started with an exact command line, and
# checks that count failures instead of stopping at the first.
#
# The scripts take their programs from the environment (CTest sets it, see
# CMakeLists.txt): TARVOLEN_E2E_WINE_RUN, _WINE_PREFIX, _LAUNCHER,
# _FAKE_CLIENT, _STARTER, _SEALER (Windows programs), _PUBLISH (native),
# _ARTIFACTS (a folder for what a run keeps), and the build's settings
# _KEYWORD_PREFIX, _DEFAULT_CLIENT and _GAME_SERVER. Exit code 0 when every
# check passed, 1 when one failed, 77 when something the test needs is not
# there (CTest reports SKIP).

e2e_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
e2e_support=$(cd "$e2e_here/../../support" && pwd)
e2e_failures=0
e2e_work=
e2e_nginx_pid=
e2e_xvfb_pid=
e2e_starter_pid=
e2e_wine_used=
e2e_remove_at_end=()

# Runs the calling script again inside a private network namespace of its
# own (nested in the caller's, if any), where the built-in web hosts are
# loopback: no port clashes with other tests, nothing leaves the machine.
e2e_enter_private_net() {
  if [ "${TARVOLEN_E2E_PRIVATE_NET:-}" != 1 ]; then
    exec "$e2e_support/in-private-net" --hosts "$e2e_here/hosts" -- \
      env TARVOLEN_E2E_PRIVATE_NET=1 "$0" "$@"
  fi
  unset TARVOLEN_E2E_PRIVATE_NET
}

e2e_skip() {
  echo "SKIP: $*"
  exit 77
}

# Checks the environment and what the test needs on this machine; sets up
# the work folder, the display and the names the tests use:
#   work, site, source   folders (the site is what nginx serves)
#   update_keyword, delete_keyword
e2e_setup() {
  local name
  for name in WINE_RUN WINE_PREFIX LAUNCHER FAKE_CLIENT STARTER SEALER PUBLISH \
              ARTIFACTS KEYWORD_PREFIX DEFAULT_CLIENT GAME_SERVER; do
    name=TARVOLEN_E2E_$name
    if [ -z "${!name:-}" ]; then
      echo "$0: $name is not set (the test runs from CTest)" >&2
      exit 64
    fi
  done
  [ -x "$TARVOLEN_E2E_PUBLISH" ] ||
    e2e_skip "no native publisher at $TARVOLEN_E2E_PUBLISH (build the linux" \
             "preset first, or set TARVOLEN_NATIVE_TOOLS)"
  [ -x /usr/sbin/nginx ] || e2e_skip "nginx is not installed"
  command -v Xvfb > /dev/null || e2e_skip "Xvfb is not installed"

  e2e_work=$(mktemp -d "${TMPDIR:-/tmp}/tarvolen-e2e-win32.XXXXXX")
  trap e2e_cleanup EXIT
  work=$e2e_work
  site=$work/site
  source=$work/source
  mkdir -p "$site" "$source"
  update_keyword=$TARVOLEN_E2E_KEYWORD_PREFIX-update
  delete_keyword=$TARVOLEN_E2E_KEYWORD_PREFIX-delete
  e2e_start_display
}

e2e_cleanup() {
  local status=$?
  if [ -n "$e2e_starter_pid" ]; then
    kill "$e2e_starter_pid" 2> /dev/null || true
    wait "$e2e_starter_pid" 2> /dev/null || true
  fi
  # Every Windows program of the test (a client too) has ended when the
  # wineserver has; wine-run then removes its folder.
  if [ -n "$e2e_wine_used" ]; then
    (cd "$e2e_work" && "$TARVOLEN_E2E_WINE_RUN" \
      --prefix "$TARVOLEN_E2E_WINE_PREFIX" --server e2e --wait cmd /c exit 0) \
      > /dev/null 2>&1 || true
  fi
  if [ -n "$e2e_nginx_pid" ]; then
    kill "$e2e_nginx_pid" 2> /dev/null || true
    wait "$e2e_nginx_pid" 2> /dev/null || true
  fi
  if [ -n "$e2e_xvfb_pid" ]; then
    kill "$e2e_xvfb_pid" 2> /dev/null || true
    wait "$e2e_xvfb_pid" 2> /dev/null || true
  fi
  local path
  for path in "${e2e_remove_at_end[@]}"; do rm -rf "$path"; done
  if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
    rm -rf "$e2e_work"
  elif [ -n "$e2e_work" ]; then
    echo "the test's files are kept in $e2e_work"
  fi
}

# A hidden display of the test's own: Xvfb picks a free number.
e2e_start_display() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3> "$work/display" \
    > "$work/xvfb.log" 2>&1 &
  e2e_xvfb_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$e2e_xvfb_pid" 2> /dev/null || break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    cat "$work/xvfb.log" >&2
    echo "Xvfb gave no display" >&2
    exit 1
  fi
  DISPLAY=":$(tr -d '\n' < "$work/display")"
  export DISPLAY
}

# Starts nginx on port 80 of every address, serving $site; EXTRA is added
# to its server block.
# shellcheck disable=SC2120  # EXTRA is optional
e2e_start_nginx() {
  local extra=${1:-} conf=$work/nginx
  mkdir -p "$conf"
  # Run as root (the user namespace's), nginx hands its temporary folders to
  # its worker user, which must then be root too.
  cat > "$conf/nginx.conf" << EOF
user root root;
daemon off;
master_process off;
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log;
events { worker_connections 64; }
http {
  access_log $conf/access.log;
  client_body_temp_path $conf/body;
  proxy_temp_path $conf/proxy;
  fastcgi_temp_path $conf/fastcgi;
  uwsgi_temp_path $conf/uwsgi;
  scgi_temp_path $conf/scgi;
  server {
    listen 0.0.0.0:80;
    root $site;
    $extra
  }
}
EOF
  /usr/sbin/nginx -p "$conf/" -c "$conf/nginx.conf" -e "$conf/error.log" \
    < /dev/null > "$conf/output.log" 2>&1 &
  e2e_nginx_pid=$!
  local _
  for _ in $(seq 200); do
    [ -s "$conf/nginx.pid" ] && return 0
    kill -0 "$e2e_nginx_pid" 2> /dev/null || break
    sleep 0.05
  done
  cat "$conf/error.log" "$conf/output.log" >&2
  echo "nginx did not start" >&2
  exit 1
}

# Text that compresses well but is not trivial: SIZE bytes, varied by SEED.
e2e_game_data() {  # SIZE SEED
  { seq "$2" 7 $(($2 + 7 * $1)) | sed 's/.*/record &;/' | head -c "$1"; } ||
    true  # the generator may be cut off by head
}

# A source file of the game maker's, below $source.
e2e_source() {  # PATH CONTENTS-FILE-OR-DASH
  mkdir -p "$(dirname "$source/$1")"
  if [ "$2" = - ]; then cat > "$source/$1"; else cp "$2" "$source/$1"; fi
}

# Publishes the files below $source named by PATHs as UPDATE into $site with
# the native publisher.
e2e_publish() {  # UPDATE METHOD PATH...
  local update=$1 method=$2 path
  shift 2
  local paths=()
  for path in "$@"; do paths+=("$source/$path"); done
  "$TARVOLEN_E2E_PUBLISH" pack --name "$update" --out "$site" \
    --method "$method" --base "$source" "${paths[@]}" > /dev/null ||
    { echo "cannot publish $update" >&2; exit 1; }
}

# The file name under which UPDATE's archive is served and kept.
e2e_archive_name() {  # UPDATE
  "$TARVOLEN_E2E_PUBLISH" name "$1"
}

# The Windows path of a file, as the Wine prefix's drives give it: below the
# prefix's drive_c on C:, anything else on Z: (the root folder).
e2e_dos_path() {  # PATH
  local path drive_c
  path=$(realpath -m "$1")
  drive_c=$(realpath -m "$TARVOLEN_E2E_WINE_PREFIX/drive_c")
  case "$path" in
    "$drive_c"/*) path="C:${path#"$drive_c"}" ;;
    *) path="Z:$path" ;;
  esac
  printf '%s' "${path//\//\\}"
}

# Makes a game folder holding the launcher, as a player installs it.
e2e_new_game() {  # FOLDER
  rm -rf "$1"
  mkdir -p "$1"
  cp "$TARVOLEN_E2E_LAUNCHER" "$1/tarvolen-launcher.exe"
}

# The fake client, which records GetCommandLineA to launch-N.cmdline.
e2e_install_client() {  # GAME NAME
  cp "$TARVOLEN_E2E_FAKE_CLIENT" "$1/$2"
}

# The command line of the game folder's launcher started by its quoted path
# (as a desktop shortcut starts it), followed by OWN when OWN is not empty.
e2e_launcher_command() {  # GAME [OWN]
  printf '"%s"' "$(e2e_dos_path "$1/tarvolen-launcher.exe")"
  if [ -n "${2:-}" ]; then printf ' %s' "$2"; fi
}

# Starts the launcher in GAME with the exact COMMAND_LINE, in the
# background; e2e_finish_launch waits for it.
e2e_launch() {  # GAME COMMAND_LINE
  rm -f "$work/stop" "$work/starter.out"
  e2e_wine_used=1
  (cd "$1" && exec "$TARVOLEN_E2E_WINE_RUN" --prefix "$TARVOLEN_E2E_WINE_PREFIX" \
    --server e2e "$TARVOLEN_E2E_STARTER" 60000 "$(e2e_dos_path "$work/stop")" \
    "$2") > "$work/starter.out" 2>&1 &
  e2e_starter_pid=$!
}

# True when the launcher's log in GAME holds the line TEXT (every line ends
# in CR LF: the log is written in text mode).
e2e_log_has() {  # GAME TEXT
  grep -qxF -- "$2"$'\r' "$1/tessary.bug" 2> /dev/null
}

# Waits until the log holds the line TEXT; false when the launcher ends
# first or half a minute passes.
e2e_wait_for_log() {  # GAME TEXT
  local _
  for _ in $(seq 300); do
    e2e_log_has "$1" "$2" && return 0
    kill -0 "$e2e_starter_pid" 2> /dev/null || break
    sleep 0.1
  done
  e2e_log_has "$1" "$2"
}

# Lets the starter read the dialog and press Cancel.
e2e_cancel() {
  : > "$work/stop"
}

# Waits for the started launcher to end. Sets run_end ("ended N",
# "cancelled N" or what went wrong), run_status and run_progress (what the
# dialog showed at Cancel).
e2e_finish_launch() {
  wait "$e2e_starter_pid" || true
  e2e_starter_pid=
  local output
  output=$(tr -d '\r' < "$work/starter.out")
  run_end=$(grep -E '^(ended|cancelled) [0-9]+$' <<< "$output" || true)
  run_status=$(sed -n 's/^status: //p' <<< "$output")
  run_progress=$(sed -n 's/^progress: //p' <<< "$output")
  if [ -z "$run_end" ]; then
    run_end="no end: $(tr '\n' ' ' <<< "$output")"
  fi
}

# One whole launcher run in GAME with COMMAND_LINE. With STOP_LINE (a fatal
# stop leaves the window open), Cancel is pressed once the log holds it.
e2e_run() {  # GAME COMMAND_LINE [STOP_LINE]
  e2e_launch "$1" "$2"
  if [ -n "${3:-}" ]; then
    if ! e2e_wait_for_log "$1" "$3"; then
      e2e_fail "the log never got the line [$3]; it ends:"
      tail -n 5 "$1/tessary.bug" 2> /dev/null | tr -d '\r' | sed 's/^/    /' || true
    fi
    e2e_cancel
  fi
  e2e_finish_launch
}

# Checks.

e2e_fail() {
  echo "FAIL: $*"
  e2e_failures=$((e2e_failures + 1))
}

e2e_expect_eq() {  # WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then
    e2e_fail "$1 is [$2], not [$3]"
  fi
}

e2e_expect_same_file() {  # WHAT ACTUAL EXPECTED
  if [ ! -f "$2" ]; then
    e2e_fail "$1: $2 is missing"
  elif ! cmp -s "$2" "$3"; then
    e2e_fail "$1: $2 differs from $3"
  fi
}

e2e_expect_log() {  # GAME TEXT
  e2e_log_has "$1" "$2" || e2e_fail "no log line [$2] in $1/tessary.bug"
}

e2e_expect_missing() {  # PATH...
  local path
  for path in "$@"; do
    [ ! -e "$path" ] || e2e_fail "$path exists"
  done
}

# The recorded GetCommandLineA of the client's N-th start in GAME, compared
# to the character. The launcher may end before its client has written the
# record, so this waits for it a while.
e2e_expect_command_line() {  # GAME N EXPECTED
  local record=$1/launch-$2.cmdline _
  for _ in $(seq 400); do
    [ -s "$record" ] && break
    sleep 0.05
  done
  if [ ! -s "$record" ]; then
    e2e_fail "the client was not started (no $record)"
    return
  fi
  e2e_expect_eq "client command line $2" "$(cat "$record")" "$3"
}

# No client start at all: checked after the launcher ended, which it does
# only after starting its client, if ever.
e2e_expect_no_launch() {  # GAME
  e2e_expect_missing "$1/launch-1.cmdline"
}

e2e_done() {
  if [ "$e2e_failures" -gt 0 ]; then
    echo "FAILED"
    exit 1
  fi
  echo "ok"
  exit 0
}
