#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the three programs for installing (build-package/, no tests or benchmarks, with
# Debian's hardening flags from dpkg-buildflags) and makes the Debian package
# build-package/kelvandrost_VERSION_ARCH.deb. Its dependencies are worked out by dpkg-shlibdeps
# (package dpkg-dev; scripts/install-deps.sh installs it). Where lintian is installed, the
# package is checked with `lintian --pedantic` and any error or warning tag fails the script.
# Install it with
#     sudo apt-get install ./build-package/kelvandrost_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset package "$@"
cmake --build --preset package
rm -f build-package/kelvandrost_*.deb
(cd build-package && cpack)
deb=$(ls build-package/kelvandrost_*.deb)
dpkg-deb --info "$deb"
if command -v lintian > /dev/null; then
  report=$(lintian --pedantic --display-info --fail-on none "$deb")
  printf '%s\n' "$report"
  if grep -q '^[EW]: ' <<< "$report"; then
    echo "package: lintian reports errors or warnings on $deb" >&2
    exit 1
  fi
fi
