#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building, running and testing need; with --programs only
# those that configuring and building the three programs need (scripts/start.sh). A package
# already installed is not asked for again: apt-get (update and install) runs only when
# dpkg-query finds one missing.
set -euo pipefail
# Configuring the normal build finds the test and benchmark libraries too, so they are here.
programs=(
  g++ cmake ninja-build pkg-config gzip
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-svg-dev
  libeigen3-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
)
# lintian checks the Debian package (the test package_passes_lintian, about a minute); chromium
# renders the report and prints it to PDF (ReportTest.ABrowserRendersThePageAndPrintsItToPdf,
# skipped without it).
tests=(
  parallel desktop-file-utils appstream groff-base dpkg-dev file lintian
  xvfb xauth xdg-utils locales chromium
)
wanted=("${programs[@]}")
if [ "${1:-}" != "--programs" ]; then wanted+=("${tests[@]}"); fi
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
echo "install-deps: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
