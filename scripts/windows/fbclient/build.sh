#!/usr/bin/env bash
# Cross-builds the Windows Firebird 3 client (fbclient.dll, i686) from Debian's firebird3.0 source
# package with mingw-w64, for the Windows tests under Wine: users have Firebird's own client, so it is
# never part of dist/. Run by scripts/windows/cross-libs.sh (build_fbclient) with the unpacked
# sources; everything is written under WORK and PREFIX.
#   build.sh FIREBIRD_SOURCE LIBTOMMATH_SOURCE PREFIX WORK JOBS
# PREFIX gets bin/fbclient.dll (Firebird's message texts are compiled into it) and share/doc/ (the
# source's copyright file).
# Needs the native g++ and make, patch, libicu-dev (its headers only), and Debian's gpre and isql-fb
# with the embedded engine (firebird3.0-utils, firebird3.0-server-core) for the generated sources.
# The cache keeps a build per Debian source version: after a change here, remove the cache's
# fbclient-* folder so that the next scripts/build-windows builds it again.
set -euo pipefail
FB_SOURCE=$1 TOM_SOURCE=$2 PREFIX=$3 WORK=$4 JOBS=$5
HERE="$(cd "$(dirname "$0")" && pwd)"
CXX=i686-w64-mingw32-g++-posix

rm -rf "$WORK"
mkdir -p "$WORK"/{gen,inc,lock,dll}
# The embedded engine that isql-fb and gpre use below keeps its lock files here, not in the system's.
unset FIREBIRD
export FIREBIRD_LOCK="$WORK/lock" HOME="$WORK"

# The sources are patched, so the build works on copies: the unpacked cache stays as Debian has it.
FB="$WORK/firebird" TOM="$WORK/libtommath"
cp -a "$FB_SOURCE" "$FB"
cp -a "$TOM_SOURCE" "$TOM"
cp "$FB/src/include/gen/autoconfig_msvc.h" "$FB/src/include/gen/autoconfig.h"
for patch in "$HERE"/patches/*.patch; do patch -s -d "$FB" -p1 <"$patch"; done

# Generated sources, made with native tools from the same tree: cloop writes the C++ interfaces,
# btyacc the parser's token numbers (keywords.cpp needs them), gpre the y-valve's two embedded-SQL
# files, preprocessed against an empty database.
make -C "$FB/extern/btyacc" -j "$JOBS" -s
make -C "$FB/extern/cloop" TARGET=release WITH_FPC=0 BUILD_DIR="$WORK/gen/cloop" OUT_DIR="$WORK/gen/cloop/out" \
  -j "$JOBS" -s
"$WORK/gen/cloop/out/release/bin/cloop" "$FB/src/include/firebird/FirebirdInterface.idl" c++ \
  "$FB/src/include/firebird/IdlFbInterfaces.h" IDL_FB_INTERFACES_H Firebird I
(
  cd "$WORK/gen"
  sed -n '/%type .*/p' <"$FB/src/dsql/parse.y" >types.y
  sed 's/%type .*//' <"$FB/src/dsql/parse.y" >y.y
  "$FB/extern/btyacc/btyacc" -l -d -S "$FB/src/dsql/btyacc_fb.ske" y.y >btyacc.log 2>&1
  cp y_tab.h "$FB/src/include/gen/parse.h"
  echo "create database '$WORK/gen/yachts.lnk'; quit;" >empty.sql
  isql-fb -q -i empty.sql
  for epp in array blob; do gpre -m -z -n "$FB/src/yvalve/$epp.epp" "$WORK/gen/$epp.cpp"; done
)

# libtommath: SRP's big integers, linked in statically.
make -C "$TOM" -j "$JOBS" -s CC=i686-w64-mingw32-gcc-posix AR=i686-w64-mingw32-ar RANLIB=i686-w64-mingw32-ranlib \
  libtommath.a

# Include shim: the ICU headers (no ICU library is linked) and the mixed-case Windows header names the
# sources use, which mingw-w64 ships in lower case.
ln -sfn /usr/include/unicode "$WORK/inc/unicode"
for header in Windows.h WinSock2.h Winsock2.h Ws2tcpip.h Wspiapi.h Security.h; do
  ln -sf "/usr/share/mingw-w64/include/${header,,}" "$WORK/inc/$header"
done

make -C "$WORK/dll" -f "$HERE/fbclient.mk" -j "$JOBS" CXX="$CXX" FB="$FB" GEN="$WORK/gen" TOM="$TOM" SHIM="$WORK/inc"

mkdir -p "$PREFIX/bin" "$PREFIX/share/doc/firebird3.0"
cp "$WORK/dll/fbclient.dll" "$PREFIX/bin/"
cp "$FB/debian/copyright" "$PREFIX/share/doc/firebird3.0/copyright"
rm -rf "$WORK"
