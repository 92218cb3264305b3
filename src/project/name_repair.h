#pragma once
// Name repair: writes a model's name as the name marker into the PROC STOP line of its input
// file and its listing, so that a later rebuild can recover the name. Also the whole-file line
// rewrite that name repair and rename share.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "project/table_row.h"

namespace kv {

// The line rewrite: a line that contains "PROC STOP" (first occurrence at 1-based position p) and
// no "MODELNAME=" anywhere becomes its first p - 1 characters followed by
// "PROC STOP /* MODELNAME='" + name + "' */;" (whatever followed PROC STOP is dropped). Other
// lines are returned unchanged, so repairing twice changes nothing the second time.
std::string repairNameMarkerLine(std::string_view line, std::string_view name);
std::vector<std::string> repairNameMarkerLines(const std::vector<std::string>& lines,
                                               std::string_view name);

// How a whole-file rewrite ended when it did not fail.
enum class FileRewrite {
    Rewritten,  // the file was replaced by its rewritten copy
    Missing,    // there is no such file: skipped, nothing written
    Unchanged,  // the file exists but there was nothing to change: not written
};

// Reads the file's lines (CR LF or LF), passes each through `rewriteLine` and writes the result
// whole, every line followed by CR LF: the file is replaced only once its complete new copy is
// closed, so a failure leaves it as it was. The temporary copy's name matches no pattern the
// program enumerates.
Result<FileRewrite> rewriteFileLines(const std::filesystem::path& path,
                                     const std::function<std::string(std::string_view)>& rewriteLine);

// Repairs one model file in place.
Result<FileRewrite> repairNameMarkerFile(const std::filesystem::path& path, std::string_view name);

// What a name repair over the whole table did.
struct NameRepairReport {
    std::vector<std::string> rewritten;  // file names, in the order of work
    std::vector<std::string> missing;    // file names skipped because they do not exist
    std::vector<Error> failures;         // files that could not be rewritten (left as they were)
};

// Repairs, for each row from top to bottom, the input file and then the listing of that row's
// model (name from the "Model" cell, files from the "#" cell) in `folder`. `onFile` is called
// with each file name before it is looked at (the window shows it in its caption).
NameRepairReport repairProjectNames(const std::filesystem::path& folder,
                                    const std::vector<TableRow>& rows,
                                    const std::function<void(const std::string& fileName)>& onFile = {});

}  // namespace kv
