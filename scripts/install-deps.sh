#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages. Safe to run
# again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential
  cmake
  pkg-config
  libgtest-dev
  libgmock-dev
  libxml2-dev
  libcurl4-openssl-dev
  libssl-dev
  openssl
  python3
  clang-format
  locales
  qt6-base-dev
  qt6-svg-dev
  dpkg-dev
  file
  desktop-file-utils
  groff-base
  logrotate
  systemd
  libbenchmark-dev
  clang
  libclang-rt-14-dev
  ser2net
  libdcmtk-dev
  dcmtk
  orthanc
  dicom3tools
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${packages[@]}"

# The DICOM tests start their own Orthanc on a free port; the package's
# service must not hold the archive's ports or run on a build machine.
if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  $sudo systemctl disable --now orthanc >/dev/null 2>&1 || true
elif [ -x /etc/init.d/orthanc ]; then
  $sudo /etc/init.d/orthanc stop >/dev/null 2>&1 || true
fi
