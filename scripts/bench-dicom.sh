#!/usr/bin/env bash
# Measures the DICOM road against a throw-away Orthanc on 127.0.0.1: one
# message's objects built and stored (median), and 1,000 messages in a row
# (objects per second, memory). Usage: scripts/bench-dicom.sh [BUILD_DIR]
# (default build-release, configured with -DCALVETOR_BENCHMARKS=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
cmake --build "$build" --target calvetor-dicom-bench CalvetorData -j"$(nproc)" >/dev/null

# The archive keeps its files in memory where it can: the figures are the
# road's, not the disk's.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
orthanc_pid=""
cleanup() {
  [ -n "$orthanc_pid" ] && kill "$orthanc_pid" 2>/dev/null && wait "$orthanc_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
dicom_port=$(free_port)
http_port=$(free_port)
cat >"$work/orthanc.json" <<JSON
{
  "Name": "calvetor-bench", "StorageDirectory": "$work/db", "IndexDirectory": "$work/db",
  "HttpPort": $http_port, "DicomPort": $dicom_port, "DicomAet": "ARCHIVE",
  "DicomAlwaysAllowStore": true, "UnknownSopClassAccepted": true,
  "RemoteAccessAllowed": false, "AuthenticationEnabled": false, "Plugins": []
}
JSON
# Orthanc's toolkit, like ours, waits for delayed acknowledgements unless
# told not to.
TCP_NODELAY=1 Orthanc "$work/orthanc.json" >"$work/orthanc.log" 2>&1 &
orthanc_pid=$!
for _ in $(seq 300); do
  (exec 3<>"/dev/tcp/127.0.0.1/$dicom_port") 2>/dev/null && break
  sleep 0.1
done
"$build/bin/calvetor-dicom-bench" "$dicom_port"
