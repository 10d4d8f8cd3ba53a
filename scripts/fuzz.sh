#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan into
# build-fuzz/, replays their seed corpora (the recorded messages, the example
# site, fuzz/seeds) and runs each target for SECONDS (600 unless given).
# Inputs found to be new are kept in build-fuzz/corpus/<target>/, crashes in
# build-fuzz/crashes/; the script fails when any target failed.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
build=build-fuzz
targets=(parse emr-input ini framing)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCALVETOR_FUZZ=ON -DCALVETOR_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target CalvetorData calvetor-fuzz-seeds \
  "${targets[@]/#/calvetor-fuzz-}"

rm -rf "$build/seeds"
"$build/bin/calvetor-fuzz-seeds" "$build/seeds"
mkdir -p "$build/crashes"
# The targets' scratch files (error logs, the document or INI file under
# test) stay inside the build folder.
export TMPDIR="$PWD/$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== calvetor-fuzz-$target: ${seconds}s"
  # Errors, leaks and crashes stop the run; the inputs that caused them land
  # in the crashes folder.
  if ! "$build/bin/calvetor-fuzz-$target" "$corpus" "$build/seeds/$target" \
      -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/crashes/$target-" -print_final_stats=1 \
      >"$build/$target.log" 2>&1; then
    status=1
    echo "calvetor-fuzz-$target FAILED, see $build/$target.log" >&2
  fi
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: " "$build/$target.log" \
    | tail -3 || true
done
exit "$status"
