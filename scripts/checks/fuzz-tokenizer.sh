#!/usr/bin/env bash
# Fuzzes the tag tokenizer: builds its libFuzzer target with clang under AddressSanitizer and
# UBSan, runs it for a minute from the seed corpus in fuzz/corpus, then replays a generated
# hostile corpus (a 2 MB end tag, 300 KB attribute values, NUL bytes, thousands of random
# buffers of markup bytes). Usage: fuzz-tokenizer.sh REPO_TOP [SECONDS]
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
seconds=${2:-60}
out="$top/build-fuzz"
cxx=${HW_FUZZ_CXX:-clang++}
command -v "$cxx" >/dev/null || { echo "fuzz-tokenizer: $cxx not found (install clang)" >&2; exit 1; }

mkdir -p "$out/obj"
common=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I"$top/source" -I"$top/tests/app/page")
sanitize=(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
units=(StringHash EntityTable EntityConversion TagElements TagTokenizer TagScanner AttributeReader)

echo "fuzz-tokenizer: building with $cxx"
pids=()
objects=()
for unit in "${units[@]}"; do
  "$cxx" "${common[@]}" "${sanitize[@]}" -c "$top/source/app/page/$unit.cpp" -o "$out/obj/$unit.o" &
  pids+=($!)
  objects+=("$out/obj/$unit.o")
done
for extra in FuzzSupport fuzz_tokenizer; do
  "$cxx" "${common[@]}" "${sanitize[@]}" -c "$top/fuzz/$extra.cpp" -o "$out/obj/$extra.o" &
  pids+=($!)
  objects+=("$out/obj/$extra.o")
done
"$cxx" "${common[@]}" "$top/fuzz/gen_hostile.cpp" -o "$out/gen_hostile" &
pids+=($!)
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" -o "$out/fuzz_tokenizer"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

rm -rf "$out/work" "$out/hostile"
mkdir -p "$out/work" "$out/hostile"
cp "$top"/fuzz/corpus/* "$out/work/"
echo "fuzz-tokenizer: fuzzing for ${seconds}s"
if ! "$out/fuzz_tokenizer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix="$out/" -print_final_stats=1 "$out/work" >"$out/fuzz.log" 2>&1; then
  tail -n 60 "$out/fuzz.log"
  echo "fuzz-tokenizer: FAILED while fuzzing (crash input in $out/)" >&2
  exit 1
fi
grep -E "^stat::number_of_executed_units|^Done" "$out/fuzz.log" || true

"$out/gen_hostile" "$out/hostile"
echo "fuzz-tokenizer: replaying the hostile corpus"
if ! "$out/fuzz_tokenizer" -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$out/" "$out"/hostile/* \
     >"$out/replay.log" 2>&1; then
  tail -n 60 "$out/replay.log"
  echo "fuzz-tokenizer: FAILED on the hostile corpus" >&2
  exit 1
fi
count=$(ls "$out/hostile" | wc -l)
rm -rf "$out/hostile"
echo "fuzz-tokenizer: passed ($count hostile inputs replayed)"
