#!/usr/bin/env bash
# The running programs measured from outside: latency from an instrument's
# last byte to the document, idle load, memory, start time and messages
# lost under load, as markdown table rows "| Figure | Measured | Goal | Ratio |"
# (no header). Takes about eight minutes; --long runs the load for ten
# minutes instead of thirty seconds. Use a Release build on a quiet machine.
#   scripts/bench-system.sh BUILD_DIR [--long]
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != "--long" ]; }; then
  echo "usage: scripts/bench-system.sh BUILD_DIR [--long]" >&2
  exit 2
fi
here="$(dirname "$0")"
exec python3 "$here/bench_system.py" "$(realpath "$1")/bin" "${@:2}"
