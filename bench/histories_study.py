#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The full-history likelihood against the cohort lines on the same simulated studies: each study
# is simulated, converted both ways (convert, convert --individual), fitted with standard errors
# by the Engine, and the first entry of some real parameters compared with the truth: mean
# estimate, SD over the studies, mean SE and SE/SD.
#   bench/histories_study.py BINDIR [STUDIES] [YEARS]     (BINDIR holds kelvandrost-cli, Varnholt)
import json
import os
import statistics
import subprocess
import sys
import tempfile

bindir = sys.argv[1]
studies = int(sys.argv[2]) if len(sys.argv) > 2 else 100
years = sys.argv[3] if len(sys.argv) > 3 else "10"
truth = {"SRV-C": 0.85, "SRV-N": 0.85, "PSI-NC": 0.4, "P1-C": 0.5, "DLT1-C": 0.6}
kinds = {"cohort": [], "full-history": ["--individual"]}
est = {k: {p: [] for p in truth} for k in kinds}
se = {k: {p: [] for p in truth} for k in kinds}
cli = os.path.join(bindir, "kelvandrost-cli")
engine = os.path.join(bindir, "Varnholt")
with tempfile.TemporaryDirectory() as work:
    data = os.path.join(work, "sim.txt")
    for study in range(studies):
        subprocess.run([cli, "simulate", "--years", years, "--nc", "500", "--nn", "500", "--survival", "0.85",
                        "--phi-nn", "0.6", "--pc", "0.5", "--pn", "0.5", "--delta-c", "0.6",
                        "--seed", str(100 + study), "--output", data], check=True, capture_output=True)
        for kind, extra in kinds.items():
            inp = os.path.join(work, kind + ".inp")
            out = os.path.join(work, kind + ".out")
            subprocess.run([cli, "convert", data, inp, "--years", years] + extra, check=True, capture_output=True)
            with open(inp, encoding="utf-8") as f:
                text = f.read().replace("PROC ESTIMATE NOVAR", "PROC ESTIMATE")
            with open(inp, "w", encoding="utf-8") as f:
                f.write(text)
            subprocess.run([engine, "i=" + inp, "l=" + out, "profile=off"], check=True, capture_output=True)
            with open(out + ".json", encoding="utf-8") as f:
                results = json.load(f)
            for r in results["reals"]:
                if r["entry"] == 1 and r["parameter"] in truth:
                    est[kind][r["parameter"]].append(r["estimate"])
                    se[kind][r["parameter"]].append(r["se"] if r["se"] is not None else float("nan"))
print(f"{studies} studies of {years} years, 500 + 500 females")
print("| parameter | truth | likelihood | mean | SD | mean SE | SE/SD |")
print("|---|---|---|---|---|---|---|")
for p, t in truth.items():
    for kind in kinds:
        e, s = est[kind][p], se[kind][p]
        sd = statistics.stdev(e)
        print(f"| {p} | {t} | {kind} | {statistics.mean(e):.4f} | {sd:.4f} | {statistics.mean(s):.4f} | "
              f"{statistics.mean(s) / sd:.2f} |")
