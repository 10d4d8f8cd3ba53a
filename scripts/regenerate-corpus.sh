#!/usr/bin/env bash
# Writes the expected output NAME.json of recorded messages
# tests/corpus/<model id>/NAME.msg: what the built calvetor-parse prints for
# them at the clock the corpus test uses (kCorpusTime in
# tests/boundary/corpus_test.cpp). Read the difference before committing it.
#
#   scripts/regenerate-corpus.sh [--build DIR] [MESSAGE.msg ...]
#
# Without messages, every recorded message; DIR is the build folder
# (build-test, the one scripts/test.sh makes, unless given).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-test"
if [ "${1:-}" = "--build" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 [--build DIR] [MESSAGE.msg ...]" >&2; exit 2; }
  build="$2"
  shift 2
fi
parse="$build/bin/calvetor-parse"
if [ ! -x "$parse" ]; then
  echo "regenerate-corpus: $parse not found; build first" >&2
  exit 2
fi

corpus_time="2026-07-04T14:05:09"

if [ $# -gt 0 ]; then
  messages=("$@")
else
  mapfile -t messages < <(find "$root/tests/corpus" -name '*.msg' | sort)
fi

for message in "${messages[@]}"; do
  if [ ! -f "$message" ] || [ "${message##*.}" != "msg" ]; then
    echo "regenerate-corpus: not a recorded message: $message" >&2
    exit 2
  fi
  model="$(basename "$(dirname "$message")")"
  expected="${message%.msg}.json"
  # Status 1 is a message the library refused: its output is expected too.
  status=0
  "$parse" --json --now "$corpus_time" "$model" "$message" >"$expected.new" || status=$?
  if [ "$status" -gt 1 ]; then
    rm -f "$expected.new"
    echo "regenerate-corpus: calvetor-parse failed on $message" >&2
    exit 1
  fi
  mv "$expected.new" "$expected"
  echo "$expected"
done
