#!/usr/bin/env bash
# Fuzzes the tag tokenizer: builds its libFuzzer target with clang under AddressSanitizer and
# UBSan, runs it for a minute from the seed corpus in fuzz/corpus, then replays a generated
# hostile corpus (a 2 MB end tag, 300 KB attribute values, NUL bytes, thousands of random
# buffers of markup bytes). Usage: fuzz-tokenizer.sh REPO_TOP [SECONDS]
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
seconds=${2:-60}
source "$(dirname "${BASH_SOURCE[0]}")/../fuzz-common.sh"
fuzz_init fuzz-tokenizer build-fuzz
common+=(-I"$top/tests/app/page")

echo "$name: building with $cxx"
fuzz_compile_units page/StringHash page/EntityTable page/EntityConversion page/TagElements page/TagTokenizer \
                   page/TagScanner page/AttributeReader
for extra in FuzzSupport fuzz_tokenizer; do
  fuzz_compile "$top/fuzz/$extra.cpp" "$out/obj/$extra.o"
done
"$cxx" "${common[@]}" "$top/fuzz/gen_hostile.cpp" -o "$out/gen_hostile"
fuzz_wait
fuzz_link fuzz_tokenizer

fuzz_run fuzz_tokenizer "$top/fuzz/corpus" "$seconds" 8192

rm -rf "$out/hostile"
mkdir -p "$out/hostile"
"$out/gen_hostile" "$out/hostile"
echo "$name: replaying the hostile corpus"
fuzz_replay fuzz_tokenizer "the hostile corpus" "$out"/hostile/*
count=$(ls "$out/hostile" | wc -l)
rm -rf "$out/hostile"
echo "$name: passed ($count hostile inputs replayed)"
