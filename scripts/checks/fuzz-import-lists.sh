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
source "$(dirname "${BASH_SOURCE[0]}")/../fuzz-common.sh"
fuzz_init fuzz-import-lists build-fuzz-lists
targets=(fuzz_shortcut_reader fuzz_bookmarks_reader fuzz_text_reader)

echo "$name: building with $cxx"
fuzz_compile_units \
  page/StringHash page/EntityTable page/EntityConversion page/TagElements page/TagTokenizer \
  page/TagScanner page/AttributeReader page/PageCharset page/PageMarkup \
  util/TextUtils util/UrlUtils util/FileSearch \
  import/ImportText import/ImportTextFormat import/BookmarksReader
fuzz_compile "$top/fuzz/FuzzSupport.cpp" "$out/obj/FuzzSupport.o"
for target in "${targets[@]}"; do
  fuzz_compile "$top/fuzz/$target.cpp" "$out/obj/$target.o" --no-link-list
done
fuzz_wait
for target in "${targets[@]}"; do
  fuzz_link "$target" "$out/obj/$target.o"
done

export TMPDIR="$out"

h="$out/hostile"
rm -rf "$h"
mkdir -p "$h"
{ for i in $(seq 1 10000); do printf '<DT><H3>F%d</H3><DL>' "$i"; done; printf '<A HREF="http://x/">x</A>'; } >"$h/deep"
{ printf '<A HREF="http://x/" ICON="'; head -c 1000000 /dev/zero | tr '\0' 'Q'; printf '">t</A>'; } >"$h/icon"
{ printf 'URL='; head -c 300000 /dev/zero | tr '\0' 'u'; printf '\r\n'; } >"$h/longline"
head -c 200000 /dev/urandom >"$h/junk"

for target in "${targets[@]}"; do
  fuzz_run "$target" "$top/fuzz/corpus-lists" "$seconds" 16384
  fuzz_replay "$target" "the corpus" "$h"/* "$top"/fuzz/corpus-lists/*
done
rm -rf "$h"
echo "$name: passed"
