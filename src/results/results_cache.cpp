#include "results/results_cache.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kv {

namespace fs = std::filesystem;

ProjectResults ResultsCache::update(const fs::path& folder, const std::vector<TableRow>& rows) {
    ProjectResults project;
    std::map<long long, Cached> kept;
    project.models.reserve(rows.size());
    for (const TableRow& row : rows) {
        const long long n = row.size() > kColNumber ? modelNumberOfCell(row[kColNumber]) : 0;
        std::error_code ec;
        auto time = fs::last_write_time(folder / resultsFileName(n), ec);
        if (ec) time = fs::file_time_type::min();
        auto it = cache_.find(n);
        // A model read before is taken again while its file and its statistics stand as
        // they were; the name comes from the row (a rename changes only the name).
        const bool same = it != cache_.end() && it->second.time == time && it->second.row.size() == row.size() &&
                          std::equal(row.begin() + (row.empty() ? 0 : 1), row.end(),
                                     it->second.row.begin() + (row.empty() ? 0 : 1));
        ModelEntry entry;
        if (same) {
            entry = it->second.entry;
            if (!row.empty()) entry.name = row[kColModel];
        } else {
            entry = loadModelEntry(folder, row);
            ++reads_;
        }
        kept[n] = Cached{time, row, entry};
        project.models.push_back(std::move(entry));
    }
    cache_ = std::move(kept);
    return project;
}

}  // namespace kv
