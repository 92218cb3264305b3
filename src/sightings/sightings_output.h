#pragma once
// What an import writes: the capture-history file, the IDs of its lines, and the report.
//
// The capture-history file has no place for an animal's ID (a "." in a trailing ID would be
// read as the weights column), so the IDs go to a CSV file beside it, one row per history line
// in the same order. Each history is written back to back and followed by a blank, so that the
// data file's year estimate finds the number of years; a weight, when the table gave one, follows
// that blank and always holds a ".", which is what turns the weights column on.
#include <filesystem>
#include <string>

#include "common/result.h"
#include "sightings/sightings_import.h"

namespace kv {

// The capture-history file's text (CR LF line ends).
std::string captureHistoryText(const ImportResult& result);

// "line,id" and one row per history line, IDs quoted where they must be (CR LF line ends).
std::string historyIdsCsv(const ImportResult& result);

// The files of an import, and what the report says about where they came from.
struct ImportFiles {
    std::filesystem::path sightings;
    std::filesystem::path histories;
    std::filesystem::path ids;
    std::filesystem::path report;
};

// The IDs file and the report beside the histories: histories.txt gives histories.ids.csv and
// histories.report.txt. Named after the histories so that two imports into one folder keep
// their own.
std::filesystem::path idsPathFor(const std::filesystem::path& histories);
std::filesystem::path reportPathFor(const std::filesystem::path& histories);

// The report's text (LF line ends).
std::string importReportText(const ImportResult& result, const ImportOptions& options, const ImportFiles& files);

// Writes the histories and the IDs (when some animal was used) and then the report, each file
// whole or not at all. Refuses files that would overwrite the sightings or each other.
Status writeImportFiles(const ImportResult& result, const ImportOptions& options, const ImportFiles& files);

}  // namespace kv
