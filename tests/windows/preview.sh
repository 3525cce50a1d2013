#!/usr/bin/env bash
# The print preview of Kalvo.dll under Wine (test_windows_preview.exe), on lists brought through the
# Linux krv-appserver on 127.0.0.1: from a database of two products, "Iluminação Pública" worth
# 12.345.678,90 (a 30-character maker) and "Luminária de Mesa", summed 8 / 13.333.339,22, and from a
# sample database of 400 products (a list of several pages). Then, on the Linux side, the
# quick-exported PDF is read back with pdftotext, and the ink of its page (pdftoppm) and of the page
# the preview drew under Wine is checked: the figure whole inside its box, the sums apart, and each
# figure's glyphs evenly set at 100 % and at 391 %.
#   preview.sh LINUX_BUILD WINDOWS_BUILD WORK
set -euo pipefail
LINUX=$1 WINDOWS=$2 WORK=$3
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/linux_side.sh"
need_linux "$LINUX" server/krv-appserver tools/krv-sampledb/krv-sampledb
fresh_work "$WORK" files
"$LINUX/tools/krv-sampledb/krv-sampledb" --products 1 --lines 1 "$WORK/estoque.fdb" >/dev/null
# And a list of several pages, for zoom by the wheel and page navigation.
"$LINUX/tools/krv-sampledb/krv-sampledb" --products 400 --lines 20000 "$WORK/muitos.fdb" >/dev/null
cat >"$WORK/rows.sql" <<'SQL'
DELETE FROM PEDIDOS_PRODUTOS;
DELETE FROM PEDIDOS_MESTRE;
DELETE FROM PRODUTOS;
INSERT INTO PEDIDOS_MESTRE VALUES (1, CURRENT_DATE);
INSERT INTO PRODUTOS VALUES (200, 'Iluminação Pública', 'Elétrico', 'Irmãos Albuquerque & Cia Ltda.', 'AZL', 2057613.15, 6);
INSERT INTO PEDIDOS_PRODUTOS VALUES (200, 1, 10, 2, 5);
INSERT INTO PRODUTOS VALUES (100, 'Luminária de Mesa', 'Elétrico', 'ACME', 'VRM', 493830.16, 2);
INSERT INTO PEDIDOS_PRODUTOS VALUES (100, 1, 10, 1, 5);
COMMIT;
SQL
isql-fb -q -user SYSDBA -ch UTF8 -i "$WORK/rows.sql" "$WORK/estoque.fdb" >"$WORK/isql.log" 2>&1 ||
  { echo "FAILED: the products did not go in"; cat "$WORK/isql.log"; exit 1; }

start_appserver "$LINUX" "$WORK" "$WORK/estoque.fdb" "MUITOS=$WORK/muitos.fdb"
trap stop_appserver EXIT

export KALVO_TEST_URL="http://127.0.0.1:$PORT"
export KALVO_TEST_WORK="$(winepath -w "$WORK/files" 2>/dev/null)"
# A program that crashes under Wine may still end with status 0: its report says whether every case ran.
report="$WORK/files/report.xml"
"$HERE/../../scripts/windows/wine-run" "$WINDOWS/tests/windows/test_windows_preview.exe" \
  --gtest_output="xml:$(winepath -w "$report")" "$@" || exit 1
grep -q '<testsuites tests="[1-9][0-9]*" failures="0" disabled="0" errors="0"' "$report" 2>/dev/null ||
  { echo "FAILED: test_windows_preview.exe did not run to its end with every case passed"; exit 1; }

# The quick export, read back: the title, the product's figure and the summary in the Brazilian format.
pdf="$WORK/files/Estoque de Produtos.pdf"
text=$(pdftotext "$pdf" -)
for expected in 'Estoque de Produtos' '12.345.678,90' '13.333.339,22' 'Iluminação Pública' 'Luminária de Mesa'; do
  grep -qF -- "$expected" <<<"$text" || { echo "FAILED: the quick-exported PDF has no \"$expected\""; exit 1; }
done
# Ink: the page poppler draws from that PDF, and the page the preview drew under Wine.
pdftoppm -r 254 -gray -f 1 -l 1 -singlefile "$pdf" "$WORK/page-pdf"
for page in "$WORK/page-pdf.pgm" "$WORK/files/page-preview.pgm"; do
  echo "ink of $(basename "$page"):"
  python3 "$HERE/page_ink.py" "$pdf" "$page" --figure 12.345.678,90 --figure 987.660,32 --apart 8 13.333.339,22
done
# The figures' glyphs as the preview drew them at 100 % and at 391 %: evenly set, where the paper has them.
for page in "$WORK/files/page-100.pgm" "$WORK/files/page-preview.pgm"; do
  echo "spacing of $(basename "$page"):"
  python3 "$HERE/page_ink.py" "$pdf" "$page" --paper "$WORK/page-pdf.pgm" \
    --even 12.345.678,90 --even 987.660,32 --even 13.333.339,22
done
