#pragma once
// kelvandrost-cli table PROJECTDIR [--chat C] [--csv]: the project's model-selection table,
// from the project file and the results files only.
#include <iosfwd>
#include <string>
#include <vector>

namespace kv {

inline constexpr const char* kTableHelp =
    "usage: kelvandrost-cli table PROJECTDIR [--chat C|offered] [--csv]\n"
    "\n"
    "Prints the model-selection table of the project in PROJECTDIR (its varnholt.prj and the\n"
    "results files modelout.NNN.json), best model first: K, -2lnL, AIC, AICc, dAICc, Akaike\n"
    "weight and cumulative weight. Models without a results file are shown with the listing's\n"
    "ln L and AIC and are not ranked. Notes go to standard output after the table, or to\n"
    "standard error with --csv.\n"
    "\n"
    "  --chat C        over-dispersion c-hat; above 1 the table shows QAICc, dQAICc and QAICc\n"
    "                  weights, with K counting one more parameter for c-hat\n"
    "  --chat offered  the c-hat of the most general model (its bootstrap c-hat where one was\n"
    "                  run, else its goodness-of-fit c-hat)\n"
    "  --csv           comma-separated values with a header row, full precision\n";

// Runs the command; `args` are the arguments after "table". Gives the exit status: 0 done,
// 2 bad arguments or input.
int runTableCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kv
