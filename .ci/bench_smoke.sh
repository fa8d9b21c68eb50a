#!/usr/bin/env bash
# Runs every benchmark program once, briefly, so that the benchmarks cannot rot. The figures of
# such a run mean nothing; the README's table comes from full runs (bench/ratios.py).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
status=0
for exe in "$BUILD"/bench/*_bench; do
  [ -x "$exe" ] || continue
  if ! timeout 600 "$exe" --benchmark_min_time=0.001 >"$exe.smoke.log" 2>&1; then
    echo "benchmark failed: $exe"; tail -n 20 "$exe.smoke.log"; status=1
  else
    echo "benchmark ok: $(basename "$exe")"
  fi
done
exit $status
