#!/usr/bin/env bash
# Line coverage of the library's sources reached by the test suite plus the fuzz corpora
# (clang source-based coverage). Not part of CI.
#
#   .ci/coverage.sh [extra corpus root]   the root holds one directory per fuzz target, for
#                                         instance a corpus grown locally by longer runs
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/cov
EXTRA=${1:-}
JOBS=$(nproc 2>/dev/null || echo 2)

FLAGS="-fprofile-instr-generate -fcoverage-mapping"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" -DLP_WERROR=OFF \
  -DLP_BUILD_FUZZ=ON -DLP_FUZZ_INSTRUMENT=OFF -DLP_BUILD_BENCH=OFF -DLP_BUILD_TOOLS=OFF >/dev/null
# The test programs and the fuzz targets; the shared library is not needed.
mapfile -t TESTS < <(ninja -C "$BUILD" -t targets all | sed -n 's/^\(tests\/[A-Za-z0-9_]*_test\): .*/\1/p')
cmake --build "$BUILD" -j "$JOBS" --target lp_fuzz_all "${TESTS[@]}"

PROF="$BUILD/profiles"
rm -rf "$PROF"
mkdir -p "$PROF"
export LLVM_PROFILE_FILE="$PWD/$PROF/%p-%m.profraw"
for t in "${TESTS[@]}"; do "$BUILD/$t" >/dev/null || true; done
for exe in "$BUILD"/fuzz/fuzz_*; do
  name=$(basename "$exe"); name=${name#fuzz_}
  dirs=("fuzz/corpus/$name")
  [ -n "$EXTRA" ] && [ -d "$EXTRA/$name" ] && dirs+=("$EXTRA/$name")
  "$exe" -runs=0 "${dirs[@]}" >/dev/null 2>&1 || true
done

llvm-profdata-14 merge -sparse "$PROF"/*.profraw -o "$BUILD/all.profdata"
OBJECTS=()
for t in "${TESTS[@]}"; do OBJECTS+=(-object "$BUILD/$t"); done
for exe in "$BUILD"/fuzz/fuzz_*; do OBJECTS+=(-object "$exe"); done
llvm-cov-14 report -instr-profile="$BUILD/all.profdata" "${OBJECTS[@]:1}" \
  "$PWD/sourceCode" | tee "$BUILD/coverage.txt"
