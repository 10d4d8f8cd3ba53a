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
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${packages[@]}"
