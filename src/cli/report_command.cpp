#include "cli/report_command.h"

#include <ostream>

#include "cli/exit_codes.h"
#include "report/report.h"

namespace kv {

const std::string_view kReportHelp =
    "usage: kelvandrost-cli report PROJECTDIR --output DIR [--data FILE]\n"
    "\n"
    "Writes the report for the paper into DIR (made when missing): report.html, one page\n"
    "that needs nothing outside DIR (figures as inline SVG, no script; prints to PDF from a\n"
    "browser without cut tables), and beside it the files it shows: model_selection.csv,\n"
    "model_estimates.csv, averaged_estimates.csv, averaged_derived.csv (when the models give\n"
    "derived quantities), data_summary.csv, best_model_coefficients.csv and figures/*.svg.\n"
    "\n"
    "The page holds the data summary (capture histories and females seen per year, and the\n"
    "import report NAME.report.txt when the project has one), the goodness of fit (c-hat,\n"
    "where it comes from, the bootstraps run), the AICc or QAICc table with weights, the\n"
    "model-averaged real parameters and derived quantities by year with plots (the best model\n"
    "beside the average), the best model's coefficients by name, notes on problem fits and a\n"
    "methods paragraph. Its c-hat is the one typed for the project in the desktop program,\n"
    "else the one the project offers (as \"table --chat offered\"); the page names it and the\n"
    "table and average command lines that print the same numbers. The averages are over all\n"
    "ranked models with the root-of-sum SE.\n"
    "\n"
    "  --output DIR  the folder to write into; files of these names are replaced\n"
    "  --data FILE   the capture-history file to summarise (default: the histories beside\n"
    "                the project's import report, else the first *.txt of PROJECTDIR, by\n"
    "                name, that reads as capture histories)\n"
    "\n"
    "The same project gives the same files, byte for byte, but for the page's date line.\n"
    "\n"
    "Exit status: 0 written, 1 a file could not be written, 2 bad arguments or a project\n"
    "that cannot be read or has no models.\n";

int runReportCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext&) {
    ReportOptions settings;
    settings.date = todayText();
    if (auto data = options.value("--data")) settings.dataFile = *data;
    const std::string output = *options.value("--output");
    auto report = buildReport(options.positional[0], settings);
    if (!report) {
        err << kProgram << ": report: " << report.error().describe() << "\n";
        return kCliBadInput;
    }
    if (Status written = writeReport(*report, output); !written) {
        err << kProgram << ": report: " << written.error().describe() << "\n";
        return kCliFailed;
    }
    for (const std::string& n : report->notes) err << kProgram << ": report: note: " << n << "\n";
    out << "wrote " << (std::filesystem::path(output) / kReportPageName).string() << " and " << (report->files.size() - 1)
        << " files beside it\n";
    return kCliOk;
}

}  // namespace kv
