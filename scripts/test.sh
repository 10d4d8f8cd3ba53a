#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs all tests, then
# replays the fuzz targets' seed corpora and fuzzes each target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-test -DCALVETOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-test -j"$(nproc)"
ctest --test-dir build-test --output-on-failure -j"$(nproc)"
scripts/fuzz.sh 20
