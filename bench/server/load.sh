#!/usr/bin/env bash
# Load test of the real krv-appserver binary: 32 clients for 30 s, only on 127.0.0.1.
#   bench/server/load.sh [BUILD_DIR]        (KRV_LOAD_CLIENTS, KRV_LOAD_SECONDS change the load)
# Creates a database, a users file and a server of its own, prints the load program's figures and
# the server's log counts, and fails when any request failed.
set -euo pipefail
build="${1:-build}"
clients="${KRV_LOAD_CLIENTS:-32}"
seconds="${KRV_LOAD_SECONDS:-30}"
server_bin="$build/server/krv-appserver"
load_bin="$build/bench/server/krv-appserver-load"
for bin in "$server_bin" "$load_bin"; do
  [ -x "$bin" ] || { echo "load.sh: $bin is missing; build the targets krv-appserver and krv-appserver-load" >&2; exit 2; }
done

work="$(mktemp -d -t krv-load-XXXXXX)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export FIREBIRD_LOCK="$work/lock"
mkdir -p "$FIREBIRD_LOCK"

"$load_bin" --create "$work/load.fdb"
password="load-$RANDOM$RANDOM"
printf '%s\n' "$password" | "$server_bin" --hash-password | sed 's/^/SYSDBA:/' > "$work/users"
chmod 600 "$work/users" # the server refuses a users file others may read
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

# The load includes inserts: the database takes writes.
"$server_bin" --listen "127.0.0.1:$port" --database "KRV=$work/load.fdb" --writable KRV --users "$work/users" \
  2> "$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$work/server.log" 2>/dev/null && break
  sleep 0.1
done

status=0
KRV_PASSWORD="$password" "$load_bin" --port "$port" --clients "$clients" --seconds "$seconds" || status=$?
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=""
echo "  server log: $(grep -c ' ok$' "$work/server.log" || true) requests ok, $(grep -c ' error=' "$work/server.log" || true) with errors"
if grep -q "$password" "$work/server.log"; then echo "load.sh: the password appeared in the server log" >&2; status=1; fi
exit "$status"
