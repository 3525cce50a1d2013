# Cross libraries for the 32-bit Windows build, built once from Debian's own source packages into a
# cache that outlives the build tree. Sourced by scripts/build-windows; needs CACHE, JOBS and the
# toolchain wrappers (scripts/windows/toolchain.sh) on PATH.
#
# Each library lives in "$CACHE/<name>-<Debian source version>", marked complete by a ".done" file, so
# a new Debian upload builds afresh and an interrupted build is redone rather than half-used.
# Adding a library is one line: `cross_library NAME SOURCE-PACKAGE BUILDER [builder arguments]`, where
# BUILDER is build_cmake_library, build_autotools_library or a function of its own taking
# (source folder, prefix, arguments...).

APT_DIR="$CACHE/apt"
SOURCES_DIR="$CACHE/sources"

# The archive and suite the machine's own apt sources name, as one deb-src line of a private
# sources list: nothing under /etc/apt changes.
private_sources_list() {
  local codename uri="" keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: the first whose Suites name the release itself.
    uri=$(awk -v c="$codename" '
      /^$/ { if (s && u) { print u; exit } s = 0; u = "" }
      /^URIs:/ { u = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == c) s = 1 }
      END { if (s && u) print u }' "$f" | head -n 1)
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk -v c="$codename" '$1 == "deb" { n = 2; if ($2 ~ /^\[/) while ($n !~ /\]$/) n++; if ($2 ~ /^\[/) n++;
      if ($(n + 1) == c) { print $n; exit } }' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "build-windows: no apt source for $codename found under /etc/apt" >&2; return 1; }
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  echo "deb-src [signed-by=$keyring] $uri $codename main" > "$APT_DIR/sources.list"
}

# private_apt apt-get|apt-cache ARGS...
private_apt() {
  local tool=$1
  shift
  "$tool" -q -o Dir::Etc::SourceList="$APT_DIR/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
    -o APT::Sandbox::User=root "$@"
}

# The source index is fetched once per build-windows run, and only when some library is missing.
APT_UPDATED=""
apt_update_once() {
  [ -n "$APT_UPDATED" ] && return 0
  private_sources_list
  private_apt apt-get update >"$APT_DIR/update.log" 2>&1 || { tail -n 5 "$APT_DIR/update.log" >&2; return 1; }
  APT_UPDATED=1
}

# Version of a source package in the private index ("" when unknown).
source_version() {
  private_apt apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -V | tail -n 1
}

# Unpacks source package $1 under $SOURCES_DIR; prints its folder.
fetch_source() {
  local pkg=$1 version=$2 dir="$SOURCES_DIR/$1-$2"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$SOURCES_DIR/dl-$pkg"
    mkdir -p "$SOURCES_DIR/dl-$pkg"
    (cd "$SOURCES_DIR/dl-$pkg" && private_apt apt-get source --download-only "$pkg=$version" >/dev/null)
    local dsc
    dsc=$(ls "$SOURCES_DIR/dl-$pkg"/*.dsc | head -n 1)
    dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
    touch "$dir/.unpacked"
    rm -rf "$SOURCES_DIR/dl-$pkg"
  fi
  echo "$dir"
}

# cross_library NAME SOURCE-PACKAGE BUILDER [ARGS...]: sets CROSS_PREFIX_<NAME> to the installed prefix.
# The version comes from the cache when one build is there, so a cached machine needs no network.
cross_library() {
  local name=$1 pkg=$2 builder=$3
  shift 3
  local prefix="" found
  found=$(ls -d "$CACHE/$name"-*/.done 2>/dev/null | sort -V | tail -n 1 || true)
  if [ -n "$found" ] && [ -z "${KALVO_WINDOWS_REFRESH:-}" ]; then
    prefix=$(dirname "$found")
  else
    apt_update_once
    local version
    version=$(source_version "$pkg")
    [ -n "$version" ] || { echo "build-windows: source package $pkg not found" >&2; return 1; }
    prefix="$CACHE/$name-$version"
    if [ ! -f "$prefix/.done" ]; then
      local src started=$(date +%s)
      echo "build-windows: building $name $version (source package $pkg) into $prefix"
      src=$(fetch_source "$pkg" "$version")
      rm -rf "$prefix" "$CACHE/build-$name"
      mkdir -p "$CACHE/build-$name"
      # libtool's path conversion for a mingw host runs winepath, and so Wine, which would make a
      # ~/.wine of some 590 MB: the build folder holds the prefix and takes it along when it goes.
      local wine_prefix="$CACHE/build-$name/wine-prefix"
      if ! (export WINEPREFIX="$wine_prefix" WINEDEBUG=-all; "$builder" "$src" "$prefix" "$@") \
        >"$CACHE/build-$name.log" 2>&1; then
        tail -n 30 "$CACHE/build-$name.log" >&2
        echo "build-windows: building $name failed; the whole log is $CACHE/build-$name.log" >&2
        return 1
      fi
      WINEPREFIX="$wine_prefix" wineserver -k 2>/dev/null || true
      rm -rf "$CACHE/build-$name"
      touch "$prefix/.done"
      echo "build-windows: $name built in $(($(date +%s) - started)) s"
    fi
  fi
  printf -v "CROSS_PREFIX_${name//-/_}" '%s' "$prefix"
  export "CROSS_PREFIX_${name//-/_}"
}

