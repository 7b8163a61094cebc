#!/usr/bin/env bash
# Builds the benchmarks in Release, without sanitizers, in their own build
# folder (build/bench), and runs them. Arguments go to Google Benchmark, e.g.
#   bash scripts/bench.sh --benchmark_repetitions=5
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_SANITIZE=OFF >/dev/null
cmake --build build/bench --target kestrin_benchmarks
exec build/bench/benchmarks/kestrin_benchmarks "$@"
