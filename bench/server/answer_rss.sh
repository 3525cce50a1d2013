#!/usr/bin/env bash
# Peak memory of krv-appserver while it makes one large answer, only on 127.0.0.1:
#   bench/server/answer_rss.sh [BUILD_DIR]          (KRV_RSS_ROWS changes the row count, 1000000 by default)
# Starts a server of its own over a fresh database, asks for ROWS rows of stock-like columns as XML
# and as zlib binary, and prints each answer's size, time to its first byte, total time and the
# server's peak resident memory. KRV_RSS_MEMO=1 adds a memo column (XML then waits for every row too).
# The peak is reset before each answer (/proc/PID/clear_refs), so each figure is that answer's own.
set -euo pipefail
build="${1:-build}"
rows="${KRV_RSS_ROWS:-1000000}"
server_bin="$build/server/krv-appserver"
[ -x "$server_bin" ] || { echo "answer_rss.sh: $server_bin is missing" >&2; exit 2; }
command -v isql-fb > /dev/null || { echo "answer_rss.sh: isql-fb is missing" >&2; exit 2; }

source "$(dirname "$0")/server_env.sh"
krv_bench_setup rss
echo "create database '$work/rss.fdb' user 'SYSDBA'; commit;" | isql-fb -q > /dev/null
cat > "$work/server.ini" <<INI
[limits]
max_rows = $((rows + 1))
max_answer_bytes = 4294967296
request_timeout_seconds = 600
INI
krv_start_server --config "$work/server.ini" --database "KRV=$work/rss.fdb"

memo=""
if [ "${KRV_RSS_MEMO:-0}" = 1 ]; then memo=", cast('Observação ' || A.I as blob sub_type text) as OBS"; fi
side=$(python3 -c "import math; print(math.ceil(math.sqrt($rows)))")
query="with recursive N(I) as (select 0 from RDB\$DATABASE union all select I + 1 from N where I < $((side - 1))) \
select first $rows A.I * $side + B.I as ID, 'Produto de estoque ' || (A.I * $side + B.I) as NOME, \
cast((A.I * $side + B.I) * 1.25 as numeric(15,2)) as PRECO, current_date as DATA\
$memo from N A, N B"
rss_kb() { awk '/VmHWM/ {print $2}' "/proc/$server_pid/status"; }
echo "krv-appserver answer of $rows rows; server peak RSS before: $(( $(rss_kb) / 1024 )) MB"
for z in false true; do
  echo 5 > "/proc/$server_pid/clear_refs" # resets the high-water mark to the current resident size
  start=$(date +%s%N)
  ttfb=$(curl -s -o "$work/answer" -w '%{time_starttransfer}' --data-urlencode "q=$query" \
    --data "db=KRV&u=SYSDBA&p=$password&z=$z" "http://127.0.0.1:$port/ikrvwebserver.dll/sql")
  end=$(date +%s%N)
  if head -c 200 "$work/answer" | grep -q "KRV.Net"; then echo "answer_rss.sh: error page: $(head -c 400 "$work/answer")" >&2; exit 1; fi
  awk -v z="$z" -v bytes="$(stat -c %s "$work/answer")" -v ns="$((end - start))" -v rss="$(rss_kb)" -v ttfb="$ttfb" \
    'BEGIN { printf "  z=%-5s answer %7.1f MB, first byte after %5.2f s, all in %5.1f s; server peak RSS %5d MB\n", z, bytes / 1048576, ttfb, ns / 1e9, rss / 1024 }'
done
