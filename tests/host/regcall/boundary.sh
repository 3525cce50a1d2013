#!/usr/bin/env bash
# The real entry points (exports, stubs, host strings, wide strings, FPU words, calls into the host)
# with a stand-in start-up, built for 32-bit Linux and for i686 Windows, and checked by a 32-bit host
# with a Pascal-style caller; the Windows build runs under Wine. Usage: boundary.sh OUT
set -euo pipefail
SRC="$(cd "$(dirname "$0")/../../.." && pwd)"
OUT="$1"
mkdir -p "$OUT"
HERE="$SRC/tests/host/regcall"
FLAGS=(-std=c++20 -O2 -I"$SRC")
MODULE_SOURCES=("$SRC/host/RegisterCallStubs.cpp" "$SRC/host/EntryPoints.cpp" "$SRC/host/Exports.cpp"
                "$SRC/host/HostString.cpp" "$HERE/StandInStartup.cpp" "$SRC"/platform/app/*.cpp)

g++ -m32 "${FLAGS[@]}" -fPIC -shared -fvisibility=hidden -Wl,--version-script="$HERE/Boundary.map" \
    -o "$OUT/libboundary.so" "${MODULE_SOURCES[@]}" -ldl
g++ -m32 "${FLAGS[@]}" -rdynamic -o "$OUT/boundary-host" "$HERE/BoundaryHost.cpp" "$HERE/PascalCaller.S" -ldl
echo "== boundary, Linux i386"
exports=$(nm -D --defined-only "$OUT/libboundary.so" | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ')
expected="CallProc Category CategoryIcon Description LastBoundaryRecord NewPosition SelectIcon SysAllocString SysFreeString "
if [ "$exports" != "$expected" ]; then
    echo "FAILED: exports of the 32-bit library: $exports"
    exit 1
fi
"$OUT/boundary-host" "$OUT/libboundary.so"

if command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    i686-w64-mingw32-g++ "${FLAGS[@]}" -shared -static-libgcc -static-libstdc++ -o "$OUT/boundary.dll" \
        "${MODULE_SOURCES[@]}" "$HERE/Boundary.def" -loleaut32
    i686-w64-mingw32-g++ "${FLAGS[@]}" -static -o "$OUT/boundary-host.exe" "$HERE/BoundaryHost.cpp" \
        "$HERE/PascalCaller.S" -loleaut32
    echo "== boundary, i686 Windows under Wine"
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$OUT/wineprefix"
    (cd "$OUT" && timeout 300 wine boundary-host.exe boundary.dll)
    wineserver -w || true
else
    echo "== boundary, i686 Windows: skipped (mingw-w64 or wine not installed)"
fi
