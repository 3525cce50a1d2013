# The Linux krv-appserver on 127.0.0.1 for the Windows tests, serving one database as the alias KRV (and
# any further ones under aliases of their own) to the user SYSDBA with a password of this run. Sourced;
# start_appserver LINUX_BUILD WORK DATABASE [ALIAS=DATABASE]... sets PORT, SERVER (its process id) and
# KRV_PASSWORD; stop_appserver ends it by that id.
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
