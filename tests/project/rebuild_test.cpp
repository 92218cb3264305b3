/*
 * Checks how the project table is rebuilt from the listings in a folder and how the next free
 * model number is found. Both depend on the same file names: a name gives a number or is no
 * listing at all. The rebuild reads the listings in number order, makes a row of each one it can
 * read and takes the highest number as the model counter. That counter is what the search for a
 * free number starts from, so a number still in use must not be lost.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <unistd.h>

#include "common/textfile.h"
#include "project/rebuild.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
const fs::path kListings = fs::path(KV_TEST_DATA_DIR) / "listings";

TEST(ListingNumber, OnlyTheNamesTheProgramGivesItsListings) {
    struct Case { const char* name; std::optional<long long> n; };
    // The number has at least three digits, and a longer one must not start with a zero, so each
    // number has exactly one name: 12 is "012", never "0012". The run of nines does not fit a long
    // long and gives no number instead of a wrong one.
    const Case cases[] = {
        {"modelout.001", 1}, {"modelout.042", 42}, {"modelout.1234", 1234}, {"modelout.000", 0},
        {"modelout.7", std::nullopt}, {"modelout.0012", std::nullopt}, {"modelout.", std::nullopt},
        {"modelout.txt", std::nullopt}, {"modelout.01a", std::nullopt}, {"modelinp.001", std::nullopt},
        {"Modelout.001", std::nullopt}, {"modelout.001.bak", std::nullopt},
        {"modelout.001.json", std::nullopt},
        {"modelout.99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(listingNumber(c.name), c.n) << c.name;
}

class Rebuild : public kv::test::TempFolderTest {
protected:
    void copy(const char* fixture, const char* name) {
        fs::copy_file(kListings / fixture, dir_ / name);
    }
};

TEST_F(Rebuild, RowsInNumberOrderEachWithItsOwnNumberAndValues) {
    copy("complete.lst", "modelout.010");
    copy("no_statistics.lst", "modelout.002");  // read right after a complete listing
    copy("complete.lst", "modelout.001");
    copy("complete.lst", "modelout.7");         // not a name the program gives: skipped
    copy("complete.lst", "modelout.txt");
    copy("complete.lst", "modelinp.003");
    std::vector<std::string> progress;
    auto r = rebuildFromListings(dir_, [&](const std::string& f) { progress.push_back(f); });
    ASSERT_TRUE(r);
    // The files were created in the order 10, 2, 1 and a folder listing promises no order, so this
    // proves the sort. Skipped names are not reported as progress.
    EXPECT_EQ(progress, (std::vector<std::string>{"modelout.001", "modelout.002", "modelout.010"}));
    ASSERT_EQ(r->rows.size(), 3u);
    // The cells keep the blanks they have in the listing, while the number cell comes from the
    // file name without its leading zeros.
    EXPECT_EQ(r->rows[0], (TableRow{"first model", "       -98.5000", "   202.1234", "  12", " 12.1234", "  1   9 ",
                                    "         7.0000", "1"}));
    // A listing without statistics shows the values of a fresh read, not those of the one before.
    EXPECT_EQ(r->rows[1], (TableRow{"second", ".0000", ".0000", "", ".0000", "", ".0000", "2"}));
    EXPECT_EQ(r->rows[2][kColNumber], "10");
    // The counter is the highest number, 10, not the count of three rows.
    EXPECT_EQ(r->modelCounter, 10);
    EXPECT_TRUE(r->failures.empty());
    EXPECT_EQ(modelsReadMessage(r->rows.size()), "3 models read");
}

// The results file beside each listing (modelout.NNN.json) is never read as a listing, so a
// rebuild neither doubles the rows nor takes a number from it.
TEST_F(Rebuild, ResultsFilesBesideTheListingsAreNotListings) {
    copy("complete.lst", "modelout.001");
    ASSERT_TRUE(writeFileAtomic(dir_ / "modelout.001.json", "{\"model_name\": \"x\"}"));
    ASSERT_TRUE(writeFileAtomic(dir_ / "modelout.009.json", "{}"));  // its listing was deleted
    auto r = rebuildFromListings(dir_);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0][kColNumber], "1");
    // A counter of 9 here would mean that modelout.009.json had been taken for a listing.
    EXPECT_EQ(r->modelCounter, 1);
    EXPECT_TRUE(r->failures.empty());
}

TEST_F(Rebuild, EmptyFolderUnreadableListingAndMissingFolder) {
    auto none = rebuildFromListings(dir_);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->rows.empty());
    EXPECT_EQ(none->modelCounter, 0);
    EXPECT_EQ(modelsReadMessage(0), "0 models read");
    EXPECT_EQ(modelsReadMessage(1), "1 model read");

    // A listing name that cannot be read still holds its number against reuse.
    copy("complete.lst", "modelout.004");
    // A folder passes the name test but cannot be read as a file.
    fs::create_directories(dir_ / "modelout.009");
    auto r = rebuildFromListings(dir_);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->modelCounter, 9);
    // One unreadable listing costs only its own row: the call succeeds and names the file among
    // the failures.
    ASSERT_EQ(r->failures.size(), 1u);
    EXPECT_EQ(r->failures[0].fileName, "modelout.009");

    // The call as a whole fails when the folder itself cannot be listed.
    EXPECT_FALSE(rebuildFromListings(dir_ / "no such folder"));
}

TEST(NextFreeModelNumber, SkipsNumbersWhoseListingExists) {
    std::set<std::string> files = {"modelout.007", "modelout.008", "modelout.010", "modelinp.009"};
    auto exists = [&](const std::string& f) { return files.count(f) > 0; };
    // The search starts one above the given number: 7 and 8 are taken, 9 is free. modelinp.009
    // does not block it, because only listings count.
    EXPECT_EQ(nextFreeModelNumber(6, exists), 9);
    EXPECT_EQ(nextFreeModelNumber(9, exists), 11);
    EXPECT_EQ(nextFreeModelNumber(0, exists), 1);
    // A negative counter is treated like 0, so numbering starts at 1.
    EXPECT_EQ(nextFreeModelNumber(-3, exists), 1);
    // Past 999 the name simply grows to four digits: modelout.1000 is found taken and 1001
    // follows.
    EXPECT_EQ(nextFreeModelNumber(999, [](const std::string& f) { return f == "modelout.1000"; }), 1001);
}

}  // namespace
}  // namespace kv
