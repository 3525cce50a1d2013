#!/usr/bin/env bash
# Peak memory of krv-appserver while it makes one large answer, only on 127.0.0.1:
#   bench/server/answer_rss.sh [BUILD_DIR]          (KRV_RSS_ROWS changes the row count, 1000000 by default)
# Starts a server of its own over a fresh database, asks for ROWS rows of stock-like columns as XML
# and as zlib binary, and prints each answer's size, time and the server's peak resident memory.
set -euo pipefail
build="${1:-build}"
rows="${KRV_RSS_ROWS:-1000000}"
server_bin="$build/server/krv-appserver"
[ -x "$server_bin" ] || { echo "answer_rss.sh: $server_bin is missing" >&2; exit 2; }
command -v isql-fb > /dev/null || { echo "answer_rss.sh: isql-fb is missing" >&2; exit 2; }

work="$(mktemp -d -t krv-rss-XXXXXX)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export FIREBIRD_LOCK="$work/lock"
mkdir -p "$FIREBIRD_LOCK"
echo "create database '$work/rss.fdb' user 'SYSDBA'; commit;" | isql-fb -q > /dev/null
password="rss-$RANDOM$RANDOM"
printf '%s\n' "$password" | "$server_bin" --hash-password | sed 's/^/SYSDBA:/' > "$work/users"
chmod 600 "$work/users"
cat > "$work/server.ini" <<INI
[limits]
max_rows = $((rows + 1))
max_answer_bytes = 4294967296
request_timeout_seconds = 600
INI
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$server_bin" --config "$work/server.ini" --listen "127.0.0.1:$port" --database "KRV=$work/rss.fdb" \
  --users "$work/users" 2> "$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do grep -q "listening on" "$work/server.log" 2>/dev/null && break; sleep 0.1; done

side=$(python3 -c "import math; print(math.ceil(math.sqrt($rows)))")
query="with recursive N(I) as (select 0 from RDB\$DATABASE union all select I + 1 from N where I < $((side - 1))) \
select first $rows A.I * $side + B.I as ID, 'Produto de estoque ' || (A.I * $side + B.I) as NOME, \
cast((A.I * $side + B.I) * 1.25 as numeric(15,2)) as PRECO, current_date as DATA from N A, N B"
rss_kb() { awk '/VmHWM/ {print $2}' "/proc/$server_pid/status"; }
echo "krv-appserver answer of $rows rows; server peak RSS before: $(( $(rss_kb) / 1024 )) MB"
for z in false true; do
  start=$(date +%s%N)
  curl -s -o "$work/answer" --data-urlencode "q=$query" --data "db=KRV&u=SYSDBA&p=$password&z=$z" \
    "http://127.0.0.1:$port/ikrvwebserver.dll/sql"
  end=$(date +%s%N)
  if head -c 200 "$work/answer" | grep -q "KRV.Net"; then echo "answer_rss.sh: error page: $(head -c 400 "$work/answer")" >&2; exit 1; fi
  awk -v z="$z" -v bytes="$(stat -c %s "$work/answer")" -v ns="$((end - start))" -v rss="$(rss_kb)" \
    'BEGIN { printf "  z=%-5s answer %7.1f MB in %5.1f s; server peak RSS %5d MB\n", z, bytes / 1048576, ns / 1e9, rss / 1024 }'
done
