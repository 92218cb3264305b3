#include "results/results_files.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "common/textfile.h"
#include "results/results_json.h"

namespace kv {

namespace fs = std::filesystem;

Result<FileRewrite> deleteModelResults(const fs::path& folder, long long n) {
    fs::path file = folder / resultsFileName(n);
    std::error_code ec;
    if (!fs::exists(file, ec)) return FileRewrite::Missing;
    if (!fs::remove(file, ec) || ec)
        return Error{"cannot delete the results file: " + ec.message(), file.string(), 0};
    return FileRewrite::Rewritten;
}

namespace {

// Rewrites the fields of a results file that `change` sets; Missing when there is no file.
template <typename Change>
Result<FileRewrite> rewriteResults(const fs::path& file, const char* what, Change change) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return FileRewrite::Missing;
    auto text = readFile(file);
    if (!text) return text.error();
    // Ordered, so the rewritten file keeps the Engine's order of fields.
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object())
        return Error{std::string("not a results file: the JSON is broken; ") + what, file.string(), 0};
    change(doc);
    Status written = writeFileAtomic(file, doc.dump(2) + "\n");
    if (!written) return written.error();
    return FileRewrite::Rewritten;
}

}  // namespace

Result<FileRewrite> renameModelResults(const fs::path& folder, long long n, std::string_view newName) {
    return rewriteResults(folder / resultsFileName(n), "the name was not changed in it",
                          [&](nlohmann::ordered_json& doc) {
                              doc["model_name"] = utf8OrLatin1(newName);
                              doc["model_number"] = n;
                          });
}

Result<FileRewrite> recordModelInResults(const fs::path& folder, long long n, std::string_view name,
                                         std::optional<long> firstYear) {
    return rewriteResults(folder / resultsFileName(n), "the model's number and name were not recorded in it",
                          [&](nlohmann::ordered_json& doc) {
                              doc["model_name"] = utf8OrLatin1(name);
                              doc["model_number"] = n;
                              if (firstYear)
                                  doc["first_year"] = *firstYear;
                              else
                                  doc.erase("first_year");
                          });
}

}  // namespace kv
