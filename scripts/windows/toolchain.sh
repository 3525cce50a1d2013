# The i686 mingw-w64 toolchain in its posix-thread variant (std::thread, std::mutex), for every cross
# library and for Kalvo itself: one variant throughout. Debian's unsuffixed i686-w64-mingw32-* names
# point at the win32-thread variant by default, so a folder of wrappers under the cache puts the
# -posix compilers first on PATH without touching the system's alternatives. Sourced; needs CACHE.
MINGW_TRIPLE=i686-w64-mingw32
windows_toolchain() {
  local bin="$CACHE/toolchain/bin" tool
  mkdir -p "$bin"
  for tool in gcc g++ c++ cpp; do
    ln -sfn "/usr/bin/$MINGW_TRIPLE-$tool-posix" "$bin/$MINGW_TRIPLE-$tool"
  done
  ln -sfn "/usr/bin/$MINGW_TRIPLE-gcc-posix" "$bin/$MINGW_TRIPLE-cc"
  export PATH="$bin:$PATH"
  WINDOWS_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-i686.cmake"
  export MINGW_TRIPLE WINDOWS_TOOLCHAIN_FILE
}
