/*
 * Declares the entry point of the average command and carries its help text, which also serves as
 * the reference for the exit status and the CSV columns. The function has the CommandRun
 * signature, so a CommandDescription can hold it in its run field; changing a parameter here
 * breaks that fit. By that contract openCommand has already dealt with --help, unknown options and
 * the count of words, and the command itself judges the values. Results go to out and messages to
 * err, so CSV rows can be piped without notes among them.
 */
#pragma once
// kelvandrost-cli average PROJECTDIR [--chat C] [--delta D | --confidence W] [--se-form F]
// [--include-not-converged] [--first-year Y] [--csv] [--per-model] [--derived | --beta]: the
// model-averaged real parameters (or derived quantities, or the coefficients of named terms),
// from the project file and the results files only.
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/command_options.h"

namespace kv {

// The compiler joins the adjacent literals into one string, so each piece needs its own newline
// escape and no comma may stand between them; inline gives all including files the same
// definition. The interval formula, worked through: an estimate of 0.8 with SE 0.05 has logit
// 1.386 and half-width 1.959964 * 0.05 / (0.8 * 0.2) = 0.612, so the limits 0.774 and 1.999 on the
// logit scale become about 0.684 and 0.881. They are uneven around 0.8 but stay between 0 and 1.
// At exactly 0 or 1 the divisor is 0 and the formula has no value.
inline constexpr const char* kAverageHelp =
    "usage: kelvandrost-cli average PROJECTDIR [--chat C|offered] [--delta D | --confidence W]\n"
    "                               [--se-form root-of-sum|sum-of-roots]\n"
    "                               [--include-not-converged] [--first-year Y]\n"
    "                               [--csv] [--per-model] [--derived | --beta]\n"
    "\n"
    "Prints the model-averaged real parameters of the project in PROJECTDIR, for each PIM row\n"
    "and entry: the AICc-weighted estimate theta_bar (QAICc-weighted with c-hat above 1, each\n"
    "model's variance then multiplied by c-hat), its unconditional SE and the 95% interval on\n"
    "the logit scale, logit(theta_bar) +- z SE / (theta_bar (1 - theta_bar)); the normal\n"
    "quantile z is 1.959964, as in the Engine's own intervals. The unconditional SE is\n"
    "by default the root-of-sum form, sqrt(sum w_i (var_i + (theta_i - theta_bar)^2))\n"
    "(the usual form, and the default of R's model-averaging packages).\n"
    "Only ranked models take part, and of those only fits that converged: a fit that did not\n"
    "converge, or whose maximum is in doubt, is left out with a note and the weights are\n"
    "renormalised over the rest. An entry at a boundary counts with variance 0 and is noted.\n"
    "A negligible model cannot blank an entry: per entry, the models that give it no SE (not\n"
    "estimable, no estimate, NOVAR, at a boundary) are left out of that entry's average when\n"
    "their summed weight is below 1%, the weights renormalised over the rest, and the note\n"
    "names them and their weight. At 1% or more they stay (a NOVAR value then leaves the\n"
    "entry without SE), and models without a usable estimate make the entry \"not sure\" (no\n"
    "estimate) unless they alone weigh below 1%, when they alone are left out. Interval\n"
    "parameters (survival, transition) show their first and last year. A fixed entry (PIM index\n"
    "0, or fixed in every model) is a constant: its SE is 0 and its interval the value itself,\n"
    "averaged and with --per-model alike.\n"
    "\n"
    "  --chat C        over-dispersion c-hat (\"offered\": the most general model's)\n"
    "  --delta D       only the models within D of the best (weights renormalised)\n"
    "  --confidence W  only the best models up to a cumulative weight W, 0 < W <= 1\n"
    "                  (for example 0.95; weights renormalised)\n"
    "  --se-form F     root-of-sum (the default) or sum-of-roots,\n"
    "                  sum w_i sqrt(var_i + (theta_i - theta_bar)^2), never larger\n"
    "  --include-not-converged\n"
    "                  average fits that did not converge or whose maximum is in doubt too\n"
    "  --first-year Y  the calendar year of study year 1 (default: the project's setting in\n"
    "                  kelvandrost-project.txt; without one, study years 1, 2, ...)\n"
    "  --csv           comma-separated values with a header row, full precision; the columns\n"
    "                  are the same whatever the data: parameter, entry, first_year,\n"
    "                  last_year, estimate, se, lcl, ucl, fixed, contributing_models,\n"
    "                  boundary_weight, left_out_weight, criterion, c_hat, subset, se_form,\n"
    "                  models_averaged, note (\"none\" when there is nothing to note)\n"
    "  --per-model     every model's own estimates instead of the average, one row per model\n"
    "                  and entry with the model's number, rank, delta and weight (--chat\n"
    "                  applies) and whether it is in the average (--delta, --confidence and\n"
    "                  --include-not-converged apply)\n"
    "  --derived       the quantities the Engine derives from the real parameters instead:\n"
    "                  calving interval, breeding proportion, detection of breeders and\n"
    "                  non-breeders, calf seen with a detected breeder, by interval or year,\n"
    "                  and their means over all years (\"all\"). Averaged as the reals are\n"
    "                  (same models, weights, c-hat and SE form), from the delta-method rows;\n"
    "                  a model without the quantity or its SE is left out as above. A\n"
    "                  quantity a model gives once (constant rates) stands for each of its\n"
    "                  years. The interval is on the scale that keeps the quantity in range,\n"
    "                  as the Engine's own: for the calving interval log(x - 1), so\n"
    "                  1 + (x - 1) exp(+-z SE / (x - 1)) stays above 1; logit for\n"
    "                  proportions; a quantity this program does not know gets none. With\n"
    "                  --csv: quantity, label, entry, first_year, last_year, estimate, se,\n"
    "                  lcl, ucl, interval_scale, contributing_models, left_out_weight,\n"
    "                  criterion, c_hat, subset, se_form, models_averaged, note. With\n"
    "                  --per-model: every model's rows as its file gives them, the\n"
    "                  bootstrap's percentile intervals too (a method column)\n"
    "  --beta          the coefficients of named terms instead (design columns by the names\n"
    "                  that models built from formulas give them, e.g. PSI-NC:prey), each\n"
    "                  averaged only over the models that hold the term, their weights\n"
    "                  renormalised among them (the \"weight\" column says how much of the\n"
    "                  set they carry), with the same SE form, c-hat and 1% rule; interval\n"
    "                  estimate +- 1.959964 SE on the logit scale. A coefficient's meaning depends\n"
    "                  on the other terms of each model: compare it only across models where\n"
    "                  it means the same. Columns without a name are passed over. With --csv:\n"
    "                  term, estimate, se, lcl, ucl, contributing_models, holding_models,\n"
    "                  term_weight, left_out_weight, criterion, c_hat, subset, se_form,\n"
    "                  models_averaged, note\n"
    "\n"
    "Exit status: 0 every model of the project averaged and every entry estimated, 3 some\n"
    "model left out (no or a broken results file, not ranked, not converged) or some entry\n"
    "\"not sure\", 4 nothing averaged (with --derived: also when no averaged model's file\n"
    "holds derived quantities; with --beta: when no averaged model has a named term), 2 bad\n"
    "arguments or input. A model that --delta or --confidence leaves out does not count.\n"
    "The output is written for 0, 3 and 4.\n";

// Runs the command. Gives the exit status (kAverageHelp).
int runAverageCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context);

}  // namespace kv
