# The shared steps of the fuzz-*.sh checks, sourced by each (not run on its own): the compiler and
# its flags, parallel compiles, the libFuzzer run from a seed corpus and the replay of fixed
# inputs. Each step that fails prints the tail of its log and ends the check with status 1.
# Before sourcing, a check sets `top` (the repository) and then calls fuzz_init.

# fuzz_init NAME OUT_DIR: `name` for messages, `out` = $top/OUT_DIR, `cxx`, `common`, `sanitize`.
fuzz_init() {
  name=$1
  out="$top/$2"
  cxx=${HW_FUZZ_CXX:-clang++}
  command -v "$cxx" >/dev/null || { echo "$name: $cxx not found (install clang)" >&2; exit 1; }
  mkdir -p "$out/obj"
  common=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I"$top/source")
  sanitize=(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  fuzz_pids=()
  objects=()
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
}

# fuzz_compile SOURCE OBJECT [--no-link-list]: compiles in the background with the sanitizers,
# a few compilers at a time (CI machines are small); the object joins `objects` unless told not.
fuzz_compile() {
  "$cxx" "${common[@]}" "${sanitize[@]}" -c "$1" -o "$2" &
  fuzz_pids+=($!)
  [ "${3:-}" = --no-link-list ] || objects+=("$2")
  if [ "${#fuzz_pids[@]}" -ge "${HW_FUZZ_JOBS:-4}" ]; then
    fuzz_wait
  fi
}

# fuzz_compile_units UNIT...: source/app/UNIT.cpp for each (UNIT like page/TagTokenizer).
fuzz_compile_units() {
  local unit
  for unit in "$@"; do
    fuzz_compile "$top/source/app/$unit.cpp" "$out/obj/${unit//\//_}.o"
  done
}

# fuzz_wait: waits for the background compiles; a failed one ends the check.
fuzz_wait() {
  local pid
  for pid in "${fuzz_pids[@]}"; do wait "$pid"; done
  fuzz_pids=()
}

# fuzz_link BINARY [EXTRA_OBJECT...] [-lLIB...]: links `objects` (plus the extras) into $out/BINARY.
fuzz_link() {
  local binary=$1
  shift
  "$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" "$@" -o "$out/$binary"
}

# fuzz_run BINARY CORPUS SECONDS MAX_LEN: fuzzes $out/BINARY for SECONDS from a fresh copy of the
# seed corpus CORPUS; its log and any crash input stay in $out.
fuzz_run() {
  local binary=$1 corpus=$2 seconds=$3 max_len=$4
  local work="$out/work-$binary" log="$out/$binary.log"
  rm -rf "$work"
  mkdir -p "$work"
  cp "$corpus"/* "$work/"
  echo "$name: fuzzing $binary for ${seconds}s"
  if ! "$out/$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$out/$binary-" -print_final_stats=1 "$work" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$name: $binary FAILED while fuzzing (crash input in $out/)" >&2
    exit 1
  fi
  grep -E "^stat::number_of_executed_units|^Done" "$log" || true
}

# fuzz_replay BINARY WHAT INPUT...: runs $out/BINARY once on each input ("FAILED on WHAT" otherwise).
fuzz_replay() {
  local binary=$1 what=$2
  shift 2
  local log="$out/$binary-replay.log"
  if ! "$out/$binary" -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$out/$binary-" "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$name: $binary FAILED on $what" >&2
    exit 1
  fi
}
