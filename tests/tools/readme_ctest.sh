#!/usr/bin/env bash
# The README's ctest commands work as written from the source folder: each names its build folder
# (--test-dir or --preset), the listing one lists the tests, and none leaves a Testing/ folder in
# the source folder (ctest writes one into whatever folder it runs in without them).
#   tests/tools/readme_ctest.sh BUILD_DIR
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
cd "$src"
fail() { echo "readme_ctest: $*" >&2; exit 1; }
had_testing=0; [ -e Testing ] && had_testing=1

mapfile -t commands < <(grep -o 'ctest [^`#]*' README.md | sed 's/[[:space:]]*$//')
[ "${#commands[@]}" -gt 0 ] || fail "README.md names no ctest command"
for command in "${commands[@]}"; do
  case "$command" in
  *--test-dir*|*--preset*) ;;
  *) fail "'$command' names no build folder: from the source folder it finds no tests" ;;
  esac
done

listing=$(printf '%s\n' "${commands[@]}" | grep -- '--show-only=json-v1' | head -n 1)
[ -n "$listing" ] || fail "README.md shows no ctest --show-only=json-v1"
# As written, but for this build's own folder.
listed=$(${listing/--test-dir build/--test-dir $build} | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["tests"]))')
[ "$listed" -gt 0 ] || fail "'$listing' lists no test"
if [ "$had_testing" = 0 ] && [ -e Testing ]; then
  rm -rf Testing
  fail "'$listing' left Testing/ in the source folder"
fi
echo "readme_ctest: ${#commands[@]} commands name their build folder; '$listing' lists $listed tests"
