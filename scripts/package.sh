#!/usr/bin/env bash
# Builds the three programs for installing (build-package/, no tests or benchmarks) and makes
# the Debian package build-package/kelvandrost_VERSION_ARCH.deb. Its dependencies are worked
# out by dpkg-shlibdeps (package dpkg-dev; scripts/install-deps.sh installs it). Install it with
#     sudo apt-get install ./build-package/kelvandrost_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset package "$@"
cmake --build --preset package
(cd build-package && cpack)
dpkg-deb --info build-package/kelvandrost_*.deb
