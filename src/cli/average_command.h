#pragma once
// kelvandrost-cli average PROJECTDIR [--chat C] [--delta D | --confidence W] [--csv]: the
// model-averaged real parameters, from the project file and the results files only.
#include <iosfwd>
#include <string>
#include <vector>

namespace kv {

inline constexpr const char* kAverageHelp =
    "usage: kelvandrost-cli average PROJECTDIR [--chat C|offered] [--delta D | --confidence W]\n"
    "                               [--csv] [--per-model]\n"
    "\n"
    "Prints the model-averaged real parameters of the project in PROJECTDIR, for each PIM row\n"
    "and entry: the AICc-weighted estimate (QAICc-weighted with c-hat above 1, each model's\n"
    "variance then multiplied by c-hat), its unconditional SE, sum of w_i sqrt(var_i +\n"
    "(theta_i - theta_bar)^2), and the 95% interval on the logit scale. Only ranked models\n"
    "take part. An entry at a boundary counts with variance 0 and is noted; an entry without a\n"
    "usable estimate in models of more than 0.001 of the weight is \"not sure\": no estimate.\n"
    "\n"
    "  --chat C        over-dispersion c-hat (\"offered\": the most general model's)\n"
    "  --delta D       only the models within D of the best (weights renormalised)\n"
    "  --confidence W  only the best models up to a cumulative weight W, 0 < W <= 1\n"
    "                  (for example 0.95; weights renormalised)\n"
    "  --csv           comma-separated values with a header row, full precision\n"
    "  --per-model     every model's own estimates instead of the average\n";

// Runs the command; `args` are the arguments after "average". Gives the exit status: 0 done,
// 2 bad arguments or input.
int runAverageCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kv
