#!/usr/bin/env bash
# Regenerates the example project in examples/: simulated capture histories (simdata.txt), their
# conversion into Engine input, and two models fitted from it by the Engine, with the project
# file that lists them. Every file is made by the program's own tools, the way the desktop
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

# What the Run command writes for model N named NAME: the name after " NAME=", and the name
# marker after PROC STOP, followed by one empty line.
name_model() {  # NAME < converted input > model input
  local name=$1
  sed -e "s|NAME=MOD1;|NAME=${name};|" \
      -e "s|^PROC STOP;\r\$|PROC STOP /* MODELNAME='${name}' */;\r\n\r|"
}

# Model 1: the converted input as it is, one PI for each year.
name_model 'PI(t)' < "$work/converted.inp" > "$work/modelinp.001"
# Model 2: the Edit menu's "Constant" on the PI row, one PI for all years.
sed -e 's|^PI; 4 5 6 7;\r$|PI; 4 4 4 4;\r|' "$work/converted.inp" | name_model 'PI(.)' > "$work/modelinp.002"

(cd "$work" && "$OLDPWD/$BIN/Varnholt" i=modelinp.001 l=modelout.001 && "$OLDPWD/$BIN/Varnholt" i=modelinp.002 l=modelout.002)

# The project file: one 8-line record per model, as the Run command appends the row: the name,
# then the statistics cut from the listing's "Log-likelihood" and "@@" lines, each decimal
# brought to four places (padded or cut, never rounded), then the model number.
project_record() {  # NAME NUMBER LISTING
  awk -v name="$1" -v number="$2" '
    function four(s,   p) {
      p = index(s, ".")
      if (p == 0) return s ".0000"
      return substr(s "0000", 1, p + 4)
    }
    { sub(/\r$/, "") }
    index($0, "Log-likelihood") {
      p = index($0, "Log-likelihood")
      ll = substr($0, p + 16, 12)
      aic = length($0) > 14 ? substr($0, length($0) - 13) : $0
    }
    index($0, "@@") {
      df = substr($0, 18, 4); g = substr($0, 22, 10); pooled = substr($0, 36, 4); chi = substr($0, 40, 10)
    }
    END {
      printf "%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n", name, four(ll), four(aic), df, four(g), pooled, four(chi), number
    }' "$3"
}
{
  project_record 'PI(t)' 1 "$work/modelout.001"
  project_record 'PI(.)' 2 "$work/modelout.002"
} > "$work/varnholt.prj"

mkdir -p "$OUT"
for f in simdata.txt modelinp.001 modelout.001 modelinp.002 modelout.002 varnholt.prj; do
  cp "$work/$f" "$OUT/$f"
done
echo "make-example: wrote $OUT/ (simdata.txt, two models, varnholt.prj)"
