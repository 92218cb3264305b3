// Results files that are damaged, edited by hand or not files at all: each is refused with the
// file named and the reason given, and none can hang the program, fill its memory or put
// uninitialised bytes into a table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "results/results_csv.h"
#include "results/results_files.h"
#include "results/results_reader.h"
#include "results/selection.h"
#include "selection_fixtures.h"
#include "cli/exit_codes.h"
#include "cli/run_cli.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace kv::testing;

// The fallback depends on the size of the value, not on its being a round power of ten: 1e40 with
// 4 decimals is still written in full, 46 characters, while 1e100 would need over 100 digits and
// takes the exponent form, whatever number of decimals was asked for.
TEST(FixedDecimals, ValuesTooLargeForFixedNotationFallBackToTheShortestForm) {
    struct Case { double value; int decimals; const char* expected; };
    const Case cases[] = {
        {104.2553191, 4, "104.2553"},
        {1e100, 4, "1e+100"},
        {-1e100, 6, "-1e+100"},
        {1.7976931348623157e308, 3, "1.7976931348623157e+308"},
        {1e40, 4, "10000000000000000303786028427003666890752.0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatFixed(c.value, c.decimals), c.expected) << c.value;
}

// Works on a temporary project directory, either through the command line run in-process or by
// loading the project and asking what is wrong with one model's results file.
class HostileResults : public testing::TempProject {
protected:
    // Both streams are emptied first, so after a call they hold the output of that run alone; a
    // test that needs earlier output must copy it before the next run. The arguments are taken by
    // value because the word DIR is replaced in them by the real directory.
    int run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        for (auto& a : args)
            if (a == "DIR") a = dir_.string();
        return runCli(args, out_, err_, 1);
    }
    // The project is loaded afresh on each call, so a test can swap a file on disk and ask again.
    // An unknown number gives a text of its own, so that a model missing from the project shows up
    // in the failed comparison.
    std::string problemOf(long long n) {
        auto project = loadProjectResults(dir_);
        EXPECT_TRUE(project);
        for (const ModelEntry& m : project->models)
            if (m.number == n) return m.resultsProblem;
        return "(no such model)";
    }
    std::ostringstream out_, err_;
};

TEST_F(HostileResults, AHugeDevianceIsPrintedNotUninitialisedMemory) {
    writeThreeModels();
    write(resultsFileName(2), modelJson("M2", 3, "1e100", {real("PI", 1, 1, "0.4", "0.04")}));
    ASSERT_EQ(run({"table", "DIR"}), kCliOk) << err_.str();
    const std::string table = out_.str();
    // The search is for a single NUL character, which would show bytes of a buffer that was never
    // filled. The loop below is stricter: only newlines and printable ASCII may appear, and it
    // stops at the first other byte.
    EXPECT_EQ(table.find('\0'), std::string::npos);
    EXPECT_NE(table.find("1e+100"), std::string::npos) << table;
    for (char c : table) ASSERT_TRUE(c == '\n' || (c >= 32 && c < 127)) << table;
    // The model of -2 ln L 1e100 has weight 0, so its entries count as left out: status 3.
    ASSERT_EQ(run({"average", "DIR"}), kCliSomethingLeftOut) << err_.str();
    for (char c : out_.str()) ASSERT_TRUE(c == '\n' || (c >= 32 && c < 127)) << out_.str();
}

TEST_F(HostileResults, ValuesThatCannotBeRightAreRefusedNamingTheField) {
    struct Case { const char* what; std::string json; const char* message; };
    const std::vector<std::string> pi{real("PI", 1, 1, "0.4", "0.04")};
    // Each case has one fault, so the message can only come from the field it names. Positions
    // such as reals[1] count from 0, while entries and years count from 1. Interval limits are
    // checked even without an estimate, as the lcl of -0.2 shows. The unknown quantity "mystery"
    // has no range to break, so its estimate of 5 passes and only the SE is refused.
    const Case cases[] = {
        {"negative K", modelJson("M", -5, "90.0", pi), "\"K\" is -5: a count of parameters cannot be negative"},
        {"estimate above 1", modelJson("M", 2, "90.0", {real("PI", 1, 1, "2.5", "0.04")}),
         "\"reals[0].estimate\" is 2.5: a probability lies between 0 and 1"},
        {"negative estimate", modelJson("M", 2, "90.0", {real("PI", 1, 1, "-0.1", "0.04")}),
         "\"reals[0].estimate\" is -0.1: a probability lies between 0 and 1"},
        {"negative SE", modelJson("M", 2, "90.0", {pi[0], real("PI", 2, 2, "0.5", "-0.3")}),
         "\"reals[1].se\" is -0.3: a standard error cannot be negative"},
        {"entry 0", R"({"reals": [{"parameter": "PI", "entry": 0, "estimate": 0.5}]})",
         "\"reals[0].entry\" is 0: it runs from 1 to 100000"},
        {"year far away", R"({"reals": [{"parameter": "PI", "year": 1000000000000, "estimate": 0.5}]})",
         "\"reals[0].year\" is 1000000000000: it runs from 1 to 100000"},
        {"negative c-hat", R"({"gof": {"c_hat": -2}})", "\"gof.c_hat\" is -2: a c-hat cannot be negative"},
        {"proportion above 1", R"({"derived": [{"quantity": "breeding_proportion", "estimate": 1.5}]})",
         "\"derived[0].estimate\" is 1.5: a probability lies between 0 and 1"},
        {"mean survival below 0", R"({"derived": [{"quantity": "mean_survival_breeder", "lcl": -0.2}]})",
         "\"derived[0].lcl\" is -0.2: a probability lies between 0 and 1"},
        {"calving interval of 0", R"({"derived": [{"quantity": "calving_interval", "estimate": 0}]})",
         "\"derived[0].estimate\" is 0: this quantity is above 0"},
        {"negative derived SE", R"({"derived": [{"quantity": "mystery", "estimate": 5, "se": -1}]})",
         "\"derived[0].se\" is -1: a standard error cannot be negative"},
        {"derived year 0", R"({"derived": [{"quantity": "calf_seen", "year": 0}]})",
         "\"derived[0].year\" is 0: it runs from 1 to 100000"},
    };
    for (const auto& c : cases) {
        auto r = parseModelResults(c.json, "m.json");
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().describe(), std::string("m.json: ") + c.message + "; this results file is not used")
            << c.what;
    }
    std::string negativeN = modelJson("M", 2, "90.0", pi);
    // The 7 characters replaced are exactly "n": 50 with its quotes, so this relies on the fixture
    // writing the sample size in that form.
    negativeN.replace(negativeN.find("\"n\": 50"), 7, "\"n\": -100");
    auto r = parseModelResults(negativeN, "m.json");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "\"n\" is -100: a sample size cannot be negative; this results file is not used");
    // A rounding step beyond 1 is still a probability.
    EXPECT_TRUE(parseModelResults(modelJson("M", 2, "90.0", {real("PI", 1, 1, "1.0000000000000002", "0")}), "m"));

    // Such a model is left out of the ranking, not ranked first.
    writeThreeModels();
    // With K = -5 and n = 50 the AICc penalty would be -10 + 40/54 = -9.26, giving 97 - 9.26 =
    // 87.74 against 104.26 for M1. The model would therefore win if it were let in. Instead it
    // comes last and unranked, and M1 leads.
    write(resultsFileName(2), modelJson("M2", -5, "97.0", pi));
    auto project = loadProjectResults(dir_);
    ASSERT_TRUE(project);
    SelectionTable table = computeSelection(*project);
    EXPECT_EQ(table.rows[0].name, "M1");
    EXPECT_FALSE(table.rows[2].ranked());
    EXPECT_EQ(table.rows[2].name, "M2");
}

TEST_F(HostileResults, OnlyRegularFilesAreReadAndOthersSayWhatTheyAre) {
    writeThreeModels();
    const fs::path file1 = dir_ / resultsFileName(1), file2 = dir_ / resultsFileName(2), file3 = dir_ / resultsFileName(3);
    // Each path must be removed before something else is put there, since neither mkfifo nor the
    // creation of a symbolic link replaces an existing entry.
    fs::remove(file1);
    ASSERT_EQ(::mkfifo(file1.c_str(), 0600), 0);  // no writer: a reader that waited would hang
    fs::remove(file2);
    // Reading this device never reaches an end, so a reader that followed the link and read to the
    // end of the file would fill memory.
    fs::create_symlink("/dev/zero", file2);
    fs::remove(file3);
    // The target is the bare file name, which is resolved from the link's own directory and so
    // leads back to the link.
    fs::create_symlink(file3.filename(), file3);  // a link to itself
    EXPECT_EQ(problemOf(1), file1.string() + ": is a named pipe, not a file");
    EXPECT_EQ(problemOf(2), file2.string() + ": is a device, not a file");
    EXPECT_EQ(problemOf(3), file3.string() + ": is a symbolic link that leads round in a loop, not a file");
    fs::remove(file3);
    fs::create_symlink("nowhere.json", file3);
    EXPECT_EQ(problemOf(3), file3.string() + ": is a symbolic link to a file that does not exist");
    fs::remove(file3);
    // With the link itself gone this is the ordinary case of a model without results, reported
    // differently from a link whose target is missing.
    EXPECT_EQ(problemOf(3), kNoResultsFile);

    ASSERT_EQ(run({"table", "DIR"}), kCliNothingTaken);  // no model has a results file to rank
    // The two streams are joined because the test requires the reason to be shown, not that it go
    // to a particular one.
    EXPECT_NE((out_.str() + err_.str()).find(file1.string() + ": is a named pipe, not a file"), std::string::npos)
        << out_.str() << err_.str();

    // Renaming does not read them either.
    auto renamed = renameModelResults(dir_, 1, "x");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message, "is a named pipe, not a file");

    // A file above the size limit is refused before it is read.
    {
        std::FILE* f = std::fopen(file3.c_str(), "wb");
        ASSERT_TRUE(f);
        // Extending the empty file sets its size to one byte over the limit without writing 64 MiB
        // of data. The path is free at this point; had the dangling link still been there, fopen
        // would have followed it and created its target.
        ASSERT_EQ(::ftruncate(::fileno(f), static_cast<off_t>(kMaxResultsFileBytes) + 1), 0);
        std::fclose(f);
    }
    EXPECT_EQ(problemOf(3), file3.string() + ": the file is larger than 64 MiB: this is not a file the program reads");
}

TEST_F(HostileResults, RenameKeepsUnknownFieldsCompactAndRefusesAbsurdNesting) {
    writeThreeModels();
    // An unknown field nested 30 deep stays one line: indenting it would grow it many times.
    std::string json = m2Json();
    // Thirty brackets inside the file's outer object make 31 levels, just within the limit of 32.
    // The trailing comma lets the field go in front of "title" and leaves the JSON valid.
    const std::string deep = "\"extra\": " + std::string(30, '[') + std::string(30, ']') + ", ";
    json.insert(json.find("\"title\""), deep);
    write(resultsFileName(2), json);
    ASSERT_TRUE(renameModelResults(dir_, 2, "renamed"));
    auto text = readFile(dir_ / resultsFileName(2));
    EXPECT_NE(text->find(std::string(30, '[') + std::string(30, ']')), std::string::npos);
    // The 200 spare bytes allow for the new name and small changes of layout, but not for a line
    // and an indent per bracket.
    EXPECT_LT(text->size(), json.size() + 200);
    // Reading the file back shows that the rewritten text is still a usable results file, with the
    // new name and all of its reals.
    auto after = readModelResults(dir_ / resultsFileName(2));
    ASSERT_TRUE(after) << after.error().describe();
    EXPECT_EQ(after->modelName, "renamed");
    EXPECT_EQ(after->reals.size(), 4u);

    // Ten thousand brackets deep is refused, and the file is left as it was.
    json = m2Json();
    json.insert(json.find("\"title\""), "\"extra\": " + std::string(10000, '[') + std::string(10000, ']') + ", ");
    write(resultsFileName(2), json);
    auto refused = renameModelResults(dir_, 2, "again");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "not a results file: its brackets nest more than 32 deep; the name was not changed in it");
    // Compares the whole text, so a refused rename may not even reformat the file.
    EXPECT_EQ(*readFile(dir_ / resultsFileName(2)), json);
}

}  // namespace
}  // namespace kv
