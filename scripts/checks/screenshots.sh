#!/usr/bin/env bash
# Takes every dialog picture into a temporary folder under a private X server, then checks that
# each picture of the program's list was made and is not blank. The list lives in the program
# (dialog_screenshots --list); the committed set in docs/screenshots is checked by ctest.
# Takes about half a minute.
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
program="$top/build/tests/screenshots/dialog_screenshots"
if [ ! -x "$program" ]; then
  echo "screenshots check: $program is not built" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash "$top/scripts/make-screenshots.sh" --program "$program" "$out"
"$program" --check "$out"
echo "screenshots check: passed"
