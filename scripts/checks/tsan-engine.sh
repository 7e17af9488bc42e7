#!/usr/bin/env bash
# Builds the platform, check-engine (with the engine soak test), main-window-control and mail
# tests, and the store's result group, writer thread and lock tests, with ThreadSanitizer in
# their own build folder (build-tsan) and runs them; any data-race or lock-order report fails the
# run. The Qt program is not built, so the tests that need it (the Qt message dispatcher's among
# them) do not run here. Each suite run is bounded by a time-out.
# Usage: tsan-engine.sh [REPO_TOP]; with HW_TSAN_BUILD_ONLY=1 it only builds, and with
# HW_TSAN_MAX_LOAD=N it starts no new compiler while the load average is N or more (ninja's -l).
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
out="$top/build-tsan"
jobs=${HW_TSAN_JOBS:-4}
limit=${HW_TSAN_TIMEOUT:-900}
# A suite, or a suite and the gtest filter of the tests to run ("suite:filter").
suites=(platform_tests check_tests messages_tests control_tests mail_tests
        "store_tests:ResultGroupTest.*:Writes/OtherWritesTest.*:ConfigurationLockTest.*:BackgroundWriteTest.*")
targets=()
for entry in "${suites[@]}"; do
  targets+=("${entry%%:*}")
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHW_SANITIZE=OFF \
      -DHW_BUILD_GUI=OFF -DHW_BUILD_BENCH=OFF "${launcher[@]}" \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -O1" \
      -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -O1" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
ninja_args=()
[ -z "${HW_TSAN_MAX_LOAD:-}" ] || ninja_args=(-- -l "$HW_TSAN_MAX_LOAD")
cmake --build "$out" -j "$jobs" --target "${targets[@]}" "${ninja_args[@]}"
# HW_TSAN_BUILD_ONLY=1: only the build (the test command makes it while other tests run).
if [ "${HW_TSAN_BUILD_ONLY:-0}" = 1 ]; then
  exit 0
fi

# Without this, TSan on kernels with high mmap entropy may fail at start ("unexpected memory
# mapping"); setarch -R turns address randomisation off for the test processes only.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# The engine soak test (in check_tests) runs fewer user actions under the sanitizer's slowdown.
export HW_SOAK_ACTIONS=${HW_SOAK_ACTIONS:-200}
status=0
for entry in "${suites[@]}"; do
  suite=${entry%%:*}
  filter=()
  if [[ "$entry" == *:* ]]; then
    filter=(--gtest_filter="${entry#*:}")
  fi
  exe=$(find "$out/tests" -name "$suite" -type f -perm -u+x | head -n1)
  echo "tsan-engine: $entry"
  if ! timeout "$limit" "${run[@]}" "$exe" --gtest_brief=1 "${filter[@]}"; then
    echo "tsan-engine: $suite FAILED" >&2
    status=1
  fi
done
exit $status
