#!/usr/bin/env bash
# Scale-out of the application server, only on 127.0.0.1: one Firebird server, 1, 2 and 4
# krv-appserver instances (each on a port of its own) behind HAProxy with health checks on the
# login address, and the load client for each count. Then, with 4 instances, one is killed in the
# middle of a run: the balancer must take it out, the requests in flight must fail as failures
# (transport error, HTTP status or error page; never a packet that loads with the wrong rows), and
# a run right after must go on with no failure at all.
#   bench/server/scale.sh [BUILD_DIR]
#   KRV_SCALE_SECONDS (10) per run, KRV_SCALE_CLIENTS (32) load clients
# Bounded: every run has its length and every wait a deadline; everything started here is stopped
# by its process id on the way out.
set -euo pipefail
build="${1:-build}"
seconds="${KRV_SCALE_SECONDS:-10}"
clients="${KRV_SCALE_CLIENTS:-32}"
server_bin="$build/server/krv-appserver"
load_bin="$build/bench/server/krv-appserver-load"
fb_root_src=/usr/lib/x86_64-linux-gnu/firebird/3.0
for bin in "$server_bin" "$load_bin" /usr/sbin/firebird /usr/bin/isql-fb /usr/sbin/haproxy; do
  [ -x "$bin" ] || { echo "scale.sh: $bin is missing (scripts/setup, scripts/build)" >&2; exit 2; }
done

work="$(mktemp -d -t krv-scale-XXXXXX)"
pids=()         # still running: stopped on the way out
haproxy_pid=""
cleanup() {
  local pid
  [ -n "$haproxy_pid" ] && pids+=("$haproxy_pid")
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "${KRV_SCALE_KEEP:-0}" = 1 ]; then echo "scale.sh: left $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_port() { # port what
  for _ in $(seq 1 200); do accepts "$1" && return 0; sleep 0.1; done
  echo "scale.sh: $2 did not listen on port $1" >&2; exit 1
}

# 1. A Firebird server of its own: its own root, security database and lock folder.
password="scale-$RANDOM$RANDOM"
fb_port="$(free_port)"
root="$work/fbroot"
mkdir -p "$root/intl" "$work/lock"
for name in plugins UDF firebird.msg plugins.conf; do ln -s "$fb_root_src/$name" "$root/$name"; done
cp "$fb_root_src/intl/libfbintl.so" "$root/intl/"
cp "$(readlink -f "$fb_root_src/intl/fbintl.conf")" "$root/intl/fbintl.conf"
cat > "$root/firebird.conf" <<CONF
ServerMode = SuperClassic
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $fb_port
SecurityDatabase = $work/security.fdb
AuthServer = Srp
UserManager = Srp
CONF
export FIREBIRD="$root" FIREBIRD_LOCK="$work/lock"
printf "create database '%s' user 'SYSDBA';\ncreate user SYSDBA password '%s' using plugin Srp;\ncommit;\nexit;\n" \
  "$work/security.fdb" "$password" > "$work/security.sql"
isql-fb -q -b -i "$work/security.sql" > "$work/isql.log" 2>&1
"$load_bin" --create "$work/load.fdb" > /dev/null
/usr/sbin/firebird > "$work/firebird.log" 2>&1 &
pids+=($!)
wait_port "$fb_port" "the Firebird server"

# 2. Four application servers, each on its own port, all on the one Firebird server (which checks
#    the passwords). The balancer sends each request to the one with the fewest in progress.
app_pids=()
app_ports=()
for i in 1 2 3 4; do
  port="$(free_port)"
  "$server_bin" --listen "127.0.0.1:$port" --database "KRV=127.0.0.1/$fb_port:$work/load.fdb" --writable KRV \
    2> "$work/app$i.log" &
  pid=$!
  pids+=("$pid")
  app_pids+=("$pid")
  app_ports+=("$port")
done
for i in 0 1 2 3; do wait_port "${app_ports[$i]}" "krv-appserver $((i + 1))"; done

