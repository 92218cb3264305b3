#!/usr/bin/env bash
# Installs what is needed, builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -x build/bin/kelvandrost ]; then
  exec build/bin/kelvandrost "$@"
fi
# Without the desktop program: simulate a small data set and convert it with the command-line tool.
work=$(mktemp -d)
build/bin/kelvandrost-cli simulate --years 5 --seed 1 --output "$work/simdata.txt"
build/bin/kelvandrost-cli convert "$work/simdata.txt" "$work/modelinp.001" --years 5
cat "$work/modelinp.001"
