#!/usr/bin/env bash
# The user guide is built, has pages, and names every key of the example
# settings file.
#   user_guide_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

pdf="$build/bin/CalvetorCapture-UG.pdf"
[ -f "$pdf" ] || fail "no $pdf"
[ "$(head -c 5 "$pdf")" = "%PDF-" ] || fail "$pdf is no PDF"
pages="$(grep -ac '/Type */Page\b' "$pdf" || true)"
echo "pages: $pages"
[ "$pages" -ge 5 ] || fail "the guide has $pages pages"
images="$(grep -ac '/Subtype */Image' "$pdf" || true)"
[ "$images" -ge 2 ] || fail "the screenshots are missing"

guide="$source/docs/user-guide.md"
ini="$source/site/CalvetorCapture.ini"
# Keys of key=value lines (also commented ones) and the keys the comments
# describe; the numbered [Equipment] entries and [Ports] keys COM<n> are named
# by their pattern.
keys="$( {
  grep -E '^;?[[:space:]]*[A-Za-z][A-Za-z0-9]*=' "$ini" | sed -E 's/^;?[[:space:]]*([A-Za-z0-9]+)=.*/\1/'
  grep -E '^;[[:space:]]+[A-Z][A-Za-z0-9]+[[:space:]]{2,}[^[:space:]]' "$ini" |
    sed -E 's/^;[[:space:]]+([A-Za-z0-9]+).*/\1/'
} | sed -E 's/^COM[0-9]+$/COM<n>/' | sort -u)"
missing=""
for key in $keys; do
  grep -qF "$key" "$guide" || missing="$missing $key"
done
[ -z "$missing" ] || fail "the guide does not name:$missing"
echo "PASS: $(wc -w <<<"$keys") keys named"

# Every message the troubleshooting tables name is one the program can show;
# an italic part stands for what the program fills in (a number, a name).
unknown=""
while IFS= read -r message; do
  while IFS= read -r piece; do
    [ "${#piece}" -lt 4 ] || grep -rqF -- "$piece" "$source/capture" || unknown="$unknown
  $piece"
  done < <(sed -E 's/\*[^*]*\*/\n/g' <<<"$message")
done < <(sed -n '/^### 8.2 /,/^## 9\./p' "$guide" | grep -E '^\| [^|-]' |
  grep -v '^| Message \|^| Entry text ' | sed -E 's/^\| ([^|]*[^ |]) *\|.*/\1/; s/ \(title .*//')
[ -z "$unknown" ] || fail "the troubleshooting tables name messages the program does not have:$unknown"
echo "PASS: the troubleshooting messages are the program's"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The recovery of a kept message works as written: the section's commands
# run on a program folder filled as a new user's first start fills it, with
# a message kept in Unread/, and the document carries the capture time.
user="$scratch/user"
folder="$user/.local/share/CalvetorCapture"
kept="NV-310_20260312101500.msg"
"$build/bin/calvetor-captured" --home "$folder" --fill-home 2>/dev/null || fail "--fill-home"
mkdir -p "$folder/Unread"
cp "$source/tests/corpus/NV-310/both-eyes.msg" "$folder/Unread/$kept"
commands="$(sed -n '/^### 6\.1 /,/^##* [0-9]/p' "$guide" | sed -n 's/^    //p')"
grep -q "calvetor-convert" <<<"$commands" || fail "the recovery section has no commands"
(cd "$user" && HOME="$user" PATH="$build/bin:$PATH" bash -euo pipefail -c "$commands") \
  >"$scratch/recovery.txt" || fail "the recovery commands failed"
grep -qF "<ExamDate>03/12/2026</ExamDate>" "$scratch/recovery.txt" || fail "the shown document lost the capture date"
document="$folder/out/lensmeter/CalvetorCaptureData.xml"
grep -qF "<ExamTime>10:15:00</ExamTime>" "$document" || fail "the delivered document lost the capture time"
[ ! -e "$folder/Unread/$kept" ] || fail "the kept message is still there"
echo "PASS: a kept message reaches the EMR with its capture time as the guide says"

# A code block's lines are never wrapped: a long command is set smaller, and
# one that cannot fit the page even so fails the guide.
long_command="sudo -u calvetor calvetor-captured --home /var/lib/calvetor-capture --check --and-then-some"
printf '# T\n\n    %s\n' "$long_command" >"$scratch/fits.md"
"$build/bin/calvetor-guide" "$scratch/fits.md" "$scratch/fits.pdf" || fail "a long command does not fit"
printf '# T\n\n    %s\n' "$(printf 'x%.0s' $(seq 1 300))" >"$scratch/wide.md"
if "$build/bin/calvetor-guide" "$scratch/wide.md" "$scratch/wide.pdf" 2>/dev/null; then
  fail "a code line wider than the page was wrapped"
fi
echo "PASS: code lines are kept whole"
