# SPDX-License-Identifier: GPL-3.0-or-later
# Fits the full-history likelihood of histories.cpp with TMB on the files bench/histories_tmb.py
# writes into DIR, and prints what it finds as "key value..." lines:
#   Rscript histories.R TEMPLATE_DIR DIR
# lnL_at_engine: TMB's ln L at the Engine's estimates; lnL, beta, se: TMB's own fit (nlminb from
# the Engine's start, then Newton steps on TMB's exact Hessian); seconds: the fit inside R
# (MakeADFun, nlminb, sdreport), without R's start-up or the compilation.
suppressMessages(library(TMB))
args <- commandArgs(trailingOnly = TRUE)
tdir <- args[1]
dir <- args[2]
src <- file.path(tdir, "histories.cpp")
# Compiled once into the folder beside DIR, for every study of a run.
build <- file.path(dirname(dir), "tmb-build")
dir.create(build, showWarnings = FALSE)
old <- setwd(build)
if (!file.exists(dynlib("histories"))) {
  file.copy(src, file.path(build, "histories.cpp"), overwrite = TRUE)
  invisible(capture.output(compile("histories.cpp", flags = "-O2")))
}
dyn.load(dynlib("histories"))
setwd(old)
rd <- function(name) as.matrix(read.table(file.path(dir, name)))
Y <- scan(file.path(dir, "Y.txt"), quiet = TRUE)
standard <- scan(file.path(dir, "standard.txt"), quiet = TRUE)
pim <- rd("pim.txt"); storage.mode(pim) <- "integer"
X <- rd("X.txt")
hist <- rd("hist.txt"); storage.mode(hist) <- "integer"
n <- scan(file.path(dir, "n.txt"), quiet = TRUE)
engine <- scan(file.path(dir, "beta_engine.txt"), quiet = TRUE)
data <- list(Y = as.integer(Y), standard = as.integer(standard), pim = pim, X = X, hist = hist, n = n)
start <- scan(file.path(dir, "initial.txt"), quiet = TRUE)
seconds <- system.time({
  obj <- MakeADFun(data, list(beta = start), DLL = "histories", silent = TRUE)
  opt <- nlminb(obj$par, obj$fn, obj$gr, control = list(eval.max = 10000, iter.max = 10000))
  par <- opt$par
  for (i in 1:3) par <- par - solve(obj$he(par), as.numeric(obj$gr(par)))
  rep <- sdreport(obj, par.fixed = par, hessian.fixed = obj$he(par))
})[["elapsed"]]
cat("lnL_at_engine", format(-obj$fn(engine), digits = 17), "\n")
cat("lnL", format(-obj$fn(par), digits = 17), "\n")
cat("beta", format(par, digits = 17), "\n")
cat("se", format(sqrt(diag(rep$cov.fixed)), digits = 17), "\n")
cat("max_gradient", format(max(abs(obj$gr(par))), digits = 6), "\n")
cat("seconds", seconds, "\n")
