#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the normal build with all tests (ctest),
#   2. the core tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. every extra check in scripts/checks/ (fuzzing, short benchmarks, ...).
# The sanitizer builds (AddressSanitizer here, ThreadSanitizer for its check) compile while the
# normal tests run: those mostly wait for windows, pages and servers, and the compilers use the
# processors they leave. They give way to the tests on a busy machine (see below) and go on at full
# speed once the tests are over.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
jobs=$(nproc)
# Twice as many compilers as processors: on a machine busy with other work the build gets a
# larger share of it, and on an idle one the extra compilers cost next to nothing.
build_jobs=$((jobs * 2))
# A compiler cache, where the machine has one, makes the builds below cheap after the first run.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Paths below the checkout are hashed relative to it, so a fresh clone in another folder still hits.
  export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
fi

# Runs a command in the background, in a process group of its own, with its output in a log;
# `stop_background` ends it with everything it started.
background_pid=
background_log=$(mktemp)
trap 'rm -f "$background_log"; [ -z "$background_pid" ] || kill -- "-$background_pid" 2>/dev/null || true' EXIT
start_background() {
  set -m # job control gives the command its own process group
  "$@" >"$background_log" 2>&1 &
  background_pid=$!
  set +m
}
stop_background() {
  kill -- "-$background_pid" 2>/dev/null || true
  wait "$background_pid" 2>/dev/null || true
  background_pid=
}

# The sanitizer builds; `max_load`, when given, is the load average from which ninja starts no
# new compiler (its -l). Ninja still keeps one going whatever the load, so the builds never stall.
sanitizer_builds() {
  local max_load=${1:-}
  local ninja_args=()
  [ -z "$max_load" ] || ninja_args=(-- -l "$max_load")
  cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DHW_SANITIZE=ON -DHW_BUILD_GUI=OFF -DHW_BUILD_BENCH=OFF "${launcher[@]}"
  cmake --build "$top/build-asan" -j "$build_jobs" "${ninja_args[@]}"
  HW_TSAN_BUILD_ONLY=1 HW_TSAN_MAX_LOAD="$max_load" bash "$top/scripts/checks/tsan-engine.sh" "$top"
}

echo "== build and test"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build "$top/build" -j "$build_jobs"
echo "== the sanitizer builds, beside the tests"
# Beside the tests the compilers take only what the machine has to spare: from a load of one per
# processor they go down to one, so a machine busy with other work runs the tests as fast as it
# can and the builds slowly, instead of the tests with twice as many compilers beside them.
# ctest's own --test-load is not used: ctest 3.25 starts no test at all while the load is above
# it, even with none running, so beside lasting load from outside it would wait for ever.
start_background sanitizer_builds "$jobs"
(cd "$top/build" && ctest --output-on-failure -j "$jobs" --timeout 600)
# What is left of them is built at full speed (ninja picks up where it was stopped); a build
# that failed beside the tests fails here again, with its messages.
stop_background
echo "== the rest of the sanitizer builds"
sanitizer_builds

echo "== core tests under AddressSanitizer and UBSan"
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" --timeout 900)

for check in "$top"/scripts/checks/*.sh; do
  [ -e "$check" ] || continue
  echo "== $(basename "$check")"
  bash "$check" "$top"
done
echo "All tests passed."
