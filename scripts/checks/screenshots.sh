#!/usr/bin/env bash
# Takes every dialog picture and the main window's pictures (through the end-to-end test) into a
# temporary folder, then checks that each listed picture was made and is not blank. The list lives
# in the picture program; the committed set in docs/screenshots is checked by ctest.
# Takes about a minute.
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
program="$top/build/tests/screenshots/dialog_screenshots"
endtoend="$top/build/tests/app/end_to_end/end_to_end_tests"
for built in "$program" "$endtoend"; do
  if [ ! -x "$built" ]; then
    echo "screenshots check: $built is not built" >&2
    exit 1
  fi
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash "$top/scripts/make-screenshots.sh" --program "$program" --end-to-end "$endtoend" "$out"
"$program" --check "$out"
echo "screenshots check: passed"
