#!/usr/bin/env bash
# Builds the test suite with ThreadSanitizer in its own build directory and runs the
# eight-thread test, then the rest of the suite. Any report fails the script.
#
#   LP_TSAN_SUITE=0   run only the concurrency test
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/tsan
JOBS=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DLP_SANITIZE=thread \
  -DLP_BUILD_BENCH=OFF -DLP_BUILD_TOOLS=OFF -DLP_BUILD_PYTHON=OFF >/dev/null
# OpenCV and TBB are not instrumented; their internal synchronisation is suppressed (tsan.supp).
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$PWD/.ci/tsan.supp"

cmake --build "$BUILD" -j "$JOBS" --target concurrency_threads_test
"$BUILD"/tests/concurrency_threads_test

if [ "${LP_TSAN_SUITE:-1}" != 0 ]; then
  cmake --build "$BUILD" -j "$JOBS"
  ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure
fi

# The program's live run measures the rows of a camera buffer on several threads: its test,
# built into the same tree (the library is built already; the other program tests need a camera
# or a browser and run in the other builds).
cmake -S . -B "$BUILD" -DLP_BUILD_TOOLS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target laserprofile_live_test
"$BUILD"/tools/laserprofile_live_test
