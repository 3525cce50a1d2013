# A private Firebird 3 server on 127.0.0.1 for the module's direct mode under Wine: Debian's Linux
# server (firebird3.0-server) in a root folder of its own, with its own security database, a free
# port, Srp logins and wire encryption on; nothing of the machine's own Firebird set-up changes.
# Sourced.
#   start_firebird_server ROOT    starts it; sets FIREBIRD_PORT, FIREBIRD_SERVER (its process id) and
#                                 KRV_PASSWORD (SYSDBA's password, made for this run)
#   stop_firebird_server          ends it by that id
#   firebird_name PATH            the connection string of a database file of that server
FIREBIRD_SYSTEM_ROOT=/usr/lib/x86_64-linux-gnu/firebird/3.0

start_firebird_server() {
  local root
  root=$(realpath -m "$1")
  [ -x /usr/sbin/firebird ] || { echo "no Firebird server (/usr/sbin/firebird; scripts/setup)" >&2; return 1; }
  rm -rf "$root"
  mkdir -p "$root/lock" "$root/intl"
  local name
  for name in plugins UDF firebird.msg plugins.conf; do ln -s "$FIREBIRD_SYSTEM_ROOT/$name" "$root/$name"; done
  # The character set library reads its configuration from beside itself: both are real copies.
  cp "$FIREBIRD_SYSTEM_ROOT/intl/libfbintl.so" "$root/intl/"
  cp "$(realpath "$FIREBIRD_SYSTEM_ROOT/intl/fbintl.conf")" "$root/intl/"
  FIREBIRD_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$root/firebird.conf" <<EOF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $FIREBIRD_PORT
SecurityDatabase = $root/security3.fdb
AuthServer = Srp
UserManager = Srp
WireCrypt = Enabled
UdfAccess = None
EOF
  KRV_PASSWORD="fb-$(head -c 12 /dev/urandom | base64 | tr -d '/+=')"
  export KRV_PASSWORD
  # The security database, made by the embedded engine under the server's own configuration. The
  # password goes through a file only this user reads, never a command line.
  (umask 077 && printf "create database '%s' user 'SYSDBA';\ncreate user SYSDBA password '%s' using plugin Srp;\ncommit;\nexit;\n" \
    "$root/security3.fdb" "$KRV_PASSWORD" >"$root/security.sql")
  FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" isql-fb -q -b -i "$root/security.sql" >"$root/server.log" 2>&1 ||
    { echo "making the server's security database failed:" >&2; cat "$root/server.log" >&2; return 1; }
  rm -f "$root/security.sql"
  FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" /usr/sbin/firebird >>"$root/server.log" 2>&1 </dev/null &
  FIREBIRD_SERVER=$!
  local _
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$FIREBIRD_PORT") 2>/dev/null && return 0
    kill -0 "$FIREBIRD_SERVER" 2>/dev/null || { echo "the Firebird server ended at start-up:" >&2; cat "$root/server.log" >&2; return 1; }
    sleep 0.1
  done
  echo "the Firebird server did not listen on 127.0.0.1:$FIREBIRD_PORT" >&2
  return 1
}

stop_firebird_server() {
  [ -n "${FIREBIRD_SERVER:-}" ] || return 0
  kill "$FIREBIRD_SERVER" 2>/dev/null || true
  local _
  for _ in $(seq 100); do kill -0 "$FIREBIRD_SERVER" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$FIREBIRD_SERVER" 2>/dev/null || true
  wait "$FIREBIRD_SERVER" 2>/dev/null || true
  FIREBIRD_SERVER=""
}

firebird_name() { echo "127.0.0.1/$FIREBIRD_PORT:$1"; }
