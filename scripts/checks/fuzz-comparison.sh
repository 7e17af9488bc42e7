#!/usr/bin/env bash
# Fuzzes the whole comparison of two page revisions (conversion, parsing, comparison and the
# written page, feeds included): builds its libFuzzer target with clang under AddressSanitizer
# and UBSan and runs it for a minute from the seed corpus in fuzz/corpus. The target aborts when
# a written page is not valid UTF-8, has unbalanced change marks (or the text of one in a kept
# script), shows a change for a page compared with itself, or keeps anything that runs script
# with all scripts removed.
# Usage: fuzz-comparison.sh REPO_TOP [SECONDS]
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
seconds=${2:-60}
source "$(dirname "${BASH_SOURCE[0]}")/../fuzz-common.sh"
fuzz_init fuzz-comparison build-fuzz-comparison

echo "$name: building with $cxx"
for source in "$top"/source/app/page/*.cpp "$top/source/app/util/TextUtils.cpp" "$top/source/app/util/UrlUtils.cpp" \
              "$top/fuzz/FuzzSupport.cpp" "$top/fuzz/ComparisonFuzzSupport.cpp" "$top/fuzz/fuzz_comparison.cpp"; do
  fuzz_compile "$source" "$out/obj/$(basename "$source" .cpp).o"
done
fuzz_wait
fuzz_link fuzz_comparison -lpcre2-8

fuzz_run fuzz_comparison "$top/fuzz/corpus" "$seconds" 8192
echo "$name: passed"
