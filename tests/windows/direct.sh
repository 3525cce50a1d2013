#!/usr/bin/env bash
# Direct mode of the Windows build under Wine, against a private Linux Firebird 3 server on 127.0.0.1
# (scripts/windows/firebird-server.sh) through the Windows Firebird client that scripts/build-windows
# builds for the tests. Each Windows program gets the client alone in a folder of its own on its path,
# before dist/, as a machine with Firebird's client installed has it:
# - kalvo-stock.exe's CSV is the Linux kalvo-stock's byte for byte, with the client as fbclient.dll
#   and as gds32.dll;
# - krv-host.exe, loading Kalvo.dll as the ERP does, shows after "Calcular" the Linux build's totals;
# - a wrong password, a missing database, a server that is down and a missing client give, on both
#   programs, the Linux build's texts (kalvo-stock's line, the screen's box through krv-host) and status;
# - Esc while the server runs the query cancels it there (test_windows_direct).
#   direct.sh LINUX_BUILD WINDOWS_BUILD WORK TEST_PROGRAM FBCLIENT_DIR
set -euo pipefail
LINUX=$1 WINDOWS=$2 WORK=$3 PROGRAM=$4 FBCLIENT=${5:-}
HERE="$(cd "$(dirname "$0")" && pwd)"
SCRIPTS="$HERE/../../scripts/windows"
source "$HERE/linux_side.sh"
need_linux "$LINUX" tools/krv-sampledb/krv-sampledb tools/kalvo-stock/kalvo-stock tools/krv-host/krv-host
if [ ! -f "$FBCLIENT/fbclient.dll" ]; then
  echo "skipped: no Windows Firebird client (scripts/build-windows builds it for the tests; its log is" \
    "build-fbclient.log in the cross-library cache)"
  exit 77
fi
[ -x /usr/sbin/firebird ] || { echo "skipped: no Firebird server (/usr/sbin/firebird; scripts/setup)"; exit 77; }
fresh_work "$WORK" fbclient gds32 no-client

# The sample, with names whose accents the client converts, sold today.
"$LINUX/tools/krv-sampledb/krv-sampledb" --products 400 --lines 6000 "$WORK/estoque.fdb" >/dev/null
{
  echo "INSERT INTO PEDIDOS_MESTRE VALUES (9000001, CURRENT_DATE);"
  code=9001
  for name in 'Água mineral' 'Éter' 'Iluminação' 'Irmãos Ça'; do
    echo "INSERT INTO PRODUTOS VALUES ($code, '$name', 'Acentos', 'Fábrica', 'AZL', 2.5, 3);"
    echo "INSERT INTO PEDIDOS_PRODUTOS VALUES ($code, 9000001, 1, 1, 1);"
    code=$((code + 1))
  done
  echo "COMMIT;"
} >"$WORK/names.sql"
isql-fb -q -user SYSDBA -ch UTF8 -i "$WORK/names.sql" "$WORK/estoque.fdb" >"$WORK/isql.log" 2>&1 ||
  { echo "FAILED: the accented names did not go in"; cat "$WORK/isql.log"; exit 1; }
# A copy whose PEDIDOS_MESTRE is a view over a procedure that counts to ESPERA_LIGADA million first:
# test_windows_direct sets how long the server works on a statement.
cp "$WORK/estoque.fdb" "$WORK/espera.fdb"
cat >"$WORK/espera.sql" <<'SQL'
CREATE SEQUENCE ESPERA_LIGADA;
SET TERM ^ ;
CREATE PROCEDURE ESPERA RETURNS (PRONTO INTEGER) AS
DECLARE I BIGINT = 0;
DECLARE N BIGINT;
BEGIN
  N = GEN_ID(ESPERA_LIGADA, 0) * 1000000;
  WHILE (I < N) DO I = I + 1;
  PRONTO = 1;
  SUSPEND;
END^
SET TERM ; ^
CREATE TABLE PEDIDOS_MESTRE_DADOS (PEDIDO INTEGER NOT NULL, DATA DATE);
INSERT INTO PEDIDOS_MESTRE_DADOS SELECT PEDIDO, DATA FROM PEDIDOS_MESTRE;
COMMIT;
DROP TABLE PEDIDOS_MESTRE;
CREATE VIEW PEDIDOS_MESTRE (PEDIDO, DATA) AS
  SELECT M.PEDIDO, M.DATA FROM PEDIDOS_MESTRE_DADOS M CROSS JOIN ESPERA E WHERE E.PRONTO = 1;
