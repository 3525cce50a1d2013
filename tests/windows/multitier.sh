#!/usr/bin/env bash
# Multi-tier "Calcular" of the Windows build under Wine against the Linux krv-appserver on 127.0.0.1:
# kalvo-stock.exe's rows and totals (CSV) are the Linux kalvo-stock's through the same server, in the
# query's order and sorted by Nome (the linguistic order: accents and case after the letters, the
# module's own collation on both systems), and the CSV starts with its byte-order mark.
# The printed report (PDF, read back with pdftotext) carries the same title, rows and sums too, and
# so does the ABC curve of the rows (kalvo-stock --abc: its CSV and its printed pages).
#   multitier.sh LINUX_BUILD WINDOWS_BUILD WORK
set -euo pipefail
LINUX=$1 WINDOWS=$2 WORK=$3
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/linux_side.sh"
need_linux "$LINUX" server/krv-appserver tools/krv-sampledb/krv-sampledb tools/kalvo-stock/kalvo-stock
fresh_work "$WORK"
"$LINUX/tools/krv-sampledb/krv-sampledb" --products 400 --lines 6000 "$WORK/estoque.fdb" >/dev/null
# Five names that byte order puts as "Milionario, Zinco, abacaxi, Água mineral, Éter", sold today.
{
  echo "INSERT INTO PEDIDOS_MESTRE VALUES (9000001, CURRENT_DATE);"
  code=9001
  for name in Milionario Zinco abacaxi 'Água mineral' 'Éter'; do
    echo "INSERT INTO PRODUTOS VALUES ($code, '$name', 'Ordem', 'Teste', 'AZL', 1, 1);"
    echo "INSERT INTO PEDIDOS_PRODUTOS VALUES ($code, 9000001, 1, 1, 1);"
    code=$((code + 1))
  done
  echo "COMMIT;"
} >"$WORK/names.sql"
isql-fb -q -user SYSDBA -ch UTF8 -i "$WORK/names.sql" "$WORK/estoque.fdb" >"$WORK/isql.log" 2>&1 ||
  { echo "FAILED: the five names did not go in"; cat "$WORK/isql.log"; exit 1; }

start_appserver "$LINUX" "$WORK" "$WORK/estoque.fdb"
trap stop_appserver EXIT

multitier_both "$WORK" "${KALVO_WINE_PREFIX:-$WINDOWS/wine-prefix}"

# One run of each build: ARGS... NAME writes NAME-linux.csv and NAME-windows.csv.
both() {
  local name=${*: -1}
  local args=("${@:1:$#-1}")
  KRV_HKCU_FILE="$WORK/HKCU.reg" "$LINUX/tools/kalvo-stock/kalvo-stock" --db KRV --user SYSDBA --format csv \
    "${args[@]}" -o "$WORK/$name-linux.csv"
  "$HERE/../../scripts/windows/wine-run" "$WINDOWS/dist/kalvo-stock.exe" --db KRV --user SYSDBA --format csv \
    "${args[@]}" -o "$(winepath -w "$WORK/$name-windows.csv")" 2>"$WORK/$name-windows.err" ||
    { cat "$WORK/$name-windows.err"; exit 1; }
  if ! cmp -s "$WORK/$name-linux.csv" "$WORK/$name-windows.csv"; then
    echo "FAILED: the Windows rows and totals ($name) differ from the Linux build's"
    diff <(tr -d '\r' <"$WORK/$name-linux.csv") <(tr -d '\r' <"$WORK/$name-windows.csv") | head -n 20
    exit 1
  fi
  [ "$(head -c 3 "$WORK/$name-windows.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    { echo "FAILED: the Windows CSV ($name) has no byte-order mark"; exit 1; }
}

both plain
rows=$(grep -c . "$WORK/plain-linux.csv")
[ "$rows" -gt 10 ] || { echo "FAILED: only $rows lines of CSV"; exit 1; }
both --sort Nome sorted
# The five names in the order a reader expects, among the sample's other names.
order=$(grep ';Ordem;Teste;' "$WORK/sorted-windows.csv" | cut -d';' -f2 | tr '\n' ',')
[ "$order" = "abacaxi,Água mineral,Éter,Milionario,Zinco," ] ||
  { echo "FAILED: sorted by Nome under Wine: $order"; exit 1; }
echo "same $rows lines of rows and totals from both builds, in the query's order and sorted by Nome"

# The printed list: the Windows PDF reads as the Linux one (both under pt_BR), but for the minute it
# was printed. A batch export that waits on a window nobody closes fails here instead of hanging.
KRV_HKCU_FILE="$WORK/HKCU.reg" "$LINUX/tools/kalvo-stock/kalvo-stock" --db KRV --user SYSDBA --format pdf \
  -o "$WORK/linux.pdf" 2>/dev/null
timeout 120 "$HERE/../../scripts/windows/wine-run" "$WINDOWS/dist/kalvo-stock.exe" --db KRV --user SYSDBA \
  --format pdf -o "$(winepath -w "$WORK/windows.pdf")" 2>"$WORK/windows-pdf.err" ||
  { echo "FAILED: kalvo-stock.exe --format pdf (status $?)"; cat "$WORK/windows-pdf.err"; exit 1; }
printed() { pdftotext "$1" - | grep -Ev '^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}$'; }
printed "$WORK/windows.pdf" >"$WORK/windows.txt"
grep -qx 'Estoque de Produtos' "$WORK/windows.txt" || { echo "FAILED: no title in the Windows PDF"; exit 1; }
# The summary's two sums: the stock and its value in the Brazilian format.
grep -Eqx -- '-?[0-9.]+ -?[0-9.]+,[0-9]{2}' "$WORK/windows.txt" || { echo "FAILED: no summary sums in the Windows PDF"; exit 1; }
if ! diff <(printed "$WORK/linux.pdf") "$WORK/windows.txt" >"$WORK/pdf.diff"; then
  echo "FAILED: the Windows PDF reads differently from the Linux build's"
  head -n 20 "$WORK/pdf.diff"
  exit 1
fi
echo "the Windows PDF reads as the Linux one: $(grep -c . "$WORK/windows.txt") lines, title and sums included"

# The ABC curve of the same rows: its CSV byte for byte, and its printed pages (the chart's page and
# the list) reading as the Linux build's.
both --abc abc
grep -q '^Total;' "$WORK/abc-windows.csv" || { echo "FAILED: no summary in the Windows ABC curve"; exit 1; }
KRV_HKCU_FILE="$WORK/HKCU.reg" "$LINUX/tools/kalvo-stock/kalvo-stock" --db KRV --user SYSDBA --abc --format pdf \
  -o "$WORK/abc-linux.pdf" 2>/dev/null
timeout 120 "$HERE/../../scripts/windows/wine-run" "$WINDOWS/dist/kalvo-stock.exe" --db KRV --user SYSDBA --abc \
  --format pdf -o "$(winepath -w "$WORK/abc-windows.pdf")" 2>"$WORK/abc-pdf.err" ||
  { echo "FAILED: kalvo-stock.exe --abc --format pdf (status $?)"; cat "$WORK/abc-pdf.err"; exit 1; }
if ! diff <(printed "$WORK/abc-linux.pdf") <(printed "$WORK/abc-windows.pdf") >"$WORK/abc-pdf.diff"; then
  echo "FAILED: the Windows ABC curve's PDF reads differently from the Linux build's"
  head -n 20 "$WORK/abc-pdf.diff"
  exit 1
fi
echo "the ABC curve from both builds: the same CSV, and PDFs that read alike ($(grep -c . "$WORK/abc-linux.csv") lines)"
