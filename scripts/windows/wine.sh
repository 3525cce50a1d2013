# A Wine prefix for the Windows build, made once and reused: 32-bit, no Mono or Gecko, the Liberation
# fonts installed and named for the Windows faces so Qt draws as on Linux. Sourced; wine_prefix DIR
# creates DIR when missing (under a lock: tests may start together) and exports what Wine programs need.
wine_environment() {
  # Wine takes only an absolute prefix.
  set -- "$(realpath -m "$1")"
  export WINEPREFIX="$1" WINEARCH=win32 WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
  # The ERP's users are Brazilian: dates, numbers and code page 1252 as on their machines. Wine takes
  # its locale from the C library's, compiled beside the prefix so the system's locales stay as they are.
  local locales="$1.locale"
  if [ ! -d "$locales/pt_BR.UTF-8" ]; then
    mkdir -p "$locales"
    localedef -i pt_BR -f UTF-8 "$locales/pt_BR.UTF-8" 2>/dev/null || true
  fi
  export LOCPATH="$locales"
  export LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
}

# The prefix's registry beyond its first settings. The Liberation files under their font names in the
# list of installed fonts, as a Windows installation lists its own: Qt's FreeType font engine, which the
# module uses on Windows, finds a face's file only there (GDI alone would find them in the Fonts folder).
wine_kalvo_settings() {
  local file name
  echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]'
  for file in /usr/share/fonts/truetype/liberation/Liberation*.ttf; do
    name=$(basename "$file" .ttf)
    # LiberationSansNarrow-BoldItalic: "Liberation Sans Narrow Bold Italic"
    name=$(sed -e 's/-Regular$//' -e 's/-/ /' -e 's/BoldItalic/Bold Italic/' -e 's/Liberation\(Sans\|Serif\|Mono\)/Liberation \1/' \
      -e 's/Sans\(Narrow\)/Sans \1/' <<<"$name")
    echo "\"$name (TrueType)\"=\"$(basename "$file")\""
  done
  echo
  # The tests' X server runs no window manager, and Wine waits 2 s for one at every top-level window it
  # hides (a box or the preview closed, the host's window destroyed): the close tests' program has
  # Wine place its windows itself.
  echo '[HKEY_CURRENT_USER\Software\Wine\AppDefaults\test_windows.exe\X11 Driver]'
  echo '"Managed"="N"'
  echo
}

wine_prefix() {
  local prefix
  prefix=$(realpath -m "$1")
  wine_environment "$prefix"
  if [ -f "$prefix/.kalvo-ready" ] && [ ! -f "$prefix/.kalvo-settings-2" ]; then
    # A prefix made before the font list and the test program's window placement: added once, under the
    # same lock.
    (
      flock 8
      [ -f "$prefix/.kalvo-settings-2" ] && exit 0
      { echo 'REGEDIT4'; echo; wine_kalvo_settings; } >"$prefix/kalvo-settings-2.reg"
      wine regedit "$prefix/kalvo-settings-2.reg" >/dev/null 2>&1 || exit 1
      wineserver -w
      touch "$prefix/.kalvo-settings-2"
    ) 8>"$prefix.lock" || return 1
  fi
  [ -f "$prefix/.kalvo-ready" ] && return 0
  mkdir -p "$(dirname "$prefix")"
  (
    flock 8
    [ -f "$prefix/.kalvo-ready" ] && exit 0
    rm -rf "$prefix"
    wineboot --init >/dev/null 2>&1 || exit 1
    wineserver -w
    local fonts="$prefix/drive_c/windows/Fonts" face
    mkdir -p "$fonts"
    cp /usr/share/fonts/truetype/liberation/Liberation*.ttf "$fonts/"
    local reg="$prefix/kalvo-fonts.reg"
    {
      echo 'REGEDIT4'
      echo
      echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]'
      for face in "MS Shell Dlg" "MS Shell Dlg 2" "MS Sans Serif" "Tahoma" "Arial" "Segoe UI" "Verdana" \
        "Microsoft Sans Serif"; do
        echo "\"$face\"=\"Liberation Sans\""
      done
      echo '"Times New Roman"="Liberation Serif"'
      echo '"Courier New"="Liberation Mono"'
      echo
      echo '[HKEY_CURRENT_USER\Control Panel\International]'
      echo '"Locale"="00000416"'
      echo '"sDecimal"=","'
      echo '"sThousand"="."'
      echo '"sShortDate"="dd/MM/yyyy"'
      echo
      wine_kalvo_settings
    } >"$reg"
    wine regedit "$reg" >/dev/null 2>&1 || exit 1
    wineserver -w
    touch "$prefix/.kalvo-settings-2" "$prefix/.kalvo-ready"
  ) 8>"$prefix.lock"
}
