# The Linux side of the Windows tests' scripts. Sourced.
#   need_linux LINUX_BUILD PROGRAM...  ends the script as skipped (77) when the Linux build lacks one of
#                                      the programs (paths inside the build) or isql-fb is missing
#   fresh_work WORK [FOLDER...]        empties WORK, makes the folders inside it and gives the run a
#                                      Firebird lock folder of its own (FIREBIRD_LOCK)
#   start_appserver LINUX_BUILD WORK DATABASE [ALIAS=DATABASE]...
#                                      the Linux krv-appserver on 127.0.0.1, serving DATABASE as the
#                                      alias KRV (and further ones under aliases of their own) to the
#                                      user SYSDBA with a password of this run; sets PORT, SERVER (its
#                                      process id) and KRV_PASSWORD
#   stop_appserver                     ends it by that id
#   multitier_both WORK WINE_PREFIX    points both builds at that server in multi-tier mode: the
#                                      Linux build through WORK/HKCU.reg (for KRV_HKCU_FILE), the
#                                      Windows build through Wine's registry of WINE_PREFIX (wine.sh
#                                      sourced); on exit the Wine value goes and the server stops
LINUX_SIDE_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

need_linux() {
  local linux=$1 program
  for program in "${@:2}"; do
    if [ ! -x "$linux/$program" ]; then
      echo "skipped: the Linux build has no $program (scripts/build)"
      exit 77
    fi
  done
  command -v isql-fb >/dev/null || { echo "skipped: no isql-fb (scripts/setup)"; exit 77; }
}

fresh_work() {
  local work=$1 folder
  rm -rf "$work"
  mkdir -p "$work/lock"
  for folder in "${@:2}"; do mkdir -p "$work/$folder"; done
  export FIREBIRD_LOCK="$work/lock"
}

start_appserver() {
  local linux=$1 work=$2 database=$3 further
  local databases=(--database "KRV=$database")
  for further in "${@:4}"; do databases+=(--database "$further"); done
  export KRV_PASSWORD="s3nha-$$"
  (umask 077 && echo "SYSDBA:$(printf '%s' "$KRV_PASSWORD" | "$linux/server/krv-appserver" --hash-password)" \
    >"$work/users")
  PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$linux/server/krv-appserver" --listen "127.0.0.1:$PORT" "${databases[@]}" --users "$work/users" \
    2>"$work/server.log" &
  SERVER=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && return 0
    kill -0 "$SERVER" 2>/dev/null || { echo "FAILED: krv-appserver ended at start-up"; cat "$work/server.log"; exit 1; }
    sleep 0.1
  done
  echo "FAILED: krv-appserver did not listen on 127.0.0.1:$PORT"
  exit 1
}

stop_appserver() {
  kill "$SERVER" 2>/dev/null || true
  wait "$SERVER" 2>/dev/null || true
}

multitier_both() {
  local work=$1 prefix=$2
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\n"WebServerActive"="1"\n"URLBase"="http://127.0.0.1:%s"\n' \
    "$PORT" >"$work/HKCU.reg"
  source "$LINUX_SIDE_HERE/../../scripts/windows/wine.sh"
  wine_prefix "$prefix"
  wine reg add 'HKCU\KRV\Config\General' /v WebServerActive /t REG_SZ /d 1 /f >/dev/null 2>&1
  wine reg add 'HKCU\KRV\Config\General' /v URLBase /t REG_SZ /d "http://127.0.0.1:$PORT" /f >/dev/null 2>&1
  # Wine's session ends before the next program starts on a display of its own.
  wineserver -w
  trap multitier_restore EXIT
}

multitier_restore() {
  wine reg delete 'HKCU\KRV\Config\General' /v WebServerActive /f >/dev/null 2>&1 || true
  wineserver -w || true
  stop_appserver
}
