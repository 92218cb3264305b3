/*
 * Runs the report command in two stages: buildReport reads the project and makes the contents in
 * memory, then writeReport puts them into the output folder. Keeping the stages apart lets a
 * project that cannot be used and a folder that cannot be written end with different exit
 * statuses. Notes and errors go to err, and the single closing line goes to out.
 */
#include "cli/report_command.h"

#include <ostream>

#include "cli/exit_codes.h"
#include "report/report.h"

namespace kv {

const std::string_view kReportHelp =
    "usage: kelvandrost-cli report PROJECTDIR --output DIR [--data FILE]\n"
    "\n"
    "Writes the report for the paper into DIR (made when missing): report.html, one\n"
    "page that needs nothing outside DIR (figures as inline SVG, no script; it\n"
    "prints to PDF from a browser without cut tables), and beside it the files it\n"
    "shows: model_selection.csv, model_estimates.csv, averaged_estimates.csv,\n"
    "averaged_derived.csv (when the models give derived quantities),\n"
    "data_summary.csv, best_model_coefficients.csv and figures/*.svg.\n"
    "\n"
    "The page holds the data summary (capture histories and females seen per year,\n"
    "and the import report NAME.report.txt when the project has one), the goodness\n"
    "of fit (c-hat, where it comes from, the bootstraps run), the AICc or QAICc\n"
    "table with weights, the model-averaged real parameters and derived quantities\n"
    "by year with plots (the best model beside the average), the best model's\n"
    "coefficients by name, notes on problem fits and a methods paragraph. Its c-hat\n"
    "is the one typed for the project in the desktop program, else the one the\n"
    "project offers (as \"table --chat offered\"); the page names it and the table\n"
    "and average command lines that print the same numbers. The averages are over\n"
    "all ranked models with the root-of-sum SE.\n"
    "\n"
    "  --output DIR  the folder to write into; files of these names are replaced\n"
    "  --data FILE   the capture-history file to summarise (default: the histories\n"
    "                beside the project's import report, else the first *.txt of\n"
    "                PROJECTDIR, by name, that reads as capture histories)\n"
    "\n"
    "The same project gives the same files, byte for byte, but for the page's date\n"
    "line.\n"
    "\n"
    "Exit status: 0 written, 1 a file could not be written, 2 bad arguments or a\n"
    "project that cannot be read or has no models.\n";

int runReportCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext&) {
    ReportOptions settings;
    // The date is handed in as a setting, which keeps it the one part of the page that depends on
    // the day.
    settings.date = todayText();
    if (auto data = options.value("--data")) settings.dataFile = *data;
    // Dereferenced without a test, because cliCommands lists --output as required for report.
    const std::string output = *options.value("--output");
    auto report = buildReport(options.positional[0], settings);
    if (!report) {
        err << kProgram << ": report: " << report.error().describe() << "\n";
        return kCliBadInput;
    }
    // The build has succeeded by now, so a failure here is one of writing and gives kCliFailed,
    // not kCliBadInput.
    if (Status written = writeReport(*report, output); !written) {
        err << kProgram << ": report: " << written.error().describe() << "\n";
        return kCliFailed;
    }
    // Notes come after the write, so they are printed only for a report that exists.
    for (const std::string& n : report->notes) err << kProgram << ": report: note: " << n << "\n";
    // The list of files includes the page itself, which is named separately, hence the minus one:
    // 9 files read as the page "and 8 files beside it".
    out << "wrote " << (std::filesystem::path(output) / kReportPageName).string() << " and " << (report->files.size() - 1)
        << " files beside it\n";
    return kCliOk;
}

}  // namespace kv