lb_port="$(free_port)"
haproxy_config() { # instance count
  cat <<CONF
global
    maxconn 1024
    stats socket $work/haproxy.sock mode 600 level admin
defaults
    mode http
    timeout connect 2s
    timeout client 90s
    timeout server 90s
    # A request whose connection to an instance fails goes to another; one the instance already
    # took and lost is answered 502: a failure the client sees as one.
    retries 2
    option redispatch
frontend kalvo
    bind 127.0.0.1:$lb_port
    default_backend appservers
backend appservers
    balance leastconn
    # The login with no database named: every live instance refuses it at once ("false"), and
    # the check costs no Firebird attachment.
    option httpchk
    http-check send meth POST uri /ikrvwebserver.dll/login ver HTTP/1.1 hdr Host 127.0.0.1 hdr Content-Type application/x-www-form-urlencoded body "db=&u=&p="
    http-check expect status 200
    default-server inter 500ms fall 2 rise 1
CONF
  local i
  for ((i = 0; i < $1; i++)); do echo "    server app$((i + 1)) 127.0.0.1:${app_ports[$i]} check"; done
}
forget() { # pid: reaped, no longer to be stopped
  local kept=() p
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  pids=("${kept[@]}")
}
start_haproxy() { # instance count
  if [ -n "$haproxy_pid" ]; then
    kill -TERM "$haproxy_pid"; wait "$haproxy_pid" 2>/dev/null || true
    haproxy_pid=""
  fi
  haproxy_config "$1" > "$work/haproxy.cfg"
  haproxy -db -f "$work/haproxy.cfg" > "$work/haproxy.log" 2>&1 &
  haproxy_pid=$!
  wait_port "$lb_port" "haproxy"
  # Every instance seen up by its health check before the load starts.
  for _ in $(seq 1 100); do
    [ "$(status_of UP | wc -l)" -ge "$1" ] && return 0
    sleep 0.1
  done
  echo "scale.sh: not every instance came up behind haproxy" >&2; cat "$work/haproxy.log" >&2; exit 1
}
status_of() { # state: the servers of the backend in that state
  python3 - "$work/haproxy.sock" "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(b"show stat\n")
data = b""
while chunk := s.recv(65536): data += chunk
for line in data.decode().splitlines():
    f = line.split(",")
    if len(f) > 17 and f[0] == "appservers" and f[1] not in ("BACKEND", "FRONTEND") and f[17].startswith(sys.argv[2]):
        print(f[1])
PY
}
run_load() { # seconds log
  KRV_PASSWORD="$password" "$load_bin" --port "$lb_port" --clients "$clients" --seconds "$1" > "$2" 2>&1 || true
}
figures() { # log: requests per second and overall p99
  python3 - "$1" <<'PY'
import re, sys
text = open(sys.argv[1], errors="replace").read()
rps = re.search(r"\(([0-9]+) per second\)", text)
p99 = re.search(r"all requests\s+[0-9]+\s+p50\s+\S+ ms\s+p95\s+\S+ ms\s+p99\s+(\S+) ms", text)
err = re.search(r"errors ([0-9]+)", text)
print(f"{rps.group(1) if rps else '?':>8} req/s   p99 {p99.group(1) if p99 else '?':>8} ms   errors {err.group(1) if err else '?'}")
PY
}

status=0
echo "krv-appserver behind haproxy, $clients clients, $seconds s per run, one Firebird server (127.0.0.1)"
for count in 1 2 4; do
  start_haproxy "$count"
  run_load "$seconds" "$work/load$count.log"
  echo "  $count instance(s): $(figures "$work/load$count.log")"
  if ! grep -q "errors 0" "$work/load$count.log"; then status=1; sed 's/^/    /' "$work/load$count.log"; fi
done

# 3. Four instances, the second one killed halfway through the run.
start_haproxy 4
run_load "$seconds" "$work/kill.log" &
load_pid=$!
pids+=("$load_pid")
sleep "$((seconds / 2))"
kill -KILL "${app_pids[1]}"
wait "${app_pids[1]}" 2>/dev/null || true
forget "${app_pids[1]}"
wait "$load_pid" || true
forget "$load_pid"
down=""
for _ in $(seq 1 50); do
  down="$(status_of DOWN)"
  [ -n "$down" ] && break
  sleep 0.1
done
echo "  4 instances, app2 killed at $((seconds / 2)) s: $(figures "$work/kill.log")"
grep -E "failures:" "$work/kill.log" | sed 's/^/    /' || true
if [ "$down" != "app2" ]; then echo "scale.sh: haproxy did not take app2 out (down: '${down}')" >&2; status=1; fi
echo "    haproxy took out: ${down:-nothing}"
if grep -qE "wrong rows [1-9]|other [1-9]" "$work/kill.log"; then
  echo "scale.sh: a request in flight ended in something other than a failure" >&2; status=1
fi
run_load "$(((seconds + 1) / 2))" "$work/after.log"
echo "  the 3 left, right after: $(figures "$work/after.log")"
if ! grep -q "errors 0" "$work/after.log"; then status=1; sed 's/^/    /' "$work/after.log"; fi
exit "$status"
