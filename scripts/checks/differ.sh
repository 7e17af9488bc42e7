#!/usr/bin/env bash
# Short run of the page differ's benchmark next to git diff and difflib on the same generated
# pages. Fails when a comparison fails or a case spends the differ's work budget (both counted,
# not timed); the times and ratios are printed for the log. Takes well under a minute.
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
bench="$top/build/bench/hw_bench"
if [ ! -x "$bench" ]; then
  echo "differ check: $bench not built, skipped"
  exit 0
fi
/usr/bin/python3 "$top/bench/compare_differ.py" --bench "$bench" --short
