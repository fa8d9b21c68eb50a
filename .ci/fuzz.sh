#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 (libFuzzer + AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for a bounded time on its committed seed corpus. Any crash, sanitizer report,
# leak, timeout or out-of-memory fails the script; the inputs that caused it are kept in
# build/fuzz/findings/<target>/.
#
#   LP_FUZZ_SECONDS   seconds per target (default 30)
#   LP_FUZZ_JOBS      targets run side by side (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++-14 >/dev/null 2>&1; then
  ./build.sh build   # installs clang-14 and libclang-rt-14-dev with the other packages
fi

SECONDS_PER_TARGET=${LP_FUZZ_SECONDS:-30}
JOBS=${LP_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
BUILD=build/fuzz

CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DLP_SANITIZE=address,undefined -DLP_BUILD_FUZZ=ON \
  -DLP_BUILD_TESTS=OFF -DLP_BUILD_BENCH=OFF -DLP_BUILD_TOOLS=OFF -DLP_BUILD_PYTHON=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target lp_fuzz_all

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {
  local exe=$1 name
  name=$(basename "$exe")
  name=${name#fuzz_}
  local work="$BUILD/fuzz-work/$name" findings="$BUILD/findings/$name"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  # New inputs go to the scratch directory; the committed corpus is only read.
  if "$exe" -max_total_time="$SECONDS_PER_TARGET" -max_len=8192 -timeout=30 -rss_limit_mb=2560 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$name" \
       >"$BUILD/fuzz-$name.log" 2>&1; then
    printf '%-16s ok   %s\n' "$name" "$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/fuzz-$name.log" | grep -o '[0-9]*$') executions"
  else
    printf '%-16s FAILED (log: %s)\n' "$name" "$BUILD/fuzz-$name.log"
    tail -n 40 "$BUILD/fuzz-$name.log"
    return 1
  fi
}
export -f run_target
export BUILD SECONDS_PER_TARGET

status=0
ls "$BUILD"/fuzz/fuzz_* | xargs -P "$JOBS" -I{} bash -c 'run_target {}' || status=1
if [ $status -ne 0 ]; then
  echo "fuzzing found faults; reproduce with: $BUILD/fuzz/fuzz_<target> $BUILD/findings/<target>/<file>" >&2
fi
exit $status
