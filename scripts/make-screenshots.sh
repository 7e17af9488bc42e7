#!/usr/bin/env bash
# Takes the pictures: runs the built picture program under a private X server (Xvfb on a free
# display, no TCP, 1280x800x24) with a temporary HOME, and always stops that server afterwards;
# then runs the end-to-end test, which starts the real program on an X server of its own, for
# the main window's pictures (the highlighted change, the group tree, the site list's menu).
# Builds nothing: build first (cmake --build build --target dialog_screenshots end_to_end_tests).
# Usage: make-screenshots.sh [--program PATH] [--end-to-end PATH] [OUTPUT_FOLDER]
#   --program      the picture program (default: build/tests/screenshots/dialog_screenshots)
#   --end-to-end   the end-to-end test (default: build/tests/app/end_to_end/end_to_end_tests)
#   OUTPUT_FOLDER  where the PNG files go (default: docs/screenshots)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program="$top/build/tests/screenshots/dialog_screenshots"
endtoend="$top/build/tests/app/end_to_end/end_to_end_tests"
out="$top/docs/screenshots"
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=${2:?--program needs a path}; shift 2 ;;
    --end-to-end) endtoend=${2:?--end-to-end needs a path}; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    -*) echo "make-screenshots: unknown option $1" >&2; exit 2 ;;
    *) out=$1; shift ;;
  esac
done
for built in "$program" "$endtoend"; do
  if [ ! -x "$built" ]; then
    echo "make-screenshots: $built is not built" >&2
    exit 1
  fi
done
command -v Xvfb >/dev/null || { echo "make-screenshots: Xvfb not found (package xvfb)" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
endtoend=$(cd "$(dirname "$endtoend")" && pwd)/$(basename "$endtoend")

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# -displayfd: the server takes a free display number and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
# Up to two minutes: a guard only, a busy machine can take seconds to start the server.
for _ in $(seq 1 1200); do
  grep -q . "$work/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
display=$(head -n 1 "$work/display" 2>/dev/null || true)
if [ -z "$display" ]; then
  echo "make-screenshots: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2 || true
  exit 1
fi

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work" \
DISPLAY=":$display" QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  timeout 300 "$program" --out "$out"

# The main window's pictures: the test brings its own X server, tray host and temporary HOME.
HW_SCREENSHOT_FOLDER="$out" QTWEBENGINE_DISABLE_SANDBOX=1 TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  timeout 300 "$endtoend" --gtest_filter=EndToEnd.AddCheckAndViewAChangedSite