COMMIT;
SQL
isql-fb -q -user SYSDBA -i "$WORK/espera.sql" "$WORK/espera.fdb" >"$WORK/isql.log" 2>&1 ||
  { echo "FAILED: the waiting view did not go in"; cat "$WORK/isql.log"; exit 1; }

source "$SCRIPTS/firebird-server.sh"
start_firebird_server "$WORK/server" || { echo "FAILED: the Firebird server did not start"; exit 1; }
trap stop_firebird_server EXIT
DB=$(firebird_name "$WORK/estoque.fdb")
CLOSED_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

cp "$FBCLIENT/fbclient.dll" "$WORK/fbclient/fbclient.dll"
cp "$FBCLIENT/fbclient.dll" "$WORK/gds32/gds32.dll"
# From here on both builds run under pt_BR (wine.sh sets the locale the prefix was made with).
source "$SCRIPTS/wine.sh"
wine_prefix "${KALVO_WINE_PREFIX:-$WINDOWS/wine-prefix}"
# Direct mode: no multi-tier switch left in the prefix's registry. The Linux build reads its own file.
wine reg delete 'HKCU\KRV\Config\General' /v WebServerActive /f >/dev/null 2>&1 || true
wineserver -w
: >"$WORK/HKCU.reg"
DIST=$(winepath -w "$WINDOWS/dist")

linux() { KRV_HKCU_FILE="$WORK/HKCU.reg" QT_QPA_PLATFORM=offscreen "$@"; }
# windows CLIENT_FOLDER PROGRAM ARGS...: the program with that folder (fbclient, gds32 or no-client)
# before dist/ on its path; one that waits on something nobody answers fails the run rather than hang.
windows() {
  local folder=$1
  shift
  KALVO_WINEPATH="$(winepath -w "$WORK/$folder");$DIST" timeout 180 "$SCRIPTS/wine-run" "$@"
}

# 1. The rows and totals of kalvo-stock.exe, through the client under each of its names.
linux "$LINUX/tools/kalvo-stock/kalvo-stock" --db "$DB" --user SYSDBA --format csv -o "$WORK/linux.csv"
grep -q 'Iluminação' "$WORK/linux.csv" || { echo "FAILED: the Linux CSV lacks the accented names"; exit 1; }
for folder in fbclient gds32; do
  windows "$folder" "$WINDOWS/dist/kalvo-stock.exe" --db "$DB" --user SYSDBA --format csv \
    -o "$(winepath -w "$WORK/$folder.csv")" 2>"$WORK/$folder.err" || { cat "$WORK/$folder.err"; exit 1; }
  if ! cmp -s "$WORK/linux.csv" "$WORK/$folder.csv"; then
    echo "FAILED: kalvo-stock.exe's CSV through $folder.dll differs from the Linux build's"
    diff <(tr -d '\r' <"$WORK/linux.csv") <(tr -d '\r' <"$WORK/$folder.csv") | head -n 20
    exit 1
  fi
done
echo "kalvo-stock.exe: the Linux build's $(grep -c . "$WORK/linux.csv") CSV lines through fbclient.dll and gds32.dll"

# 2. The screen through Kalvo.dll in krv-host.exe: "Calcular" and its four totals.
expected=$(linux "$LINUX/tools/kalvo-stock/kalvo-stock" --db "$DB" --user SYSDBA --format table | grep '^Total ')
totals=$(windows fbclient "$WINDOWS/dist/krv-host.exe" --db "$DB" --user SYSDBA --calculate --totals \
  2>"$WORK/host.err" | tr -d '\r' | grep '^Total ' || true)
if [ "$totals" != "$expected" ]; then
  echo "FAILED: krv-host.exe's totals are not the Linux build's"
  diff <(echo "$expected") <(echo "$totals") || true
  cat "$WORK/host.err"
  exit 1
fi
echo "krv-host.exe: the Linux build's four totals ($(echo $totals | tr '\n' ' '))"

# 3. What goes wrong, said as the Linux build says it: kalvo-stock's line and status, the screen's
#    boxes through krv-host. Without a client, the Linux build runs with its library hidden behind an
#    empty file in a mount namespace of its own, and its text names the Linux library where the Windows
#    one names fbclient.dll and gds32.dll.
LINUX_CLIENT=$(realpath /usr/lib/x86_64-linux-gnu/libfbclient.so.2)
NAMESPACE=()
for way in "unshare -m --propagation private" "unshare -rm --propagation private"; do
  read -r -a try <<<"$way"
  if "${try[@]}" bash -c 'mount --bind /dev/null "$0"' "$LINUX_CLIENT" 2>/dev/null; then
    NAMESPACE=("${try[@]}")
    break
  fi
