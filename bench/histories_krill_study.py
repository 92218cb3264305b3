#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# What the full-history likelihood gains over the cohort lines on a covariate model: simulated
# studies of 15 years, 500 + 503 females, survival by state with a trend, PSI-NC by a yearly
# krill index (slope 0.8 on the standardised index), PSI-CC 0, capture 0.55 (breeders) and 0.45
# (non-breeders), calf detection 0.6. Each study is converted both ways (convert, convert
# --individual), the model
#   SRV-C, SRV-N ~ state + trend; PSI-NC ~ krill; PSI-CC = 0; P1-C, P2-C ~ 1; P1-N, P2-N ~ 1
# built over each and fitted by the Engine (profile=off). Prints, per likelihood, the mean
# estimate, SD over the studies, mean SE, SE/SD and the share of 95% intervals that hold the
# truth, for the krill slope, the PSI-NC intercept and the non-breeder capture probability.
#   bench/histories_krill_study.py BINDIR [STUDIES]
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile

bindir = sys.argv[1]
studies = int(sys.argv[2]) if len(sys.argv) > 2 else 100
cli = os.path.join(bindir, "kelvandrost-cli")
engine = os.path.join(bindir, "Varnholt")
YEARS = 15
krill = [math.sin(0.9 * t) + 0.3 * math.cos(2.3 * t) for t in range(1, YEARS + 1)]
mean, sd = statistics.mean(krill), statistics.stdev(krill)
inv = lambda x: 1 / (1 + math.exp(-x))
logit = lambda p: math.log(p / (1 - p))
truth = {"krill slope": 0.8, "PSI-NC intercept": -0.2, "logit P1-N": logit(0.45)}
kinds = {"cohort": [], "full-history": ["--individual"]}
est = {k: {p: [] for p in truth} for k in kinds}
se = {k: {p: [] for p in truth} for k in kinds}
with tempfile.TemporaryDirectory() as work:
    rates = os.path.join(work, "rates.csv")
    with open(rates, "w") as f:
        f.write("year,SRV-C,SRV-N,PSI-CC,PSI-NC,P1-C,P2-C,P1-N,P2-N,DLT1-C,DLT2-C\n")
        for t in range(1, YEARS + 1):
            f.write(f"{t},{inv(2.0 + 0.04 * (t - 1)):.6f},{inv(1.6 + 0.04 * (t - 1)):.6f},0,"
                    f"{inv(-0.2 + 0.8 * (krill[t - 1] - mean) / sd):.6f},0.55,0.55,0.45,0.45,0.6,0.6\n")
    cov = os.path.join(work, "krill.csv")
    with open(cov, "w") as f:
        f.write("year,krill\n" + "".join(f"{t},{krill[t - 1]:.6f}\n" for t in range(1, YEARS + 1)))
    model = os.path.join(work, "model.txt")
    with open(model, "w") as f:
        f.write("SRV-C, SRV-N ~ state + trend\nPSI-NC ~ krill\nPSI-CC = 0\nP1-C, P2-C ~ 1\nP1-N, P2-N ~ 1\n")
    data = os.path.join(work, "sim.txt")
    for study in range(studies):
        subprocess.run([cli, "simulate", "--rates", rates, "--nc", "500", "--nn", "503", "--seed", str(1000 + study),
                        "--output", data], check=True, capture_output=True)
        for kind, extra in kinds.items():
            conv, inp, out = (os.path.join(work, kind + s) for s in (".conv", ".inp", ".out"))
            subprocess.run([cli, "convert", data, conv, "--years", str(YEARS)] + extra, check=True, capture_output=True)
            subprocess.run([cli, "build", conv, "--model", model, "--covariates", cov, "--output", inp], check=True,
                           capture_output=True)
            subprocess.run([engine, "i=" + inp, "l=" + out, "profile=off"], check=True, capture_output=True)
            with open(out + ".json", encoding="utf-8") as f:
                beta = {b["name"]: b for b in json.load(f)["beta"]}
            for p, name in (("krill slope", "PSI-NC:krill"), ("PSI-NC intercept", "PSI-NC:(Intercept)"),
                            ("logit P1-N", "P1-N,P2-N:(Intercept)")):
                est[kind][p].append(beta[name]["estimate"])
                se[kind][p].append(beta[name]["se"] if beta[name]["se"] is not None else float("nan"))
print(f"{studies} studies of {YEARS} years, 500 + 503 females")
print("| coefficient | truth | likelihood | mean | SD | mean SE | SE/SD | 95% coverage |")
print("|---|---|---|---|---|---|---|---|")
for p, t in truth.items():
    for kind in kinds:
        e, s = est[kind][p], se[kind][p]
        sdv = statistics.stdev(e)
        cover = sum(abs(a - t) <= 1.959964 * b for a, b in zip(e, s)) / len(e)
        print(f"| {p} | {t:.4f} | {kind} | {statistics.mean(e):.4f} | {sdv:.4f} | {statistics.mean(s):.4f} | "
              f"{statistics.mean(s) / sdv:.2f} | {cover:.2f} |")
for p in truth:
    ratio = statistics.stdev(est["full-history"][p]) / statistics.stdev(est["cohort"][p])
    print(f"{p}: the full-history estimates' SD is {ratio:.2f} of the cohort's")
