/*
 * Declares the table command and holds its help text, which is also the description of the exit
 * statuses that runTableCommand returns. The function takes options that are already opened, with
 * the project folder as the first positional argument, and reports through the two streams and its
 * return value.
 */
#pragma once
// kelvandrost-cli table PROJECTDIR [--chat C] [--csv]: the project's model-selection table,
// from the project file and the results files only.
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/command_options.h"

namespace kv {

// The text is a promise to scripts, so the CSV columns and statuses named in it must change
// together with the code. Its ranking rule worked through: with n = 10 and K = 8, n - K - 1 is 1
// and the model is ranked, but with c-hat counted as a parameter 10 - 9 - 1 is 0 and it is not. If
// 3 of 5 models are ranked the status is 3. Being inline, the constant can be included from
// several source files.
inline constexpr const char* kTableHelp =
    "usage: kelvandrost-cli table PROJECTDIR [--chat C|offered] [--csv]\n"
    "\n"
    "Prints the model-selection table of the project in PROJECTDIR (its varnholt.prj and the\n"
    "results files modelout.NNN.json), best model first: K, -2lnL, AIC, AICc, dAICc, Akaike\n"
    "weight and cumulative weight. Models without a results file are shown with the listing's\n"
    "ln L and AIC and are not ranked; a model whose n - K - 1 <= 0 (n - (K + 1) - 1 <= 0 with\n"
    "c-hat) has no AICc and is not ranked. Fits that did not converge, or whose maximum is in\n"
    "doubt, are ranked and marked in the note column (\"average\" leaves them out). Notes go to\n"
    "standard output after the table, or to standard error with --csv.\n"
    "\n"
    "  --chat C        over-dispersion c-hat; above 1 the table shows QAICc, dQAICc and QAICc\n"
    "                  weights, with K counting one more parameter for c-hat\n"
    "  --chat offered  the c-hat of the most general model (its bootstrap c-hat where one was\n"
    "                  run, else its goodness-of-fit c-hat)\n"
    "  --csv           comma-separated values with a header row, full precision; the columns\n"
    "                  are the same whatever the data: model, number, n, K, lnL, minus2lnL,\n"
    "                  AIC, criterion (AICc or QAICc), ic, delta, weight, cumulative_weight,\n"
    "                  c_hat, rank, converged, at_boundary, verdict (the fit in words, as\n"
    "                  the desktop's Fit column: \"converged\", \"converged, 2 at boundary\",\n"
    "                  \"not converged\", \"maximum in doubt\", \"no results\", ...), note\n"
    "                  (\"none\" when there is nothing to note, so that R reads it as text)\n"
    "\n"
    "Exit status: 0 every model of the project ranked, 3 some model not ranked (no or a broken\n"
    "results file, too many parameters, statistics missing), 4 no model ranked, 2 bad\n"
    "arguments or input. The table is written for 0, 3 and 4.\n";

// Runs the command. Gives the exit status (kTableHelp).
int runTableCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context);

}  // namespace kv
