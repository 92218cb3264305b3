#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The Engine's full-history likelihood against an independent implementation in TMB (Debian's
# r-cran-tmb; bench/tmb/histories.cpp): simulated studies of 15 years, 1,003 females, the model
#   SRV-C, SRV-N ~ state + trend;  PSI-NC ~ krill;  PSI-CC = 0;  P1-C, P2-C ~ 1;  P1-N, P2-N ~ 1;
#   PI ~ 1 (the simulated females all start in year 1, so a yearly PI has no data in late years)
# built with `build` over `convert --individual`, fitted by the Engine and by TMB. Prints, per
# study, the difference of the two ln L at the Engine's estimates, of the maxima, and the largest
# differences of the coefficients and of their SEs, and the times: the Engine's whole process
# (profile=off and the default) against TMB's fit inside R (without R's start-up and compiling).
#   bench/histories_tmb.py BINDIR [STUDIES]       (BINDIR holds kelvandrost-cli and Varnholt)
# Exits 0 with a note where Rscript or TMB is missing.
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
bindir = sys.argv[1]
studies = int(sys.argv[2]) if len(sys.argv) > 2 else 5
cli = os.path.join(bindir, "kelvandrost-cli")
engine = os.path.join(bindir, "Varnholt")
if shutil.which("Rscript") is None or subprocess.run(
        ["Rscript", "-e", "library(TMB)"], capture_output=True).returncode != 0:
    print("skipped: Rscript with the TMB package is not installed (apt-get install r-cran-tmb)")
    sys.exit(0)

YEARS = 15
krill = [math.sin(0.9 * t) + 0.3 * math.cos(2.3 * t) for t in range(1, YEARS + 1)]
mean = statistics.mean(krill)
sd = statistics.stdev(krill)
logit = lambda p: math.log(p / (1 - p))
inv = lambda x: 1 / (1 + math.exp(-x))


def rates_csv():
    lines = ["year,SRV-C,SRV-N,PSI-CC,PSI-NC,P1-C,P2-C,P1-N,P2-N,DLT1-C,DLT2-C"]
    for t in range(1, YEARS + 1):
        sc = inv(2.0 + 0.04 * (t - 1))
        sn = inv(2.0 - 0.4 + 0.04 * (t - 1))
        psi = inv(-0.2 + 0.8 * (krill[t - 1] - mean) / sd)
        lines.append(f"{t},{sc:.6f},{sn:.6f},0,{psi:.6f},0.55,0.55,0.45,0.45,0.6,0.6")
    return "\n".join(lines) + "\n"


def words(stmt):
    return stmt.replace(";", " ").split()


