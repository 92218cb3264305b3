#pragma once
// The Engine's machine-readable results: LISTING.json beside every listing (modelout.001 ->
// modelout.001.json). Reading is tolerant: every field may be missing (older or partial files)
// and then reads as "not known"; a file that is not JSON, or holds a field of the wrong kind,
// is an error naming the file (and the field or line).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/model_files.h"
#include "common/result.h"
#include "results/model_results.h"

namespace kv {

// The results file of a listing: resultsFileNameOfListing (common/model_files.h), the Engine's rule.
// The results file of model n: "modelout.NNN.json".
std::string resultsFileName(long long n);

// Parses the text of a results file; `fileName` names it in errors.
Result<ModelResults> parseModelResults(std::string_view text, const std::string& fileName);

// The largest results file read: a model of a thousand real parameters writes well under 1 MiB.
inline constexpr std::uintmax_t kMaxResultsFileBytes = 64u << 20;

// Reads and parses a results file. Error when it cannot be read or is broken, when it is not a
// regular file (a named pipe, a device, a link loop: the message says which) or is larger than
// kMaxResultsFileBytes.
Result<ModelResults> readModelResults(const std::filesystem::path& path);

// The text as valid UTF-8: unchanged when it is valid UTF-8, else taken as Latin-1 and
// converted, so no byte is lost (JSON strings must be UTF-8).
std::string utf8OrLatin1(std::string_view text);

}  // namespace kv
