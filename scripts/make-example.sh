#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the example project in examples/: simulated capture histories (simdata.txt), their
# conversion into Engine input, and two models fitted from it by the Engine (each input, listing
# and results file), with the project file that lists them, so the results table and the model
# selection show them ranked on first use. Every file is made by the program's own tools, the way the desktop
# program's Run command makes them. Needs the built programs (scripts/build.sh); BIN names
# another folder that holds them.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${BIN:-build/bin}
OUT=examples

for tool in kelvandrost-cli Varnholt; do
  if [ ! -x "$BIN/$tool" ]; then
    echo "make-example: $BIN/$tool is missing; build first (scripts/build.sh)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The simulation window's defaults: 5 years, 1000 females starting with a calf, 1000 without.
"$BIN/kelvandrost-cli" simulate --seed 20240611 --output "$work/simdata.txt"
"$BIN/kelvandrost-cli" convert "$work/simdata.txt" "$work/converted.inp" --years 5

# Each model is fitted into the project in $work as the desktop's Run command fits it: the next
# number, the name written into the input, the Engine's listing, the row added to varnholt.prj.
fit() {  # INPUT NAME
  "$BIN/kelvandrost-cli" fit "$1" --project "$work" --name "$2" --engine "$BIN/Varnholt" > /dev/null
}

# The conversion writes NOVAR (its form is fixed); the example's fits have standard errors, so
# NOVAR is left out with the comment the program writes when it leaves it out of an input for
# analysis (Build model, model sets, the selection view's refit).
sed -e 's|^PROC ESTIMATE NOVAR |/* NOVAR left out: this model is fitted with standard errors and intervals */\r\nPROC ESTIMATE |' \
  "$work/converted.inp" > "$work/with-se.inp"
# Model 1: the converted input, one PI for each year.
fit "$work/with-se.inp" 'PI(t)'
# Model 2: the Edit menu's "Constant" on the PI row, one PI for all years.
sed -e 's|^PI; 4 5 6 7;\r$|PI; 4 4 4 4;\r|' "$work/with-se.inp" > "$work/pi-constant.inp"
fit "$work/pi-constant.inp" 'PI(.)'

mkdir -p "$OUT"
for f in simdata.txt varnholt.prj modelinp.001 modelout.001 modelout.001.json \
         modelinp.002 modelout.002 modelout.002.json; do
  cp "$work/$f" "$OUT/$f"
done
echo "make-example: wrote $OUT/ (simdata.txt, two models with their results, varnholt.prj)"
