#!/usr/bin/env bash
# krv-host's window closed as a person closes it (its close button, Alt+F4: the window manager's
# WM_DELETE_WINDOW) with the screen open: the screen closes first, so the host hears ResetLibOpen and
# the grid's layout is in the registry. Run under xvfb-run.
# Usage: window_close.sh KRV_HOST CLOSE_WINDOW KRV_SAMPLEDB
set -euo pipefail
host=$1 close=$2 sampledb=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/kalvo-window-close.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lock"
export FIREBIRD_LOCK="$work/lock" KRV_HKCU_FILE="$work/HKCU.reg" QT_QPA_PLATFORM=xcb HOME="$work"
"$sampledb" --products 200 --lines 2000 "$work/estoque.fdb" >/dev/null
"$host" --db "$work/estoque.fdb" 2>"$work/host.err" &
pid=$!
sleep 2
if ! "$close" krv-host; then
  kill "$pid"; wait "$pid" || true
  echo "window_close: no krv-host window" >&2; exit 1
fi
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  kill -9 "$pid"; wait "$pid" || true
  echo "window_close: krv-host did not end" >&2; exit 1
fi
wait "$pid" || { cat "$work/host.err" >&2; echo "window_close: krv-host failed" >&2; exit 1; }
cat "$work/host.err"
grep -q "ResetLibOpen(1001)" "$work/host.err" || { echo "window_close: the screen did not report its close" >&2; exit 1; }
grep -q '"Larguras"="Codigo=' "$work/HKCU.reg" || { echo "window_close: no layout in the registry" >&2; exit 1; }
echo "window_close: ok"
