# Sourced by the server benches (bash, set -euo pipefail), after they set server_bin:
#   krv_bench_setup NAME      a work folder removed on exit (with the server, if one runs), a private
#                             FIREBIRD_LOCK, a users file $work/users for SYSDBA with a fresh
#                             $password, and a free $port on 127.0.0.1
#   krv_start_server ARGS...  starts $server_bin on 127.0.0.1:$port with the users file and ARGS,
#                             its log in $work/server.log; returns once it listens ($server_pid)
krv_bench_cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}

krv_bench_setup() {
  work="$(mktemp -d -t "krv-$1-XXXXXX")"
  server_pid=""
  trap krv_bench_cleanup EXIT
  export FIREBIRD_LOCK="$work/lock"
  mkdir -p "$FIREBIRD_LOCK"
  password="$1-$RANDOM$RANDOM"
  printf '%s\n' "$password" | "$server_bin" --hash-password | sed 's/^/SYSDBA:/' > "$work/users"
  chmod 600 "$work/users" # the server refuses a users file others may read
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
}

krv_start_server() {
  "$server_bin" "$@" --listen "127.0.0.1:$port" --users "$work/users" 2> "$work/server.log" &
  server_pid=$!
  for _ in $(seq 1 100); do
    grep -q "escutando em" "$work/server.log" 2>/dev/null && break
    sleep 0.1
  done
}
