#!/usr/bin/env bash
# The screen through Kalvo.dll in a Win32 host under Wine (test_windows_screen.exe), multi-tier against
# the Linux krv-appserver on 127.0.0.1 serving a sample large enough that the copy takes several of
# the screen's loop turns; the Linux build's kalvo-stock gives the orders a title click must give.
#   screen.sh LINUX_BUILD WINDOWS_BUILD WORK TEST_PROGRAM
set -euo pipefail
LINUX=$1 WINDOWS=$2 WORK=$3 PROGRAM=$4
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/linux_side.sh"
need_linux "$LINUX" server/krv-appserver tools/krv-sampledb/krv-sampledb tools/kalvo-stock/kalvo-stock \
  tools/kalvo-stock/kalvo-stock-screen
fresh_work "$WORK"
"$LINUX/tools/krv-sampledb/krv-sampledb" --products 2000 --lines 20000 "$WORK/estoque.fdb" >/dev/null
# The query lists codes below 50000 only; products under negative codes, sold today, make the list
# long enough (some 250 000 rows) that the screen's copy takes several turns of its message loop (one
# turn about every 16 ms; 80 000 rows once took many, and now fit in one or two).
cat >"$WORK/more.sql" <<'SQL'
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
BEGIN
  INSERT INTO PEDIDOS_MESTRE VALUES (9000001, CURRENT_DATE);
  WHILE (I <= 250000) DO BEGIN
    INSERT INTO PRODUTOS VALUES (-1000000 - :I, 'Peça ' || MOD(:I * 7919, 100003), 'Avulsos', 'Fábrica ' || MOD(:I, 97),
                                 'CNZ', MOD(:I * 37, 1000) / 10.0, MOD(:I * 13, 500) + 1);
    INSERT INTO PEDIDOS_PRODUTOS VALUES (-1000000 - :I, 9000001, 2.5, MOD(:I, 7) + 1, 1.5);
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
SQL
isql-fb -q -user SYSDBA -ch UTF8 -i "$WORK/more.sql" "$WORK/estoque.fdb" >"$WORK/isql.log" 2>&1 ||
  { echo "FAILED: the products under negative codes did not go in"; cat "$WORK/isql.log"; exit 1; }

start_appserver "$LINUX" "$WORK" "$WORK/estoque.fdb"
trap stop_appserver EXIT

# The Linux build's orders, on the same database (its own empty registry: the direct path).
for field in Nome Total; do
  KRV_HKCU_FILE="$WORK/HKCU.reg" "$LINUX/tools/kalvo-stock/kalvo-stock" --db "$WORK/estoque.fdb" --sort "$field" \
    --format csv -o "$WORK/$field.csv"
done

# And the Linux build's screen after "Calcular" on it, for the Windows screen's pixels to match.
KRV_HKCU_FILE="$WORK/HKCU.reg" QT_QPA_PLATFORM=offscreen "$LINUX/tools/kalvo-stock/kalvo-stock-screen" \
  --db "$WORK/estoque.fdb" --calculate --screenshot "$WORK/linux-screen.png" >"$WORK/linux-screen.log" 2>&1 ||
  { echo "FAILED: the Linux screen did not draw"; cat "$WORK/linux-screen.log"; exit 1; }

source "$HERE/../../scripts/windows/wine.sh"
wine_prefix "${KALVO_WINE_PREFIX:-$WINDOWS/wine-prefix}"
# A program that crashes under Wine may still end with status 0: its report says whether every case ran.
report="$WORK/report.xml"
KALVO_SCREEN_URL="http://127.0.0.1:$PORT" KALVO_SORTED_NOME="$(winepath -w "$WORK/Nome.csv")" \
  KALVO_SORTED_TOTAL="$(winepath -w "$WORK/Total.csv")" KALVO_LINUX_SCREEN="$(winepath -w "$WORK/linux-screen.png")" \
  "$HERE/../../scripts/windows/wine-run" "$PROGRAM" --gtest_color=no --gtest_output="xml:$(winepath -w "$report")" \
  "${@:5}" || exit 1
grep -q '<testsuites tests="[1-9][0-9]*" failures="0" disabled="0" errors="0"' "$report" 2>/dev/null ||
  { echo "FAILED: $(basename "$PROGRAM") did not run to its end with every case passed"; exit 1; }
