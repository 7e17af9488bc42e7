#!/usr/bin/env bash
# Fuzzes the export-file reader (tag tokenizer, element table, text decoding): builds its
# libFuzzer target with clang under AddressSanitizer and UBSan, runs it for about a minute from
# the seed corpus in fuzz/corpus-export, then replays that corpus and a few generated hostile
# files (deep nesting, an entity bomb, NUL-laden junk, a long value, UTF-16).
# Usage: fuzz-export-reader.sh REPO_TOP [SECONDS]
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
seconds=${2:-60}
out="$top/build-fuzz-export"
cxx=${HW_FUZZ_CXX:-clang++}
command -v "$cxx" >/dev/null || { echo "fuzz-export-reader: $cxx not found (install clang)" >&2; exit 1; }

mkdir -p "$out/obj"
common=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I"$top/source")
sanitize=(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
sources=(
  page/StringHash page/EntityTable page/EntityConversion page/TagElements page/TagTokenizer
  page/TagScanner page/AttributeReader page/PageCharset page/PageMarkup
  util/TextUtils util/UrlUtils store/TrackedSite store/SharedText store/Schedule
  import/ImportText import/ExportElements import/ExportFileReader
)

echo "fuzz-export-reader: building with $cxx"
pids=()
objects=()
for unit in "${sources[@]}"; do
  obj="$out/obj/${unit//\//_}.o"
  "$cxx" "${common[@]}" "${sanitize[@]}" -c "$top/source/app/$unit.cpp" -o "$obj" &
  pids+=($!)
  objects+=("$obj")
done
for extra in FuzzSupport fuzz_export_reader; do
  "$cxx" "${common[@]}" "${sanitize[@]}" -c "$top/fuzz/$extra.cpp" -o "$out/obj/$extra.o" &
  pids+=($!)
  objects+=("$out/obj/$extra.o")
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" -o "$out/fuzz_export_reader"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

rm -rf "$out/work" "$out/hostile"
mkdir -p "$out/work" "$out/hostile"
cp "$top"/fuzz/corpus-export/* "$out/work/"
echo "fuzz-export-reader: fuzzing for ${seconds}s"
if ! "$out/fuzz_export_reader" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix="$out/" -print_final_stats=1 "$out/work" >"$out/fuzz.log" 2>&1; then
  tail -n 60 "$out/fuzz.log"
  echo "fuzz-export-reader: FAILED while fuzzing (crash input in $out/)" >&2
  exit 1
fi
grep -E "^stat::number_of_executed_units|^Done" "$out/fuzz.log" || true

# Generated hostile files, then the seed corpus, replayed one by one.
h="$out/hostile"
{ printf '<config><sites>'; for i in $(seq 1 10000); do printf '<site><url>d%d</url><x>' "$i"; done; } >"$h/deep"
{ printf '<!DOCTYPE l [<!ENTITY a "aaaaaaaaaa">'; for i in 1 2 3 4 5 6 7 8; do
    printf '<!ENTITY a%d "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">' "$i"; done
  printf ']><config><sites><site><url>u</url><notes>&a8;</notes></site></sites></config>'; } >"$h/entities"
head -c 200000 /dev/urandom >"$h/junk"
printf '<config><sites><site><url>x</url><notes>' >"$h/long"; head -c 400000 /dev/zero | tr '\0' 'A' >>"$h/long"
printf '\xff\xfe<\0c\0o\0n\0f\0i\0g\0>\0<\0s\0i\0t\0e\0>\0<\0u\0r\0l\0>\0\xe9\0<\0/\0u\0r\0l\0>\0<\0/\0s\0i\0t\0e\0>\0' >"$h/utf16"
echo "fuzz-export-reader: replaying the corpus"
if ! "$out/fuzz_export_reader" -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$out/" \
     "$h"/* "$top"/fuzz/corpus-export/* >"$out/replay.log" 2>&1; then
  tail -n 60 "$out/replay.log"
  echo "fuzz-export-reader: FAILED on the corpus" >&2
  exit 1
fi
count=$(( $(ls "$h" | wc -l) + $(ls "$top/fuzz/corpus-export" | wc -l) ))
rm -rf "$h"
echo "fuzz-export-reader: passed ($count inputs replayed)"
