/*
 * Recovers table rows from the listing files of a folder and finds model numbers that are still
 * free. rebuildFromListings runs in two passes: it first collects and sorts the names that
 * listingNumber accepts, then reads them one at a time and turns each into a row or a failure.
 * nextFreeModelNumber builds its names in the same pattern, so both agree on which file belongs to
 * a number.
 */
#include "project/rebuild.h"

#include <algorithm>
#include <system_error>

#include "common/numbers.h"
#include "enginefiles/listing.h"

namespace kv {

namespace fs = std::filesystem;

std::optional<long long> listingNumber(std::string_view fileName) {
    constexpr std::string_view prefix = "modelout.";
    if (fileName.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view digits = fileName.substr(prefix.size());
    // Fifteen digits reach at most 999999999999999, which fits a long long, so the sum below
    // cannot overflow.
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    long long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    // Only the name the program itself gives model n ("000" pattern) belongs to model n.
    if (formatModelNumber(n) != digits) return std::nullopt;
    return n;
}

std::string modelsReadMessage(std::size_t rowCount) {
    return std::to_string(rowCount) + (rowCount == 1 ? " model read" : " models read");
}

Result<RebuildResult> rebuildFromListings(const fs::path& folder, const RebuildProgress& onFile) {
    std::vector<std::pair<long long, std::string>> listings;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return Error{"cannot list the folder: " + ec.message(), folder.string(), 0};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Error{"cannot list the folder: " + ec.message(), folder.string(), 0};
        std::string name = it->path().filename().string();
        if (auto n = listingNumber(name)) listings.emplace_back(*n, std::move(name));
    }
    // Directory order is unspecified. The pairs compare by number first, so 1000 comes after 999,
    // where the names as text would put it earlier.
    std::sort(listings.begin(), listings.end());

    RebuildResult out;
    for (const auto& [number, name] : listings) {
        out.modelCounter = std::max(out.modelCounter, number);
        if (onFile) onFile(name);
        // Each listing is read by a fresh scanner, so a missing line never shows another
        // listing's values.
        auto listing = readListingFile(folder / name, /*rebuildColumns=*/true);
        if (!listing) {
            out.failures.push_back({name, listing.error().message});
            continue;
        }
        const FitStatistics& s = listing->statistics;
        out.rows.push_back({listing->modelName.value_or(std::string()), s.LogLikelihood, s.AIC, s.Df,
                            s.Gtotal, s.PooledDf, s.ChiSq, formatInteger(number)});
    }
    return out;
}

long long nextFreeModelNumber(long long counter,
                              const std::function<bool(const std::string& fileName)>& exists) {
    // A negative counter starts the search at 1, as 0 does: -5 and 0 both start at 1, 7 starts at
    // 8.
    long long n = counter < 0 ? 1 : counter + 1;
    while (exists("modelout." + formatModelNumber(n))) ++n;
    return n;
}

}  // namespace kv