def parse_input(path):
    """The PIM, design, initial values and HISTORY lines of an Engine input bench/ writes."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    pim, X, hist, n, initial, standard = [], [], [], [], [], True
    order = ["PSI-CC", "SRV-C", "PSI-NC", "SRV-N", "PI", "P1-C", "P2-C", "P1-N", "P2-N", "DLT1-C", "DLT2-C"]
    codes = ["00", "0C", "0N", "C0", "CC", "CN", "N0", "NC", "NN"]
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        head = line.split(";")[0].strip()
        if line.startswith("HISTORY="):
            count, outcomes = line[len("HISTORY="):].rstrip(";").split(":")
            n.append(float(count))
            hist.append([codes.index(o.upper()) for o in outcomes.split()])
        elif head in order or head == "ALPHA":
            if head == "ALPHA":
                standard = False
            idx = [int(v) for v in words(line.split(";", 1)[1])]
            pim.append(idx + [0] * (YEARS - len(idx)))
        elif line.startswith("design matrix"):
            rows = int(line.split("rows=")[1].split()[0])
            for r in range(rows):
                X.append([float(v) for v in words(lines[i + 1 + r])])
            i += rows
        elif line.startswith("initial;"):
            initial = [float(v) for v in words(line[len("initial;"):])]
        i += 1
    cols = len(X[0])
    initial = (initial + [0.0] * cols)[:cols]
    return {"pim": pim, "X": X, "hist": hist, "n": n, "initial": initial, "standard": standard}


def write_matrix(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        for r in rows:
            f.write(" ".join(repr(v) for v in r) + "\n")


def engine_time(inp, out, extra):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run([engine, "i=" + inp, "l=" + out] + extra, check=True, capture_output=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


print(f"{studies} studies of {YEARS} years, 500 + 503 females; model "
      "SRV-C, SRV-N ~ state + trend; PSI-NC ~ krill; PSI-CC = 0; P1-C, P2-C ~ 1; P1-N, P2-N ~ 1; PI ~ 1")
print("| study | histories | K | lnL at the Engine's estimates, TMB - Engine | max lnL, TMB - Engine "
      "| max abs beta diff | max rel SE diff | Engine s (profile=off) | Engine s (default) | TMB s in R |")
print("|---|---|---|---|---|---|---|---|---|---|")
with tempfile.TemporaryDirectory() as tmp:
    work = os.environ.get("BENCH_WORK", tmp)  # BENCH_WORK keeps the files for a look
    with open(os.path.join(work, "rates.csv"), "w") as f:
        f.write(rates_csv())
    with open(os.path.join(work, "krill.csv"), "w") as f:
        f.write("year,krill\n" + "".join(f"{t},{krill[t - 1]:.6f}\n" for t in range(1, YEARS + 1)))
    with open(os.path.join(work, "model.txt"), "w") as f:
        f.write("SRV-C, SRV-N ~ state + trend\nPSI-NC ~ krill\nPSI-CC = 0\nP1-C, P2-C ~ 1\nP1-N, P2-N ~ 1\nPI ~ 1\n")
    run = lambda *a: subprocess.run(list(a), check=True, capture_output=True)
    for study in range(studies):
        data, conv, inp, out = (os.path.join(work, n) for n in ("sim.txt", "conv.inp", "built.inp", "out"))
        run(cli, "simulate", "--rates", os.path.join(work, "rates.csv"), "--nc", "500", "--nn", "503",
            "--seed", str(500 + study), "--output", data)
        run(cli, "convert", data, conv, "--years", str(YEARS), "--individual")
        run(cli, "build", conv, "--model", os.path.join(work, "model.txt"), "--covariates",
            os.path.join(work, "krill.csv"), "--output", inp)
        default = engine_time(inp, out, []) if os.environ.get("BENCH_QUICK") is None else float("nan")
        fast = engine_time(inp, out, ["profile=off"])
        with open(out + ".json", encoding="utf-8") as f:
            res = json.load(f)
        model = parse_input(inp)
        d = os.path.join(work, "r")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "Y.txt"), "w") as f:
            f.write(f"{YEARS}\n")
        with open(os.path.join(d, "standard.txt"), "w") as f:
            f.write("1\n" if model["standard"] else "0\n")
        write_matrix(os.path.join(d, "pim.txt"), model["pim"])
        write_matrix(os.path.join(d, "X.txt"), model["X"])
        write_matrix(os.path.join(d, "hist.txt"), model["hist"])
        write_matrix(os.path.join(d, "n.txt"), [[v] for v in model["n"]])
        beta = [b["estimate"] for b in res["beta"]]
        write_matrix(os.path.join(d, "beta_engine.txt"), [[v] for v in beta])
        write_matrix(os.path.join(d, "initial.txt"), [[v] for v in model["initial"]])
        r = subprocess.run(["Rscript", os.path.join(here, "tmb", "histories.R"), os.path.join(here, "tmb"), d],
                           capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("TMB's fit failed:\n" + r.stderr[-3000:])
        tmb = {}
        for line in r.stdout.splitlines():  # the compiler's lines come first, the figures last
            key, *vals = line.split() or [""]
            if key in ("lnL_at_engine", "lnL", "beta", "se", "max_gradient", "seconds"):
                tmb[key] = [float(v) for v in vals]
        se = [b["se"] for b in res["beta"]]
        db = max(abs(a - b) for a, b in zip(tmb["beta"], beta))
        ds = max(abs(a - b) / b for a, b in zip(tmb["se"], se))
        print(f"| {study + 1} | {len(model['n'])} | {len(beta)} | {tmb['lnL_at_engine'][0] - res['lnL']:.2e} "
              f"| {tmb['lnL'][0] - res['lnL']:.2e} | {db:.1e} | {ds:.1e} | {fast:.3f} | {default:.3f} "
              f"| {tmb['seconds'][0]:.3f} |")
