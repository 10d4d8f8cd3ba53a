#!/usr/bin/env bash
# Builds the benchmarks in Release (build-release/), runs calvetor-bench over
# the recorded messages and prints one markdown table of the figures, goals
# and ratios (Measured ÷ Goal), followed by the running programs' figures of
# scripts/bench-system.sh. --long repeats more, runs each benchmark longer and
# loads the programs for ten minutes.
#
#   scripts/bench.sh [--long]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-release
long=""
repetitions=5
min_time=0.1
if [ "${1:-}" = "--long" ]; then
  long="--long"
  repetitions=15
  min_time=0.5
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--long]" >&2
  exit 2
fi

# The programs too: the system figures run them.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCALVETOR_BENCHMARKS=ON -DCALVETOR_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

results="$build/bench-results.json"
"$build/bin/calvetor-bench" --benchmark_repetitions="$repetitions" \
  --benchmark_min_time="$min_time" --benchmark_report_aggregates_only=true \
  --benchmark_out_format=json --benchmark_out="$results" >/dev/null

echo "| Figure | Measured | Goal | Ratio |"
echo "|---|---|---|---|"
python3 bench/summarise.py "$results"
bash scripts/bench-system.sh "$build" $long
