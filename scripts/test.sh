#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds everything and runs every test: the normal build first,
# then the core's and the Engine's tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default -DKV_WERROR=ON
cmake --build --preset default
QT_QPA_PLATFORM=offscreen ctest --preset default
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize
