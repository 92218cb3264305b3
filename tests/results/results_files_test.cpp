/*
 * Checks what happens to a model's JSON results file when the model is deleted, renamed or
 * recorded after a run. The calls take the project folder and the model's number and return a
 * FileRewrite or an error. The tests then read the file again, through the results reader or as
 * raw text, to see what changed and what stayed.
 */
#include "results/results_files.h"

#include <gtest/gtest.h>

#include "selection_fixtures.h"

namespace kv {
namespace {

class ResultsFiles : public testing::TempProject {};

TEST_F(ResultsFiles, DeleteRemovesOnlyThatModelsResultsFile) {
    writeThreeModels();
    auto r = deleteModelResults(dir_, 2);
    ASSERT_TRUE(r);
    // A delete that removed the file also answers Rewritten; a second one finds nothing and
    // answers Missing, which is not an error.
    EXPECT_EQ(*r, FileRewrite::Rewritten);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "modelout.002.json"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "modelout.001.json"));
    EXPECT_EQ(*deleteModelResults(dir_, 2), FileRewrite::Missing);  // an older model has none
}

TEST_F(ResultsFiles, RenameRewritesTheNameAndKeepsEverythingElse) {
    writeThreeModels();
    // The quotes in the new name must be escaped in the JSON, or the file could not be read back
    // below.
    auto r = renameModelResults(dir_, 3, "PI(t), \"new\"");
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(*r, FileRewrite::Rewritten);
    auto after = readModelResults(dir_ / "modelout.003.json");
    ASSERT_TRUE(after) << after.error().describe();
    // The figures to compare with come from the fixture's text, not from the file just rewritten.
    auto before = parseModelResults(testing::m3Json(), "m3");
    EXPECT_EQ(after->modelName, "PI(t), \"new\"");
    EXPECT_EQ(after->minus2lnL, before->minus2lnL);
    EXPECT_EQ(after->gofChat, before->gofChat);
    ASSERT_EQ(after->reals.size(), before->reals.size());
    EXPECT_EQ(after->reals[0].se, before->reals[0].se);
    EXPECT_TRUE(after->reals[1].atBoundary);
    // The Engine's order of fields stays.
    auto text = readFile(dir_ / "modelout.003.json");
    // Comparing positions in the raw text shows the order, which the parsed results no longer
    // hold.
    EXPECT_LT(text->find("\"format\""), text->find("\"model_name\""));
    EXPECT_LT(text->find("\"model_name\""), text->find("\"reals\""));

    ASSERT_TRUE(renameModelResults(dir_, 3, "caf\xE9"));  // not UTF-8: taken as Latin-1
    EXPECT_EQ(readModelResults(dir_ / "modelout.003.json")->modelName, "caf\xC3\xA9");
}

// After a run the results file says what the project shows: the model's number, its name and
// the project's first year; a later rename keeps the number.
TEST_F(ResultsFiles, RecordKeepsNumberNameAndFirstYear) {
    writeThreeModels();
    ASSERT_TRUE(recordModelInResults(dir_, 2, "best", 1990));
    auto r = readModelResults(dir_ / "modelout.002.json");
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(r->modelName, "best");
    EXPECT_EQ(r->modelNumber, 2);
    EXPECT_EQ(r->firstYear, 1990);
    EXPECT_EQ(r->reals.size(), 4u);
    // Recording without a first year takes out the 1990 written before, so no old year is left
    // behind.
    ASSERT_TRUE(recordModelInResults(dir_, 2, "best", std::nullopt));
    EXPECT_FALSE(readModelResults(dir_ / "modelout.002.json")->firstYear);
    ASSERT_TRUE(renameModelResults(dir_, 2, "better"));
    r = readModelResults(dir_ / "modelout.002.json");
    EXPECT_EQ(r->modelName, "better");
    EXPECT_EQ(r->modelNumber, 2);
    // Model 7 has no results file, and recording does not create one but answers Missing.
    EXPECT_EQ(*recordModelInResults(dir_, 7, "x", 1990), FileRewrite::Missing);
}

TEST_F(ResultsFiles, RenameLeavesABrokenOrMissingFileAlone) {
    // The text ends where a value should follow. The rename must report the file and the reason
    // and leave the bytes as they are.
    write("modelout.004.json", "{\"model_name\": ");
    auto r = renameModelResults(dir_, 4, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().describe(), (dir_ / "modelout.004.json").string() +
                                        ": not a results file: the JSON is broken; the name was not changed in it");
    EXPECT_EQ(*readFile(dir_ / "modelout.004.json"), "{\"model_name\": ");
    EXPECT_EQ(*renameModelResults(dir_, 5, "x"), FileRewrite::Missing);
}

}  // namespace
}  // namespace kv
