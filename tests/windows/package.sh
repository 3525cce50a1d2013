#!/usr/bin/env bash
# The package as the ERP's administrator gets it: scripts/package-windows makes the zip from the
# build's dist/; it holds LEIA-ME.txt (UTF-8 with its mark, Windows line ends) and a licence text for
# every library shipped. Its contents unpacked into an ERP folder whose path has accents and spaces,
# krv-host.exe there loads Kalvo.dll as the ERP does with no other folder on its path (every DLL must
# come from the package), and "Calcular" in multi-tier mode through the Linux krv-appserver shows the
# Linux build's four totals. test_windows_package reads the three programs' version resources.
#   package.sh LINUX_BUILD WINDOWS_BUILD WORK TEST_PROGRAM
set -euo pipefail
LINUX=$1 WINDOWS=$2 WORK=$3 PROGRAM=$4
HERE="$(cd "$(dirname "$0")" && pwd)"
SCRIPTS="$HERE/../../scripts"
source "$HERE/linux_side.sh"
need_linux "$LINUX" server/krv-appserver tools/krv-sampledb/krv-sampledb tools/kalvo-stock/kalvo-stock
command -v unzip >/dev/null || { echo "skipped: no unzip (scripts/setup --windows)"; exit 77; }
fresh_work "$WORK"

KALVO_WINDOWS_BUILD_DIR="$WINDOWS" "$SCRIPTS/package-windows" "$WORK" >"$WORK/package.log" 2>&1 ||
  { echo "FAILED: scripts/package-windows"; cat "$WORK/package.log"; exit 1; }
version=$(sed -n 's/^project(Kalvo VERSION \([0-9.]*\).*/\1/p' "$HERE/../../CMakeLists.txt")
zip="$WORK/Kalvo-$version-win32.zip"
[ -f "$zip" ] || { echo "FAILED: no $(basename "$zip")"; exit 1; }
top="Kalvo-$version-win32"
listing=$(unzip -Z1 "$zip")
for file in LEIA-ME.txt Kalvo.dll krv-host.exe kalvo-stock.exe plugins/platforms/qwindows.dll \
  licencas/Qt5-LGPL-3.txt licencas/Qt5-GPL-3.txt licencas/libcurl.txt licencas/zlib.txt licencas/pugixml.txt \
  licencas/libxlsxwriter.txt licencas/gcc-runtime.txt licencas/mingw-w64.txt; do
  grep -qxF "$top/$file" <<<"$listing" || { echo "FAILED: the package has no $file"; exit 1; }
done
grep -i 'fbclient\.dll' <<<"$listing" && { echo "FAILED: the package ships a Firebird client"; exit 1; }

# The ERP's folder, its program there: the package's contents copied beside it.
erp="$WORK/C/Arquivos de Programas/ERP Comércio Ação"
mkdir -p "$erp" "$WORK/unpacked"
unzip -q "$zip" -d "$WORK/unpacked"
cp -a "$WORK/unpacked/$top/." "$erp/"
note="$erp/LEIA-ME.txt"
[ "$(head -c 3 "$note" | od -An -tx1 | tr -d ' ')" = efbbbf ] || { echo "FAILED: LEIA-ME.txt has no UTF-8 mark"; exit 1; }
[ "$(grep -c $'\r$' "$note")" = "$(wc -l <"$note")" ] || { echo "FAILED: LEIA-ME.txt has lines without CRLF"; exit 1; }
for text in "Kalvo $version" 'fbclient.dll' 'HKEY_CURRENT_USER\KRV\Config\General' 'WebServerActive' 'URLBase' \
  'krv-host.exe --db' 'licencas\'; do
  grep -qF "$text" "$note" || { echo "FAILED: LEIA-ME.txt does not say $text"; exit 1; }
done
for licence in "$erp"/licencas/*.txt; do
  [ "$(wc -c <"$licence")" -gt 500 ] || { echo "FAILED: $(basename "$licence") is nearly empty"; exit 1; }
done
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$erp/licencas/Qt5-LGPL-3.txt" || { echo "FAILED: Qt's LGPL text"; exit 1; }
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$erp/licencas/gcc-runtime.txt" || { echo "FAILED: the runtime exception"; exit 1; }

# "Calcular" from that folder, multi-tier through the Linux krv-appserver.
"$LINUX/tools/krv-sampledb/krv-sampledb" --products 400 --lines 6000 "$WORK/estoque.fdb" >/dev/null
start_appserver "$LINUX" "$WORK" "$WORK/estoque.fdb"
trap stop_appserver EXIT
multitier_both "$WORK" "${KALVO_WINE_PREFIX:-$WINDOWS/wine-prefix}"

expected=$(KRV_HKCU_FILE="$WORK/HKCU.reg" "$LINUX/tools/kalvo-stock/kalvo-stock" --db KRV --user SYSDBA --format table |
  grep '^Total ')
# Started from its own folder with nothing on the path, as the ERP is.
totals=$(cd "$erp" && KALVO_WINEPATH="" timeout 180 "$SCRIPTS/windows/wine-run" "$erp/krv-host.exe" --db KRV \
  --user SYSDBA --calculate --totals 2>"$WORK/host.err" | tr -d '\r' | grep '^Total ' || true)
if [ "$totals" != "$expected" ]; then
  echo "FAILED: krv-host.exe in the unpacked package did not show the Linux build's totals"
  diff <(echo "$expected") <(echo "$totals") || true
  cat "$WORK/host.err"
  exit 1
fi
echo "the unpacked package in \"$erp\": krv-host.exe shows the Linux build's totals ($(echo $totals))"

report="$WORK/report.xml"
KALVO_PACKAGE_DIR="$(winepath -w "$erp")" "$SCRIPTS/windows/wine-run" "$PROGRAM" --gtest_color=no \
  --gtest_output="xml:$(winepath -w "$report")" "${@:5}" || exit 1
grep -q '<testsuites tests="[1-9][0-9]*" failures="0" disabled="0" errors="0"' "$report" 2>/dev/null ||
  { echo "FAILED: $(basename "$PROGRAM") did not run to its end with every case passed"; exit 1; }
