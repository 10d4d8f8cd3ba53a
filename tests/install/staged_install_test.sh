#!/usr/bin/env bash
# The installation as a package lays it out, staged in a temporary folder,
# and its programs run from there: they find the library and the site
# defaults through the installed layout, not through the build tree.
#   staged_install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/calvetor-install.XXXXXX")"
window=""
cleanup() {
  if [ -n "$window" ]; then kill "$window" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install"; }
bin="$stage/usr/bin"
data="$stage/usr/share/calvetor-capture"
unset LD_LIBRARY_PATH CALVETOR_HOME

step "installed files"
for file in usr/bin/CalvetorCapture usr/bin/calvetor-captured usr/bin/calvetor-parse \
  usr/bin/calvetor-convert usr/bin/calvetor-sim usr/include/calvetor/calvetor_data.h \
  usr/include/calvetor/calvetor_data.hpp usr/share/calvetor-capture/CalvetorCapture-UG.pdf \
  usr/share/calvetor-capture/site/CalvetorCapture.ini \
  usr/share/calvetor-capture/site/CalvetorTemplate.xml \
  usr/share/calvetor-capture/calvetor-capture-tray.desktop \
  usr/share/applications/calvetor-capture.desktop \
  usr/share/icons/hicolor/scalable/apps/calvetor-capture.svg \
  usr/share/man/man1/CalvetorCapture.1 usr/share/man/man1/calvetor-captured.1 \
  usr/share/man/man1/calvetor-parse.1 usr/share/man/man1/calvetor-convert.1 \
  usr/share/man/man1/calvetor-sim.1 usr/lib/systemd/system/calvetor-captured.service \
  usr/lib/systemd/system/calvetor-captured@.service \
  usr/lib/sysusers.d/calvetor-capture.conf usr/lib/udev/rules.d/60-calvetor-capture.rules \
  etc/systemd/system/calvetor-captured.service.d/folders.conf etc/logrotate.d/calvetor-capture; do
  [ -e "$stage/$file" ] || fail "not installed: $file"
done
library="$(find "$stage/usr/lib" -name 'libCalvetorData.so.1' -print -quit)"
[ -n "$library" ] || fail "no libCalvetorData.so.1"
[ -L "$library" ] && [ -f "$(readlink -f "$library")" ] || fail "$library is no link to the library"
for file in "$bin"/*; do
  case "$(basename "$file")" in
    CalvetorCapture | calvetor-captured | calvetor-parse | calvetor-convert | calvetor-sim) ;;
    *) fail "installed a program that is not one: $file" ;;
  esac
done

step "calvetor-parse reads a corpus message through the installed library"
corpus="$source/tests/corpus/NV-310/both-eyes.msg"
"$bin/calvetor-parse" --json --now 2026-07-04T14:05:09 NV-310 "$corpus" >"$work/parsed.json"
diff -u "${corpus%.msg}.json" "$work/parsed.json" || fail "calvetor-parse output differs"

step "calvetor-captured --fill-home fills a service folder from the installed defaults"
home="$work/home"
"$bin/calvetor-captured" --home "$home" --fill-home
cmp -s "$data/site/LM_DataTemplate.xml" "$home/LM_DataTemplate.xml" || fail "template not copied"
[ "$(grep -ci '^DeviceActive=N' "$home/CalvetorCapture.ini")" = 4 ] || fail "channels not off"
[ "$(stat -c %a "$home/CalvetorCapture.ini")" = 600 ] || fail "INI readable by others"
[ -d "$home/out/lensmeter" ] && [ -d "$home/in/phoropter" ] || fail "the example's folders were not made"
grep -qF "DataPath=$home/out/lensmeter/" "$home/CalvetorCapture.ini" || fail "the INI names other folders"
echo "; mine" >>"$home/CalvetorCapture.ini"
"$bin/calvetor-captured" --home "$home" --fill-home
tail -n 1 "$home/CalvetorCapture.ini" | grep -q '^; mine$' || fail "--fill-home replaced the INI"

step "calvetor-captured --check on the installed defaults"
"$bin/calvetor-captured" --home "$home" --check >"$work/check.txt" || { cat "$work/check.txt"; fail "--check"; }
cat "$work/check.txt"
[ "$(grep -c '^Device [1-4]: off, ' "$work/check.txt")" = 4 ] || fail "--check lines"

step "calvetor-convert makes the build tree's document"
"$bin/calvetor-convert" --home "$home" --now 2026-07-04T14:05:09 --model NV-310 "$corpus" \
  >"$work/installed.xml"
"$build/bin/calvetor-convert" --home "$home" --now 2026-07-04T14:05:09 --model NV-310 "$corpus" \
  >"$work/built.xml"
grep -q '<?xml' "$work/installed.xml" || fail "no document"
cmp "$work/built.xml" "$work/installed.xml" || fail "documents differ"

step "the installed library logs into the program folder"
{ printf 'Calvetor NV310\r\n'; head -c 40000 /dev/zero | tr '\0' ' '; } >"$work/long.msg"
"$bin/calvetor-convert" --home "$home" --model NV-310 "$work/long.msg" >/dev/null 2>&1 || true
grep -q 'ParseNV310data=1' "$home/CalvetorDLL.err" || fail "no CalvetorDLL.err in the program folder"
[ ! -e "$(dirname "$library")/CalvetorDLL.err" ] || fail "the library logged beside itself"

step "the window fills a new user's folder and starts in the tray"
mkdir -m 700 "$work/run"
XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" HOME="$work" QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=0 "$bin/CalvetorCapture" --tray >"$work/window.log" 2>&1 &
window=$!
user="$work/data/CalvetorCapture"
for _ in $(seq 100); do
  [ -f "$user/CalvetorCapture.ini" ] && [ -f "$user/WebTest01.xml" ] && break
  sleep 0.1
done
[ -f "$user/WebTest01.xml" ] || { cat "$work/window.log"; fail "the user's folder was not filled"; }
[ -d "$user/out/lensmeter" ] || { cat "$work/window.log"; fail "the example's folders were not made"; }
sleep 1
kill -0 "$window" 2>/dev/null || { cat "$work/window.log"; fail "the window ended"; }
kill -TERM "$window"
status=0
wait "$window" || status=$?
window=""
[ "$status" = 0 ] || { cat "$work/window.log"; fail "the window ended with $status"; }
[ "$(grep -ci '^DeviceActive=N' "$user/CalvetorCapture.ini")" = 4 ] || fail "channels not off"
[ "$(stat -c %a "$user")" = 700 ] || fail "the user's folder is open to others"

step "the service unit, desktop entries, manual pages, log rotation"
# The unit names the program without a folder (systemd looks in /usr/bin and
# /usr/local/bin); here it is the staged one.
sed "s|=calvetor-captured |=$bin/calvetor-captured |" \
  "$stage/usr/lib/systemd/system/calvetor-captured.service" >"$work/calvetor-captured.service"
grep -q "^ExecStart=$bin/calvetor-captured --home" "$work/calvetor-captured.service" ||
  fail "the unit does not start calvetor-captured"
systemd-analyze verify --man=no "$work/calvetor-captured.service"
# The template, as an instance: one program folder of a clinic's server.
sed "s|=calvetor-captured |=$bin/calvetor-captured |" \
  "$stage/usr/lib/systemd/system/calvetor-captured@.service" >"$work/calvetor-captured@front.service"
grep -q "^ExecStart=$bin/calvetor-captured --home %S/calvetor-capture/%i$" \
  "$work/calvetor-captured@front.service" || fail "the template does not serve its own folder"
systemd-analyze verify --man=no "$work/calvetor-captured@front.service"
desktop-file-validate "$stage/usr/share/applications/calvetor-capture.desktop" \
  "$data/calvetor-capture-tray.desktop"
for page in "$stage"/usr/share/man/man1/*.1; do
  warnings="$(groff -man -ww -z "$page" 2>&1)"
  [ -z "$warnings" ] || fail "$page: $warnings"
done
logs="$work/logs"
mkdir -m 700 "$logs"
printf 'entry\r\n' >"$logs/CalvetorCapture.err"
printf 'entry\r\n' >"$logs/CalvetorDLL.err"
sed -e "s|/var/lib/calvetor-capture|$logs|" -e '/^ *su /d' \
  "$stage/etc/logrotate.d/calvetor-capture" >"$work/logrotate.conf"
logrotate --force --state "$work/logrotate.state" "$work/logrotate.conf"
[ -f "$logs/CalvetorCapture.err.1" ] && [ ! -e "$logs/CalvetorCapture.err" ] ||
  fail "CalvetorCapture.err was not rotated"
[ -f "$logs/CalvetorDLL.err.1" ] || fail "CalvetorDLL.err was not rotated"
echo "PASS"
