#!/usr/bin/env bash
# Builds the benchmarks with the release preset (optimised, no sanitizers;
# build/release) and runs them. Arguments go to Google Benchmark, e.g.
#   bash scripts/bench.sh --benchmark_repetitions=5
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target kestrin_benchmarks
exec build/release/tests/benchmarks/kestrin_benchmarks "$@"
