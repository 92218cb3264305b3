#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the three programs (not the tests and benchmarks) and starts
# the desktop program. On the first start the example project is copied to a working folder
# (KELVANDROST_EXAMPLE, by default ~/kelvandrost-example) and named in the settings file, so the
# program offers it as the recent project. An existing folder or settings file is never
# overwritten.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --programs
cmake --preset default
cmake --build --preset default --target kelvandrost Varnholt kelvandrost-cli
example=${KELVANDROST_EXAMPLE:-$HOME/kelvandrost-example}
if [ ! -e "$example" ]; then
  cp -r examples "$example"
fi
if [ ! -e build/bin/varnholt.ini ]; then
  printf '%s\r\n' "$example" > build/bin/varnholt.ini
fi
exec build/bin/kelvandrost "$@"
