#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the normal build with all tests (ctest),
#   2. the core tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. every extra check in scripts/checks/ (fuzzing, short benchmarks, ...).
# The sanitizer builds (AddressSanitizer here, ThreadSanitizer for its check) compile while the
# normal tests run: those mostly wait for windows, pages and servers, and the compilers use the
# processors they leave.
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

# Runs a command in the background with its output in a log; `finish_background` waits for it
# and shows the log, ending the run when the command failed.
background_pid=
background_log=$(mktemp)
trap 'rm -f "$background_log"; [ -z "$background_pid" ] || kill "$background_pid" 2>/dev/null || true' EXIT
start_background() {
  "$@" >"$background_log" 2>&1 &
  background_pid=$!
}
finish_background() {
  local status=0
  wait "$background_pid" || status=$?
  background_pid=
  if [ "$status" -ne 0 ]; then
    cat "$background_log" >&2
    echo "== the sanitizer builds FAILED" >&2
    exit "$status"
  fi
  tail -n 3 "$background_log"
}

sanitizer_builds() {
  cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DHW_SANITIZE=ON -DHW_BUILD_GUI=OFF -DHW_BUILD_BENCH=OFF "${launcher[@]}"
  cmake --build "$top/build-asan" -j "$build_jobs"
  HW_TSAN_BUILD_ONLY=1 bash "$top/scripts/checks/tsan-engine.sh" "$top"
}

echo "== build and test"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build "$top/build" -j "$build_jobs"
echo "== the sanitizer builds, beside the tests"
start_background sanitizer_builds
(cd "$top/build" && ctest --output-on-failure -j "$jobs" --timeout 600)

echo "== core tests under AddressSanitizer and UBSan"
finish_background
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" --timeout 900)

for check in "$top"/scripts/checks/*.sh; do
  [ -e "$check" ] || continue
  echo "== $(basename "$check")"
  bash "$check" "$top"
done
echo "All tests passed."
