#!/usr/bin/env bash
# The running programs measured from outside: latency from an instrument's
# last byte to the document, idle load, memory, start time and messages
# lost under load, and uploads in a row to a local HTTPS service (documents/s,
# TLS handshakes), as markdown table rows "| Figure | Measured | Goal | Ratio |"
# (no header); with ser2net installed, also latency over rfc2217:// beside a
# local port and ten program folders of network channels idle. Takes about
# fifteen minutes; --long runs the load for ten minutes instead of thirty
# seconds; --only FIGURE measures one of latency, idle, idle-full (input
# folders holding 50,000 files that are never taken), memory, start, load,
# uploads, drain (5,000 kept uploads worked off beside a capturing channel),
# stop (with uploads queued to a service that hangs), noise (a noisy line for
# a minute), network-latency and clinic. Use a Release build on a quiet
# machine.
#   scripts/bench-system.sh BUILD_DIR [--long] [--only FIGURE]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: scripts/bench-system.sh BUILD_DIR [--long] [--only FIGURE]" >&2
  exit 2
fi
here="$(dirname "$0")"
exec python3 "$here/bench_system.py" "$(realpath "$1")/bin" "${@:2}"
