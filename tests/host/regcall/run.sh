#!/usr/bin/env bash
# Builds the register-convention stubs into 32-bit test modules and runs the test host against them:
# Linux i386 (g++ -m32) always, i686 Windows (mingw-w64) under Wine when both are installed.
set -euo pipefail
# Usage: run.sh [OUT]. Without OUT the builds and Wine's prefix (some 590 MB) go into a temporary
# folder that is removed at the end.
SRC="$(cd "$(dirname "$0")/../../.." && pwd)"
if [ -n "${1:-}" ]; then
    OUT="$1"
else
    OUT="$(mktemp -d)"
    # Wine's server may still hold the prefix open: stop it before the folder goes.
    trap 'WINEPREFIX="$OUT/wineprefix" wineserver -k 2>/dev/null || true; rm -rf "$OUT"' EXIT
fi
mkdir -p "$OUT"
HERE="$SRC/tests/host/regcall"
FLAGS=(-std=c++20 -O2 -fno-omit-frame-pointer -I"$SRC")

g++ -m32 "${FLAGS[@]}" -fPIC -shared -fvisibility=hidden -o "$OUT/libregcall.so" \
    "$SRC/host/RegisterCallStubs.cpp" "$HERE/RecordingEntryPoints.cpp"
g++ -m32 "${FLAGS[@]}" -o "$OUT/regcall-host" "$HERE/RegisterCallHost.cpp" "$HERE/PascalCaller.S" -ldl
echo "== Linux i386"
"$OUT/regcall-host" "$OUT/libregcall.so"

if command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    i686-w64-mingw32-g++ "${FLAGS[@]}" -shared -static-libgcc -static-libstdc++ -o "$OUT/regcall.dll" \
        "$SRC/host/RegisterCallStubs.cpp" "$HERE/RecordingEntryPoints.cpp" "$SRC/host/Kalvo.def"
    i686-w64-mingw32-g++ "${FLAGS[@]}" -static -o "$OUT/regcall-host.exe" "$HERE/RegisterCallHost.cpp" "$HERE/PascalCaller.S"
    echo "== i686 Windows under Wine"
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$OUT/wineprefix"
    # Windows hosts call the exports by their plain names; the .def file provides them.
    (cd "$OUT" && timeout 300 wine regcall-host.exe regcall.dll)
    wineserver -w || true
else
    echo "== i686 Windows: skipped (mingw-w64 or wine not installed)"
fi
