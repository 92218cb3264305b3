#pragma once
// Rebuild of the results table from the Engine listings (modelout.NNN) found in a folder, for a
// project whose project file was lost.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "project/table_row.h"

namespace kv {

// The model number in a listing's file name: "modelout." followed by the number in the pattern
// "000" ("modelout.007" -> 7, "modelout.1234" -> 1234). Nothing for any other name
// ("modelout.txt", "modelout.7", "modelout.0012", "modelout."), because the program could
// never address such a file through a row's "#".
std::optional<long long> listingNumber(std::string_view fileName);

// A listing that matched but could not be read.
struct RebuildFailure {
    std::string fileName;
    std::string message;
};

struct RebuildResult {
    // One row per readable listing, in model-number order: name (empty when the listing holds
    // none), the six statistics with the rebuild's columns, and "#" = the number in the file's
    // name in plain digits. Every listing is read afresh: nothing carries over from another.
    std::vector<TableRow> rows;
    // The highest number among the listing names, also those that could not be read, so that no
    // later run reuses a number; 0 when there is none.
    long long modelCounter = 0;
    std::vector<RebuildFailure> failures;
};

// Called with the file name before each listing is read (the window shows it in its caption).
using RebuildProgress = std::function<void(const std::string& fileName)>;

// Lists the folder's listings and reads each. Error only when the folder cannot be listed.
Result<RebuildResult> rebuildFromListings(const std::filesystem::path& folder,
                                          const RebuildProgress& onFile = {});

// The message after a rebuild: the row count followed by " models read" ("3 models read",
// "1 model read").
std::string modelsReadMessage(std::size_t rowCount);

// The number for the next run: the first n > counter (and n >= 1) whose listing file name
// ("modelout." + NNN) does not exist, so a stale listing is never read as the new model's and
// no model's listing is overwritten. `exists` is asked about the plain file name.
long long nextFreeModelNumber(long long counter,
                              const std::function<bool(const std::string& fileName)>& exists);

}  // namespace kv