# ---- builders: (source folder, prefix, extra arguments); the build folder is $CACHE/build-<name> ----

# A CMake project: the cross toolchain file does the rest.
build_cmake_library() {
  local src=$1 prefix=$2
  shift 2
  local build="$CACHE/build-$(basename "$prefix" | sed 's/-[0-9].*//')"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN_FILE" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# An autotools project configured for the i686 mingw host.
build_autotools_library() {
  local src=$1 prefix=$2
  shift 2
  local build="$CACHE/build-$(basename "$prefix" | sed 's/-[0-9].*//')"
  (cd "$build" && "$src/configure" --host="$MINGW_TRIPLE" --prefix="$prefix" "$@" && make -j "$JOBS" &&
    make install)
}

# qtbase: widgets, print support, the windows platform plugin. Debian's tarball lacks wintab.h, so no
# tablet events (and testlib, which needs them); SQL, OpenGL and D-Bus are not used by the module.
build_qtbase() {
  local src=$1 prefix=$2
  local build="$CACHE/build-qtbase"
  (cd "$build" && "$src/configure" -prefix "$prefix" -opensource -confirm-license \
    -xplatform win32-g++ -device-option CROSS_COMPILE="$MINGW_TRIPLE-" -release -shared \
    -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-feature-tabletevent \
    -no-feature-testlib -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -no-feature-sql &&
    make -j "$JOBS" && make install)
}

# libcurl with TLS through Schannel (the system's certificate store), nothing else optional.
build_curl() {
  build_autotools_library "$1" "$2" --with-schannel --without-libpsl --without-brotli --without-zstd \
    --without-libidn2 --without-nghttp2 --disable-ldap --enable-shared --disable-static --disable-manual
}

# pugixml, shared libraries off: linked into Kalvo.dll.
build_pugixml() {
  build_cmake_library "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF
}

# libxlsxwriter (the ABC curve's workbook and its chart), static, over the mingw zlib; its own minizip.
build_xlsxwriter() {
  build_cmake_library "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
}

# GoogleTest for the Windows test programs, static.
build_googletest() {
  build_cmake_library "$1" "$2" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
}

# The Windows Firebird client, for the direct-mode tests under Wine only (users have Firebird's own):
# scripts/windows/fbclient/build.sh with libtommath's source beside firebird3.0's.
build_fbclient() {
  local src=$1 prefix=$2 tommath
  tommath=$(fetch_source libtommath "$(source_version libtommath)")
  "$ROOT/scripts/windows/fbclient/build.sh" "$src" "$tommath" "$prefix" "$CACHE/build-fbclient" "$JOBS"
}
