#!/usr/bin/env bash
# Short run of the page view's benchmark (a 1 MB page with a few slow images, viewed once in the
# offscreen browser). Fails when the view does not reach its first change; the times are printed
# for the log, not judged. Takes a few seconds.
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
bench="$top/build/bench/hw_pageview_bench"
if [ ! -x "$bench" ]; then
  echo "page view check: $bench not built, skipped"
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The web engine's start-up talk goes to the log, shown only when the run fails.
if ! QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 timeout 300 \
     "$bench" --mb 1 --runs 1 --images 4 --image-delay 500 2>"$log"; then
  cat "$log" >&2
  exit 1
fi