done
hidden_client() { "${NAMESPACE[@]}" bash -c 'mount --bind /dev/null "$0" && exec "$@"' "$LINUX_CLIENT" "$@"; }
failing() { # NAME CLIENT_FOLDER DATABASE PASSWORD
  local name=$1 folder=$2 database=$3 password=$4 status hide=()
  [ "$folder" = no-client ] && hide=(hidden_client)
  status=0
  KRV_PASSWORD=$password linux "${hide[@]}" "$LINUX/tools/kalvo-stock/kalvo-stock" --db "$database" --user SYSDBA \
    --format csv -o "$WORK/$name.csv" 2>"$WORK/$name-linux.err" || status=$?
  echo "status $status" >>"$WORK/$name-linux.err"
  status=0
  KRV_PASSWORD=$password windows "$folder" "$WINDOWS/dist/kalvo-stock.exe" --db "$database" --user SYSDBA \
    --format csv -o "$(winepath -w "$WORK/$name.csv")" 2>"$WORK/$name-windows.raw" || status=$?
  { tr -d '\r' <"$WORK/$name-windows.raw"; echo "status $status"; } >"$WORK/$name-windows.err"
  # What the screen said, from its first box on; the hosts' own notes of the module's open and close
  # are not the screen's.
  local notes='^krv-host: (SetLibOpen|ResetLibOpen)\(|propagateSizeHints'
  KRV_PASSWORD=$password linux "${hide[@]}" "$LINUX/tools/krv-host/krv-host" --db "$database" --user SYSDBA \
    --calculate --totals 2>&1 | sed -n '/^krv-host: caixa/,$p' | grep -Ev "$notes" >"$WORK/$name-linux.box" || true
  KRV_PASSWORD=$password windows "$folder" "$WINDOWS/dist/krv-host.exe" --db "$database" --user SYSDBA --calculate \
    --totals 2>&1 | tr -d '\r' | sed -n '/^krv-host: caixa/,$p' | grep -Ev "$notes" >"$WORK/$name-windows.box" || true
  sed -i 's/(libfbclient\.so\.2)/(fbclient.dll ou gds32.dll)/' "$WORK/$name-linux.err" "$WORK/$name-linux.box"
  grep -q . "$WORK/$name-linux.box" || { echo "FAILED: the Linux krv-host showed no box ($name)"; exit 1; }
  local what
  for what in err box; do
    if ! cmp -s "$WORK/$name-linux.$what" "$WORK/$name-windows.$what"; then
      echo "FAILED: $name: the Windows build's text differs from the Linux build's"
      diff "$WORK/$name-linux.$what" "$WORK/$name-windows.$what" | head -n 20
      exit 1
    fi
  done
  echo "$name: $(head -n 1 "$WORK/$name-windows.err")"
}
failing senha-errada fbclient "$DB" "not-$KRV_PASSWORD"
failing banco-inexistente fbclient "$(firebird_name "$WORK/nao-existe.fdb")" "$KRV_PASSWORD"
failing servidor-parado fbclient "127.0.0.1/$CLOSED_PORT:$WORK/estoque.fdb" "$KRV_PASSWORD"
if [ ${#NAMESPACE[@]} -gt 0 ]; then
  failing sem-cliente no-client "$DB" "$KRV_PASSWORD"
else
  echo "sem-cliente: not compared: no mount namespace here to hide the Linux build's client (unshare)"
fi

# 4. Esc while the server runs the query, through Kalvo.dll as the ERP loads it. A program that crashes
#    under Wine may still end with status 0: its report says whether every case ran.
report="$WORK/report.xml"
KALVO_DIRECT_GATE_DB="$(firebird_name "$WORK/espera.fdb")" windows fbclient "$PROGRAM" --gtest_color=no \
  --gtest_output="xml:$(winepath -w "$report")" "${@:6}" || exit 1
grep -q '<testsuites tests="[1-9][0-9]*" failures="0" disabled="0" errors="0"' "$report" 2>/dev/null ||
  { echo "FAILED: $(basename "$PROGRAM") did not run to its end with every case passed"; exit 1; }
