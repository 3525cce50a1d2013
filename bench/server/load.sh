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

source "$(dirname "$0")/server_env.sh"
krv_bench_setup load
"$load_bin" --create "$work/load.fdb"
# The load includes inserts: the database takes writes.
krv_start_server --database "KRV=$work/load.fdb" --writable KRV

status=0
KRV_PASSWORD="$password" "$load_bin" --port "$port" --clients "$clients" --seconds "$seconds" || status=$?
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=""
echo "  server log: $(grep -c ' ok$' "$work/server.log" || true) requests ok, $(grep -c ' error=' "$work/server.log" || true) with errors"
if grep -q "$password" "$work/server.log"; then echo "load.sh: the password appeared in the server log" >&2; status=1; fi
exit "$status"
