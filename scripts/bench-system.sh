#!/usr/bin/env bash
# The running programs measured from outside: latency from an instrument's
# last byte to the document, idle load, memory, start time and messages
# lost under load, and uploads in a row to a local HTTPS service (documents/s,
# TLS handshakes), as markdown table rows "| Figure | Measured | Goal | Ratio |"
# (no header). Takes about ten minutes; --long runs the load for ten
# minutes instead of thirty seconds; --only FIGURE measures one of latency,
# idle, idle-full (input folders holding 50,000 files that are never taken),
# memory, start, load and uploads. Use a Release build on a quiet machine.
#   scripts/bench-system.sh BUILD_DIR [--long] [--only FIGURE]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: scripts/bench-system.sh BUILD_DIR [--long] [--only FIGURE]" >&2
  exit 2
fi
here="$(dirname "$0")"
exec python3 "$here/bench_system.py" "$(realpath "$1")/bin" "${@:2}"
