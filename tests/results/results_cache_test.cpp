// The results cache rereads a results file only when it changed, and forgets models that left
// the project.
#include "results/results_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "selection_fixtures.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class ResultsCacheTest : public testing::TempProject {
protected:
    // Rewrites model n's results file and moves its time on, so the change is seen whatever
    // the file system's time resolution.
    void rewrite(long long n, const std::string& json) {
        const fs::path file = dir_ / resultsFileName(n);
        const auto before = fs::last_write_time(file);
        write(resultsFileName(n), json);
        fs::last_write_time(file, before + std::chrono::seconds(2));
    }

    ResultsCache cache_;
};

TEST_F(ResultsCacheTest, ReadsOnlyTheFilesThatChanged) {
    writeThreeModels();
    ProjectResults first = cache_.update(dir_, rows_);
    ASSERT_EQ(first.models.size(), 3u);
    EXPECT_EQ(cache_.reads(), 3u);

    // Nothing changed: nothing is read, and the same results come back.
    ProjectResults again = cache_.update(dir_, rows_);
    EXPECT_EQ(cache_.reads(), 3u);
    ASSERT_EQ(again.models.size(), 3u);
    EXPECT_EQ(again.models[1].results->minus2lnL, first.models[1].results->minus2lnL);

    // M2's file is written again with other figures: only it is read.
    rewrite(2, testing::modelJson("M2", 3, "91.0", {}));
    ProjectResults changed = cache_.update(dir_, rows_);
    EXPECT_EQ(cache_.reads(), 4u);
    ASSERT_TRUE(changed.models[1].results);
    EXPECT_EQ(changed.models[1].results->minus2lnL, 91.0);
    EXPECT_EQ(changed.models[0].results->minus2lnL, 100.0);
}

TEST_F(ResultsCacheTest, ARenameTakesTheNameWithoutARead) {
    writeThreeModels();
    cache_.update(dir_, rows_);
    rows_[2][kColModel] = "M3 renamed";
    ProjectResults renamed = cache_.update(dir_, rows_);
    EXPECT_EQ(cache_.reads(), 3u);
    EXPECT_EQ(renamed.models[2].name, "M3 renamed");

    // A changed statistic in the row is a changed model: it is read again.
    rows_[2][kColAic] = "106.0000";
    cache_.update(dir_, rows_);
    EXPECT_EQ(cache_.reads(), 4u);
}

TEST_F(ResultsCacheTest, RemovedModelsAndFilesAreDropped) {
    writeThreeModels();
    cache_.update(dir_, rows_);

    // A model deleted from the project leaves the cache.
    rows_.erase(rows_.begin());
    ProjectResults fewer = cache_.update(dir_, rows_);
    EXPECT_EQ(cache_.size(), 2u);
    EXPECT_EQ(cache_.reads(), 3u);
    ASSERT_EQ(fewer.models.size(), 2u);
    EXPECT_EQ(fewer.models[0].name, "M2");

    // A results file removed from the folder is not served from memory.
    fs::remove(dir_ / resultsFileName(3));
    ProjectResults gone = cache_.update(dir_, rows_);
    EXPECT_EQ(cache_.reads(), 4u);
    EXPECT_FALSE(gone.models[1].results);
    EXPECT_EQ(gone.models[1].resultsProblem, kNoResultsFile);
    // The model that returns after a clear is read again.
    cache_.clear();
    cache_.update(dir_, rows_);
    EXPECT_EQ(cache_.reads(), 6u);
}

}  // namespace
}  // namespace kv
