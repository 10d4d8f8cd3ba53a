#!/usr/bin/env bash
# The whole road in under half a minute, without an instrument: two simulated
# instruments on pseudo-terminals, calvetor-captured serving them from a
# throw-away program folder, a document per report in the output folder, and
# an EMR input document turned into the command text the refractor head
# receives.
#   scripts/demo.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(realpath "${1:-build}")/bin"
for program in calvetor-captured calvetor-sim; do
  [ -x "$bin/$program" ] || { echo "demo: $bin/$program is missing; build first" >&2; exit 1; }
done

home="$(mktemp -d "${TMPDIR:-/tmp}/calvetor-demo.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/out" "$home/in" "$home/ports"
cp site/*.xml "$home/"
{
  cat <<INI
[1]
DeviceActive=Y
DeviceName=NV-310
CommPort=$home/ports/lensmeter
DataPath=$home/out/
InDataPath=
UniqueXMLFileName=Y
Connection=Local File
WebDeviceID=
[2]
DeviceActive=Y
DeviceName=AutoDioptrixMS
CommPort=$home/ports/refractor
DataPath=$home/out/
InDataPath=$home/in/
UniqueXMLFileName=Y
Connection=Local File
WebDeviceID=
INI
  for device in 3 4; do
    printf '[%s]\nDeviceActive=N\nDeviceName=NV-310\nCommPort=%s\nDataPath=%s/out/\nInDataPath=\nUniqueXMLFileName=Y\nConnection=Local File\nWebDeviceID=\n' \
      "$device" "$device" "$home"
  done
  sed -n '/^\[Equipment\]/,$p' site/CalvetorCapture.ini
} > "$home/CalvetorCapture.ini"

step() { printf '\n== %s\n' "$*"; }
# Waits up to $1 seconds for command $2... to succeed.
wait_for() {
  local limit=$(( $1 * 10 )); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  echo "demo: timed out waiting for: $*" >&2
  for log in "$home"/*.log; do echo "--- $log" >&2; cat "$log" >&2; done
  return 1
}

step "Two simulated instruments on pseudo-terminals"
"$bin/calvetor-sim" --ini "$home/CalvetorCapture.ini" --link "$home/ports/lensmeter" \
  --wait-open --stay --noise 5 --chunks NV-310 tests/corpus/NV-310/both-eyes.msg \
  > "$home/lensmeter.log" 2>&1 &
pids+=($!)
"$bin/calvetor-sim" --ini "$home/CalvetorCapture.ini" --link "$home/ports/refractor" \
  --wait-open --stay AutoDioptrixMS tests/corpus/AutoDioptrixMS/all-blocks.msg \
  > "$home/refractor.log" 2>&1 &
pids+=($!)
wait_for 5 test -L "$home/ports/lensmeter"
wait_for 5 test -L "$home/ports/refractor"
ls -l "$home/ports" | tail -n +2

step "calvetor-captured --check"
"$bin/calvetor-captured" --home "$home" --check || true

step "calvetor-captured serving the two channels"
"$bin/calvetor-captured" --home "$home" 2> "$home/captured.log" &
captured=$!
pids+=("$captured")

count_documents() { [ "$(find "$home/out" -name '*.xml' | wc -l)" -ge "$1" ]; }
wait_for 15 count_documents 2
cat "$home/captured.log"
for document in "$home"/out/*.xml; do
  step "Document $(basename "$document")"
  cat "$document"
done

step "What the instruments saw"
cat "$home/lensmeter.log" "$home/refractor.log"

step "An EMR input document for the refractor head"
cp docs/examples/emr-input-AutoDioptrixMS.xml "$home/in/.incoming"
mv "$home/in/.incoming" "$home/in/patient-12345.xml"
received() { grep -q '^received' "$home/refractor.log"; }
wait_for 10 received
no_input_left() { [ -z "$(ls -A "$home/in")" ]; }
wait_for 5 no_input_left
grep '^received\|^answered' "$home/refractor.log"
echo "(the input document was taken and deleted)"

step "Stopping"
kill -TERM "$captured"
wait "$captured" || true
tail -n 1 "$home/captured.log"
