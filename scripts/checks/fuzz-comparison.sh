#!/usr/bin/env bash
# Fuzzes the whole comparison of two page revisions (conversion, parsing, comparison and the
# written page, feeds included): builds its libFuzzer target with clang under AddressSanitizer
# and UBSan and runs it for a minute from the seed corpus in fuzz/corpus. The target aborts when
# a written page is not valid UTF-8, has unbalanced change marks, shows a change for a page
# compared with itself, or keeps anything that runs script with all scripts removed.
# Usage: fuzz-comparison.sh REPO_TOP [SECONDS]
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
seconds=${2:-60}
out="$top/build-fuzz-comparison"
cxx=${HW_FUZZ_CXX:-clang++}
command -v "$cxx" >/dev/null || { echo "fuzz-comparison: $cxx not found (install clang)" >&2; exit 1; }

mkdir -p "$out/obj"
common=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I"$top/source")
sanitize=(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)

sources=("$top"/source/app/page/*.cpp "$top/source/app/util/TextUtils.cpp" "$top/source/app/util/UrlUtils.cpp"
         "$top/fuzz/FuzzSupport.cpp" "$top/fuzz/ComparisonFuzzSupport.cpp" "$top/fuzz/fuzz_comparison.cpp")
echo "fuzz-comparison: building with $cxx"
pids=()
objects=()
for source in "${sources[@]}"; do
  object="$out/obj/$(basename "$source" .cpp).o"
  "$cxx" "${common[@]}" "${sanitize[@]}" -c "$source" -o "$object" &
  pids+=($!)
  objects+=("$object")
  # A few compilers at a time: CI machines are small.
  if [ "${#pids[@]}" -ge 4 ]; then
    for pid in "${pids[@]}"; do wait "$pid"; done
    pids=()
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" -lpcre2-8 -o "$out/fuzz_comparison"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

rm -rf "$out/work"
mkdir -p "$out/work"
cp "$top"/fuzz/corpus/* "$out/work/"
echo "fuzz-comparison: fuzzing for ${seconds}s"
if ! "$out/fuzz_comparison" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix="$out/" -print_final_stats=1 "$out/work" >"$out/fuzz.log" 2>&1; then
  tail -n 60 "$out/fuzz.log"
  echo "fuzz-comparison: FAILED while fuzzing (crash input in $out/)" >&2
  exit 1
fi
grep -E "^stat::number_of_executed_units|^Done" "$out/fuzz.log" || true
echo "fuzz-comparison: passed"
