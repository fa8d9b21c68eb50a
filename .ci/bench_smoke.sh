#!/usr/bin/env bash
# Runs every benchmark program once, briefly, so that the benchmarks cannot rot. The figures of
# such a run mean nothing; the README's table comes from full runs (bench/ratios.py).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
status=0
# The library's benchmarks in bench/, the program's and the reading library's beside the program.
for exe in "$BUILD"/bench/*_bench "$BUILD"/tools/laserprofile_*_bench; do
  [ -x "$exe" ] || continue
  if ! timeout 600 "$exe" --benchmark_min_time=0.001 >"$exe.smoke.log" 2>&1; then
    echo "benchmark failed: $exe"; tail -n 20 "$exe.smoke.log"; status=1
  else
    echo "benchmark ok: $(basename "$exe")"
  fi
done
# The Python benchmark, once, on small batch files, when the build has the Python package.
py=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$py" ] && [ -d "$BUILD/python/laserprofile" ] && [ -x "$BUILD/bench/python_overhead_bench" ]; then
  if ! PYTHONPATH="$BUILD/python" timeout 600 "$py" bench/python_bench.py "$BUILD/bench/python_overhead_bench" \
       --repetitions 1 --dask-size 50x256 >"$BUILD/bench/python_bench.smoke.log" 2>&1; then
    echo "benchmark failed: bench/python_bench.py"; tail -n 20 "$BUILD/bench/python_bench.smoke.log"; status=1
  else
    echo "benchmark ok: python_bench.py"
  fi
fi
exit $status
