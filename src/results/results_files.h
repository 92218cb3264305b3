#pragma once
// The results file travels with its listing: Delete removes it, Rename rewrites its model name.
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "project/name_repair.h"  // FileRewrite

namespace kv {

// Removes modelout.NNN.json of model n from `folder`. Missing when there is none (older
// models); Error when it exists but cannot be removed.
Result<FileRewrite> deleteModelResults(const std::filesystem::path& folder, long long n);

// Sets "model_name" in modelout.NNN.json of model n to `newName` (taken as UTF-8, or as
// Latin-1 when it is not valid UTF-8) and writes the file whole, keeping every other field and
// the order of the fields. Missing when there is none; Error, with the file left as it was,
// when it is not a JSON object or cannot be written.
Result<FileRewrite> renameModelResults(const std::filesystem::path& folder, long long n,
                                       std::string_view newName);

// Records in modelout.NNN.json of model n what the project knows and the Engine does not: the
// model's number ("model_number"), the name the project shows ("model_name") and, when the
// project sets one, the calendar year of study year 1 ("first_year"; removed when unset). The
// file is written whole, every other field kept in its order. Missing when there is none.
Result<FileRewrite> recordModelInResults(const std::filesystem::path& folder, long long n, std::string_view name,
                                         std::optional<long> firstYear);

}  // namespace kv
