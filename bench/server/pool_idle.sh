#!/usr/bin/env bash
# The attachment pool's idle size under 32 clients of one-row selects, on 127.0.0.1 only: runs with
# pool_max_idle_per_key = 8 (the old default) and with the default (as many as max_concurrent_requests)
# in pairs, a fresh server for each run, and prints each run's requests per second and p99 and the
# ratios of each pair.
#   bench/server/pool_idle.sh [BUILD_DIR]   (KRV_POOL_PAIRS, default 3; KRV_POOL_SECONDS, default 10)
set -euo pipefail
build="${1:-build}"
pairs="${KRV_POOL_PAIRS:-3}"
seconds="${KRV_POOL_SECONDS:-10}"
server_bin="$build/server/krv-appserver"
load_bin="$build/bench/server/krv-appserver-load"
for bin in "$server_bin" "$load_bin"; do
  [ -x "$bin" ] || { echo "pool_idle.sh: $bin is missing; build krv-appserver and krv-appserver-load" >&2; exit 2; }
done
source "$(dirname "$0")/server_env.sh"
krv_bench_setup pool
"$load_bin" --create "$work/load.fdb" > /dev/null

# One run: prints "<requests per second> <p99 ms>".
run() {
  printf '[limits]\n%s\n' "$1" > "$work/limits.ini"
  krv_start_server --database "KRV=$work/load.fdb" --config "$work/limits.ini"
  KRV_PASSWORD="$password" "$load_bin" --port "$port" --clients 32 --seconds "$seconds" --small > "$work/run.txt" || {
    cat "$work/run.txt" >&2; exit 1; }
  kill -TERM "$server_pid"; wait "$server_pid" || true; server_pid=""
  awk '/^  requests/ { gsub(/\(/, "", $3); rate = $3 } /all requests/ { p99 = $(NF - 1) } END { print rate, p99 }' "$work/run.txt"
}

echo "pool_idle: 32 clients, one-row selects, $seconds s per run, $pairs pairs"
for pair in $(seq 1 "$pairs"); do
  read -r old_rate old_p99 < <(run "pool_max_idle_per_key = 8")
  read -r new_rate new_p99 < <(run "")
  python3 -c "import sys; o, op, n, np = map(float, sys.argv[1:]); print(f'  pair {$pair}: idle 8 {o:.0f} req/s p99 {op:.2f} ms | default {n:.0f} req/s p99 {np:.2f} ms | req/s x{n / o:.2f}, p99 x{np / op:.2f}')" \
    "$old_rate" "$old_p99" "$new_rate" "$new_p99"
done
