#!/usr/bin/env bash
# Fuzzes the readers of the list importers: the shortcut reader, the bookmarks reader and the
# delimited text reading with its first-line guess. Builds one libFuzzer target for each with
# clang under AddressSanitizer and UBSan, runs each for a short while (20 s by default) from the
# seed corpus in fuzz/corpus-lists, then replays that corpus and a few generated hostile files
# (10,000-deep lists, a long line, a 1 MB attribute, NUL-laden junk) through all three.
# Usage: fuzz-import-lists.sh REPO_TOP [SECONDS_EACH]
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
seconds=${2:-20}
out="$top/build-fuzz-lists"
cxx=${HW_FUZZ_CXX:-clang++}
command -v "$cxx" >/dev/null || { echo "fuzz-import-lists: $cxx not found (install clang)" >&2; exit 1; }

mkdir -p "$out/obj"
common=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I"$top/source")
sanitize=(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
sources=(
  page/StringHash page/EntityTable page/EntityConversion page/TagElements page/TagTokenizer
  page/TagScanner page/AttributeReader page/PageCharset page/PageMarkup
  util/TextUtils util/UrlUtils util/FileSearch
  import/ImportText import/ImportTextFormat import/BookmarksReader
)
targets=(fuzz_shortcut_reader fuzz_bookmarks_reader fuzz_text_reader)

echo "fuzz-import-lists: building with $cxx"
pids=()
objects=()
for unit in "${sources[@]}"; do
  obj="$out/obj/${unit//\//_}.o"
  "$cxx" "${common[@]}" "${sanitize[@]}" -c "$top/source/app/$unit.cpp" -o "$obj" &
  pids+=($!)
  objects+=("$obj")
done
"$cxx" "${common[@]}" "${sanitize[@]}" -c "$top/fuzz/FuzzSupport.cpp" -o "$out/obj/FuzzSupport.o" &
pids+=($!)
objects+=("$out/obj/FuzzSupport.o")
for target in "${targets[@]}"; do
  "$cxx" "${common[@]}" "${sanitize[@]}" -c "$top/fuzz/$target.cpp" -o "$out/obj/$target.o" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for target in "${targets[@]}"; do
  "$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" "$out/obj/$target.o" -o "$out/$target"
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TMPDIR="$out"

h="$out/hostile"
rm -rf "$h"
mkdir -p "$h"
{ for i in $(seq 1 10000); do printf '<DT><H3>F%d</H3><DL>' "$i"; done; printf '<A HREF="http://x/">x</A>'; } >"$h/deep"
{ printf '<A HREF="http://x/" ICON="'; head -c 1000000 /dev/zero | tr '\0' 'Q'; printf '">t</A>'; } >"$h/icon"
{ printf 'URL='; head -c 300000 /dev/zero | tr '\0' 'u'; printf '\r\n'; } >"$h/longline"
head -c 200000 /dev/urandom >"$h/junk"

for target in "${targets[@]}"; do
  rm -rf "$out/work-$target"
  mkdir -p "$out/work-$target"
  cp "$top"/fuzz/corpus-lists/* "$out/work-$target/"
  echo "fuzz-import-lists: $target for ${seconds}s"
  if ! "$out/$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$out/$target-" -print_final_stats=1 "$out/work-$target" >"$out/$target.log" 2>&1; then
    tail -n 60 "$out/$target.log"
    echo "fuzz-import-lists: $target FAILED while fuzzing (crash input in $out/)" >&2
    exit 1
  fi
  grep -E "^stat::number_of_executed_units" "$out/$target.log" || true
  if ! "$out/$target" -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$out/$target-" \
       "$h"/* "$top"/fuzz/corpus-lists/* >"$out/$target-replay.log" 2>&1; then
    tail -n 60 "$out/$target-replay.log"
    echo "fuzz-import-lists: $target FAILED on the corpus" >&2
    exit 1
  fi
done
rm -rf "$h"
echo "fuzz-import-lists: passed"
