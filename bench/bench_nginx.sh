# shellcheck shell=bash
# Sourced by the benchmark scripts: one nginx of their own in a temporary
# folder, stopped and removed when the script exits. Sourcing it only
# defines these functions and $nginx.
#
#   bench_in_private_net SCRIPT ARG...
#                            outside a private network namespace: runs
#                            SCRIPT ARG... again inside one
#                            (tests/support/in-private-net), whose hosts
#                            file maps localhost and the web hosts of the
#                            test settings to 127.0.0.1, and exits with its
#                            status; inside (TARVOLEN_IN_PRIVATE_NET set)
#                            returns at once
#   bench_nginx_begin NAME   makes $work (tarvolen-NAME-bench.XXXXXX) and sets
#                            $nginx and $nginx_args; the EXIT trap stops nginx
#                            and removes $work
#   bench_nginx_serve SITE   writes the configuration for SITE on a free
#                            port of 127.0.0.1 and starts nginx; sets $port
#   bench_nginx_serve_on LISTEN SITE [NGINX-CONF-OPTION...]
#                            writes the configuration for SITE on LISTEN
#                            (ADDRESS:PORT; the options as
#                            tests/support/nginx-conf takes them) and starts
#                            nginx, under the command prefix in the array
#                            $pin when it has one (say, taskset -c 0,1);
#                            exits the script, printing nginx's error log,
#                            when nginx has not written its pid file after
#                            5 seconds
#   bench_pace_link RATE     paces all traffic on loopback, every connection
#                            and both directions together, to RATE (as
#                            nginx's limit_rate takes it: bytes per second,
#                            or with k or m for KiB and MiB) with a token
#                            bucket (tc tbf) on lo of the private network
#                            namespace; nginx's limit_rate alone leaves
#                            short responses unpaced (bench/README.md)
#   bench_nginx_limit RATE   prints nginx-conf's --extra text for
#                            limit_rate RATE paced from the first 64 KiB
#                            of each response on

nginx=/usr/sbin/nginx

bench_in_private_net() {
  [ -z "${TARVOLEN_IN_PRIVATE_NET:-}" ] || return 0
  local hosts status=0
  hosts=$(mktemp "${TMPDIR:-/tmp}/tarvolen-bench-hosts.XXXXXX")
  printf '127.0.0.1 localhost\n127.0.0.1 update1.tarvolen.example update2.tarvolen.example update3.tarvolen.example\n' > "$hosts"
  TARVOLEN_IN_PRIVATE_NET=1 tests/support/in-private-net --hosts "$hosts" -- \
    "$@" || status=$?
  rm -f "$hosts"
  exit $status
}

bench_nginx_begin() {
  [ -x "$nginx" ] || { echo "nginx is not installed" >&2; exit 1; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/tarvolen-$1-bench.XXXXXX")
  nginx_args=(-p "$work/" -c "$work/nginx.conf" -e "$work/error.log")
  trap bench_nginx_end EXIT
}

bench_nginx_end() {
  if [ -f "$work/nginx.pid" ]; then
    "$nginx" "${nginx_args[@]}" -s stop 2>/dev/null || true
    for _ in $(seq 50); do [ -f "$work/nginx.pid" ] || break; sleep 0.1; done
  fi
  rm -rf "$work"
}

bench_nginx_serve() {
  local started=
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    tests/support/nginx-conf "$work" "127.0.0.1:$port" "$1"
    : > "$work/error.log"
    "$nginx" "${nginx_args[@]}" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 100); do
      if [ -f "$work/nginx.pid" ]; then started=1; break; fi
      if grep -q emerg "$work/error.log"; then break; fi
      sleep 0.05
    done
    [ -n "$started" ] && return 0
  done
  cat "$work/error.log" >&2
  exit 1
}

bench_nginx_serve_on() {
  tests/support/nginx-conf "$work" "$@" > /dev/null
  # shellcheck disable=SC2154  # $pin is the caller's, maybe unset
  ${pin[@]+"${pin[@]}"} "$nginx" "${nginx_args[@]}" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 100); do [ -f "$work/nginx.pid" ] && break; sleep 0.05; done
  [ -f "$work/nginx.pid" ] || { cat "$work/error.log" >&2; exit 1; }
}

bench_pace_link() {
  local rate=$1 tc_rate
  case "$rate" in
    *[kK]) tc_rate=${rate%[kK]}kibps ;;
    *[mM]) tc_rate=${rate%[mM]}mibps ;;
    *) tc_rate=${rate}bps ;;
  esac
  # The bucket holds 256 KiB: more than one packet of loopback's 64 KiB
  # MTU (a packet larger than the bucket would never leave), 12 ms at 20
  # MiB/s. The queue behind it holds 8 MiB, more than TCP keeps queued.
  tc qdisc replace dev lo root tbf rate "$tc_rate" burst 256k limit 8m
}

bench_nginx_limit() {
  # Each send at most 64 KiB, each followed by its wait: the first send of
  # a response is the only one that goes out unpaced.
  echo "limit_rate $1; sendfile_max_chunk 64k;"
}
