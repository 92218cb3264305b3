#pragma once
// The report for the paper: one self-contained HTML page (figures as inline SVG, no script, no
// link outside its folder, print CSS so a browser prints it to PDF without cut tables) with the
// CSV files and SVG figures it shows. It says what the command line's `table` and `average` say
// at the c-hat the report names: it is built from the same loader and computations
// (results/project_results, selection, model_average, results_csv).
//
// Its parts: the data summary (capture histories and females seen per year, and the import
// report when the project has one), the goodness of fit (c-hat, where it comes from, the
// bootstraps run), the AICc/QAICc table with weights, the averaged real parameters and derived
// quantities by year with plots, the best model's coefficients by name, notes on problem fits,
// and a methods paragraph in plain words.
//
// Reproducible: the same project gives the same bytes in every file but for the page's one date
// line (`ReportOptions::date`).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace kv {

struct ReportOptions {
    // The capture-history file to summarise. Nothing: the histories beside the project's import
    // report (NAME.report.txt beside NAME.txt), else the first *.txt of the folder, by name, that
    // reads as capture histories.
    std::optional<std::filesystem::path> dataFile;
    std::string date;  // the page's date line, "2026-12-18"
};

struct ReportFile {
    std::string name;   // relative to the report's folder: "report.html", "figures/estimates_PI.svg"
    std::string bytes;
};

struct Report {
    std::vector<ReportFile> files;   // the page first
    std::vector<std::string> notes;  // what the report could not say, for the caller to show
    double cHat = 1;                 // the c-hat of its table and averages
};

// The page's file name in the report folder.
inline constexpr const char* kReportPageName = "report.html";

// Builds the report of the project in `folder`. Error when the project file cannot be read or
// holds no model.
Result<Report> buildReport(const std::filesystem::path& folder, const ReportOptions& options);

// Writes every file of the report into `outputFolder` (made when missing, with its figures/
// folder), each whole (temp file and rename); the page as `pageName`.
Status writeReport(const Report& report, const std::filesystem::path& outputFolder,
                   const std::string& pageName = kReportPageName);

// Today's date in UTC as "YYYY-MM-DD", for the date line.
std::string todayText();

}  // namespace kv
