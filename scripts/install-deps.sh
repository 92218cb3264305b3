#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building, running and testing need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# lintian checks the Debian package (the test package_passes_lintian, about a minute).
$SUDO apt-get install -y -q --no-install-recommends \
  g++ cmake ninja-build pkg-config \
  qt6-base-dev qt6-base-dev-tools libgl-dev \
  qt6-svg-dev \
  libeigen3-dev nlohmann-json3-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  parallel desktop-file-utils appstream groff-base dpkg-dev file lintian \
  xvfb xauth xdg-utils fonts-dejavu-core locales
