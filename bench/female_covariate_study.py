#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Do fits recover per-female covariates? Simulated studies of 12 years, 600 + 600 females, each
# female of a site (A 50%, B 30%, C 20%; PSI-NC moved by -0.8 for B and +0.4 for C on the logit
# scale) and injured in a year with chance 0.15 (survival moved by -1.0 in that year), the other
# rates constant (survival 0.88, PSI-NC 0.45, PSI-CC 0, capture 0.5, calf detection 0.6). Each
# study: `simulate --female-effects`, `convert`, then `build --data ... --female-covariates ...`
# with the model
#   SRV-C, SRV-N ~ state + injury; PSI-NC ~ factor(site); PSI-CC = 0; P1-C, P2-C, P1-N, P2-N ~ 1;
#   PI ~ 1
# (covariates raw, so the coefficients are the simulated effects), fitted by the Engine with
# profile=off. Prints the mean estimate, SD, mean SE, SE/SD and 95% coverage of the three effects.
#   bench/female_covariate_study.py BINDIR [STUDIES]
import json
import os
import statistics
import subprocess
import sys
import tempfile

bindir = sys.argv[1]
studies = int(sys.argv[2]) if len(sys.argv) > 2 else 100
cli = os.path.join(bindir, "kelvandrost-cli")
engine = os.path.join(bindir, "Varnholt")
YEARS = "12"
truth = {"injury": -1.0, "site B": -0.8, "site C": 0.4}
suffix = {"injury": ":injury", "site B": ":factor(site)B", "site C": ":factor(site)C"}
est = {p: [] for p in truth}
se = {p: [] for p in truth}
failed = 0
with tempfile.TemporaryDirectory() as work:
    effects = os.path.join(work, "effects.txt")
    with open(effects, "w") as f:
        f.write("factor site A=0.5 B=0.3 C=0.2\nyearly injury binary 0.15\n"
                "effect PSI-NC site=B -0.8\neffect PSI-NC site=C 0.4\n"
                "effect SRV-C injury -1.0\neffect SRV-N injury -1.0\n")
    model = os.path.join(work, "model.txt")
    with open(model, "w") as f:
        f.write("SRV-C, SRV-N ~ state + injury\nPSI-NC ~ factor(site)\nPSI-CC = 0\n"
                "P1-C, P2-C, P1-N, P2-N ~ 1\nPI ~ 1\n")
    data, conv, inp, out = (os.path.join(work, n) for n in ("sim.txt", "sim.inp", "built.inp", "out"))
    for study in range(studies):
        subprocess.run([cli, "simulate", "--years", YEARS, "--nc", "600", "--nn", "600", "--survival", "0.88",
                        "--phi-cc", "0", "--phi-nn", "0.55", "--pc", "0.5", "--pn", "0.5", "--delta-c", "0.6",
                        "--female-effects", effects, "--seed", str(2000 + study), "--output", data],
                       check=True, capture_output=True)
        subprocess.run([cli, "convert", data, conv, "--years", YEARS], check=True, capture_output=True)
        subprocess.run([cli, "build", conv, "--model", model, "--data", data, "--female-covariates",
                        os.path.join(work, "sim.covariates.csv"), "--female-covariates",
                        os.path.join(work, "sim.covariates-by-year.csv"), "--raw-covariates", "--output", inp],
                       check=True, capture_output=True)
        r = subprocess.run([engine, "i=" + inp, "l=" + out, "profile=off"], capture_output=True)
        if r.returncode != 0:
            failed += 1
            continue
        with open(out + ".json", encoding="utf-8") as f:
            beta = json.load(f)["beta"]
        for p in truth:
            b = next(b for b in beta if b["name"].endswith(suffix[p]))
            est[p].append(b["estimate"])
            se[p].append(b["se"] if b["se"] is not None else float("nan"))
print(f"{studies} studies of {YEARS} years, 600 + 600 females ({failed} fits failed)")
print("| effect | truth | mean | SD | mean SE | SE/SD | 95% coverage |")
print("|---|---|---|---|---|---|---|")
for p, t in truth.items():
    e, s = est[p], se[p]
    sd = statistics.stdev(e)
    cover = sum(abs(a - t) <= 1.959964 * b for a, b in zip(e, s)) / len(e)
    print(f"| {p} | {t} | {statistics.mean(e):.4f} | {sd:.4f} | {statistics.mean(s):.4f} | "
          f"{statistics.mean(s) / sd:.2f} | {cover:.2f} |")
