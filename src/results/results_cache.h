#pragma once
// The project's results kept in memory between reads: `update` reads a model's results file only
// when the model is new, its file's time changed, or its row's statistics changed, so following
// the results table (a model run, deleted or renamed) costs a file-time check per model.
#include <cstddef>
#include <filesystem>
#include <map>
#include <vector>

#include "results/results_table.h"
#include "results/selection.h"

namespace kv {

class ResultsCache {
public:
    // The models of `rows` with their results files from `folder`, in row order. A model read
    // before whose file time and row (apart from the name) stand as they were is taken from
    // memory with the row's name; models no longer in `rows` are dropped. The caller clears the
    // cache when the folder changes.
    ProjectResults update(const std::filesystem::path& folder, const std::vector<TableRow>& rows);

    void clear() { cache_.clear(); }
    std::size_t size() const { return cache_.size(); }
    // How many models were read from their files since the cache was made.
    std::size_t reads() const { return reads_; }

private:
    struct Cached {
        std::filesystem::file_time_type time;
        TableRow row;
        ModelEntry entry;
    };
    std::map<long long, Cached> cache_;  // by model number
    std::size_t reads_ = 0;
};

}  // namespace kv
