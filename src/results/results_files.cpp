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

Result<FileRewrite> renameModelResults(const fs::path& folder, long long n, std::string_view newName) {
    fs::path file = folder / resultsFileName(n);
    std::error_code ec;
    if (!fs::exists(file, ec)) return FileRewrite::Missing;
    auto text = readFile(file);
    if (!text) return text.error();
    // Ordered, so the rewritten file keeps the Engine's order of fields.
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object())
        return Error{"not a results file: the JSON is broken; the name was not changed in it", file.string(), 0};
    doc["model_name"] = utf8OrLatin1(newName);
    Status written = writeFileAtomic(file, doc.dump(2) + "\n");
    if (!written) return written.error();
    return FileRewrite::Rewritten;
}

}  // namespace kv
