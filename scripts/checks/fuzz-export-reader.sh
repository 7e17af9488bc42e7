#!/usr/bin/env bash
# Fuzzes the export-file reader (tag tokenizer, element table, text decoding): builds its
# libFuzzer target with clang under AddressSanitizer and UBSan, runs it for about a minute from
# the seed corpus in fuzz/corpus-export, then replays that corpus and a few generated hostile
# files (deep nesting, an entity bomb, NUL-laden junk, a long value, UTF-16).
# Usage: fuzz-export-reader.sh REPO_TOP [SECONDS]
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
seconds=${2:-60}
source "$(dirname "${BASH_SOURCE[0]}")/../fuzz-common.sh"
fuzz_init fuzz-export-reader build-fuzz-export

echo "$name: building with $cxx"
fuzz_compile_units \
  page/StringHash page/EntityTable page/EntityConversion page/TagElements page/TagTokenizer \
  page/TagScanner page/AttributeReader page/PageCharset page/PageMarkup \
  util/TextUtils util/UrlUtils store/TrackedSite store/SharedText store/Schedule \
  import/ImportText import/ExportElements import/ExportFileReader
for extra in FuzzSupport fuzz_export_reader; do
  fuzz_compile "$top/fuzz/$extra.cpp" "$out/obj/$extra.o"
done
fuzz_wait
fuzz_link fuzz_export_reader

fuzz_run fuzz_export_reader "$top/fuzz/corpus-export" "$seconds" 16384

# Generated hostile files, then the seed corpus, replayed one by one.
h="$out/hostile"
rm -rf "$h"
mkdir -p "$h"
{ printf '<config><sites>'; for i in $(seq 1 10000); do printf '<site><url>d%d</url><x>' "$i"; done; } >"$h/deep"
{ printf '<!DOCTYPE l [<!ENTITY a "aaaaaaaaaa">'; for i in 1 2 3 4 5 6 7 8; do
    printf '<!ENTITY a%d "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">' "$i"; done
  printf ']><config><sites><site><url>u</url><notes>&a8;</notes></site></sites></config>'; } >"$h/entities"
head -c 200000 /dev/urandom >"$h/junk"
printf '<config><sites><site><url>x</url><notes>' >"$h/long"; head -c 400000 /dev/zero | tr '\0' 'A' >>"$h/long"
printf '\xff\xfe<\0c\0o\0n\0f\0i\0g\0>\0<\0s\0i\0t\0e\0>\0<\0u\0r\0l\0>\0\xe9\0<\0/\0u\0r\0l\0>\0<\0/\0s\0i\0t\0e\0>\0' >"$h/utf16"
echo "$name: replaying the corpus"
fuzz_replay fuzz_export_reader "the corpus" "$h"/* "$top"/fuzz/corpus-export/*
count=$(( $(ls "$h" | wc -l) + $(ls "$top/fuzz/corpus-export" | wc -l) ))
rm -rf "$h"
echo "$name: passed ($count inputs replayed)"
