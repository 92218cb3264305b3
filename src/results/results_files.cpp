#include "results/results_files.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/results_schema.h"
#include "common/textfile.h"
#include "results/results_reader.h"

namespace kv {

namespace fs = std::filesystem;
namespace field = results_schema::field;

namespace {

// The Engine's files nest four deep (the file, "gof", "bootstrap"; the file, "reals", a real).
constexpr std::size_t kMaxNesting = 32;

// The deepest nesting of "[" and "{" outside strings; stops counting once past kMaxNesting.
std::size_t nestingDepth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size() && deepest <= kMaxNesting; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The file as the Engine lays it out: one field of the file per line, the elements of "beta",
// "reals" and "derived" one per line, every value compact, so that no field, known or not, grows by being
// indented.
std::string resultsFileText(const nlohmann::ordered_json& doc) {
    constexpr auto keep = nlohmann::ordered_json::error_handler_t::replace;
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : doc.items()) {
        out += first ? "\n " : ",\n ";
        first = false;
        out += nlohmann::ordered_json(key).dump() + ": ";
        if ((key == "beta" || key == "reals" || key == "derived") && value.is_array() && !value.empty()) {
            out += "[";
            for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ",\n  " : "\n  ") + value[i].dump(-1, ' ', false, keep);
            out += "\n ]";
        } else {
            out += value.dump(-1, ' ', false, keep);
        }
    }
    return out + "\n}\n";
}

}  // namespace

Result<FileRewrite> deleteModelResults(const fs::path& folder, long long n) {
    fs::path file = folder / resultsFileName(n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return FileRewrite::Missing;
    if (!fs::remove(file, ec) || ec)
        return Error{"cannot delete the results file: " + ec.message(), file.string(), 0};
    return FileRewrite::Rewritten;
}

namespace {

// Rewrites the fields of a results file that `change` sets; Missing when there is no file.
template <typename Change>
Result<FileRewrite> rewriteResults(const fs::path& file, const char* what, Change change) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return FileRewrite::Missing;
    auto text = readRegularFile(file, kMaxResultsFileBytes);
    if (!text) return text.error();
    if (nestingDepth(*text) > kMaxNesting)
        return Error{"not a results file: its brackets nest more than " + std::to_string(kMaxNesting) +
                         " deep; " + what,
                     file.string(), 0};
    // Ordered, so the rewritten file keeps the Engine's order of fields.
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object())
        return Error{std::string("not a results file: the JSON is broken; ") + what, file.string(), 0};
    change(doc);
    Status written = writeFileAtomic(file, resultsFileText(doc));
    if (!written) return written.error();
    return FileRewrite::Rewritten;
}

}  // namespace

Result<FileRewrite> renameModelResults(const fs::path& folder, long long n, std::string_view newName) {
    return rewriteResults(folder / resultsFileName(n), "the name was not changed in it",
                          [&](nlohmann::ordered_json& doc) {
                              doc[field::kModelName] = utf8OrLatin1(newName);
                              doc[field::kModelNumber] = n;
                          });
}

Result<FileRewrite> recordModelInResults(const fs::path& folder, long long n, std::string_view name,
                                         std::optional<long> firstYear) {
    return rewriteResults(folder / resultsFileName(n), "the model's number and name were not recorded in it",
                          [&](nlohmann::ordered_json& doc) {
                              doc[field::kModelName] = utf8OrLatin1(name);
                              doc[field::kModelNumber] = n;
                              if (firstYear)
                                  doc[field::kFirstYear] = *firstYear;
                              else
                                  doc.erase(field::kFirstYear);
                          });
}

}  // namespace kv
