#!/usr/bin/env bash
# The Debian package of the build: its files, its dependencies as
# dpkg-shlibdeps found them in the binaries, and its maintainer scripts.
#   deb_package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/calvetor-deb.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb="$(find "$work" -maxdepth 1 -name 'calvetor-capture_*.deb' -print -quit)"
[ -n "$deb" ] || { cat "$work/cpack.log"; fail "no package"; }
echo "package: $(basename "$deb")"

depends="$(dpkg-deb --field "$deb" Depends)"
echo "Depends: $depends"
tr ',' '\n' <<<"$depends" | sed -e 's/^ *//' -e 's/ .*//' >"$work/depends"
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 \
  libqt6svg6 libcurl4 libxml2 libssl3; do
  grep -qxF "$package" "$work/depends" || fail "Depends lacks $package"
done

dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for file in /usr/bin/CalvetorCapture /usr/bin/calvetor-captured /usr/bin/calvetor-parse \
  /usr/bin/calvetor-convert /usr/bin/calvetor-sim /usr/include/calvetor/calvetor_data.h \
  /usr/share/calvetor-capture/CalvetorCapture-UG.pdf \
  /usr/share/calvetor-capture/site/CalvetorCapture.ini \
  /usr/share/applications/calvetor-capture.desktop \
  /usr/share/icons/hicolor/scalable/apps/calvetor-capture.svg \
  /usr/share/man/man1/calvetor-captured.1 /usr/lib/systemd/system/calvetor-captured.service \
  /usr/lib/systemd/system/calvetor-captured@.service \
  /usr/lib/sysusers.d/calvetor-capture.conf /usr/lib/udev/rules.d/60-calvetor-capture.rules \
  /etc/logrotate.d/calvetor-capture \
  /etc/systemd/system/calvetor-captured.service.d/folders.conf; do
  grep -qx "$file" "$work/files" || fail "the package lacks $file"
done
grep -Eq '^/usr/lib/(.*/)?libCalvetorData\.so\.1$' "$work/files" || fail "no libCalvetorData.so.1"
if grep -E '_tests$|calvetor-guide|^/usr/local/' "$work/files"; then
  fail "the package holds files that are not its own"
fi

dpkg-deb --control "$deb" "$work/control"
[ -x "$work/control/postinst" ] || fail "no postinst"
grep -q 'systemd-sysusers calvetor-capture.conf' "$work/control/postinst" || fail "postinst"
grep -qx /etc/logrotate.d/calvetor-capture "$work/control/conffiles" || fail "conffiles"
echo "PASS"
