#!/usr/bin/env bash
# scripts/demo as a person runs it on a machine without a display: the screen under Xvfb, then the
# totals in the terminal, which must be Brazilian (9.116.382,28) whatever locales the system has.
# Usage: demo_numbers.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kalvo-demo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The person's own session: English, no display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LOCPATH LANG=C LC_ALL= HOME="$work/home" \
  KALVO_DEMO_DIR="$work/demo" KALVO_BUILD_DIR="$build" KALVO_DEMO_SKIP_BUILD=1 "$here/scripts/demo" 2>&1) || {
  echo "$out"; echo "demo_numbers: scripts/demo falhou" >&2; exit 1; }
echo "$out"
totals=$(printf '%s\n' "$out" | tail -n 4)
for caption in "Total Normal" "Total 30.000" "Total 40.000" "Total Geral"; do
  line=$(printf '%s\n' "$totals" | grep -F "$caption" || true)
  if ! printf '%s\n' "$line" | grep -Eq '(^|[^0-9.,])[0-9]{1,3}(\.[0-9]{3})*,[0-9]{2}$'; then
    echo "demo_numbers: \"$caption\" sem número brasileiro: $line" >&2
    exit 1
  fi
done
[ -s "$work/demo/estoque.png" ] || { echo "demo_numbers: sem imagem da tela" >&2; exit 1; }
echo "demo_numbers: ok"
