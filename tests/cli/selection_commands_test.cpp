// kelvandrost-cli table and average, driven through the dispatcher as the program's main does.
#include <gtest/gtest.h>

#include <sstream>

#include "selection_fixtures.h"
#include "results/results_csv.h"
#include "cli/run_cli.h"

namespace kv {
namespace {

class SelectionCommands : public testing::TempProject {
protected:
    int run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        for (auto& a : args)
            if (a == "DIR") a = dir_.string();
        return runCli(args, out_, err_, 1);
    }
    std::ostringstream out_, err_;
};

TEST_F(SelectionCommands, TablePrintsTheRankedModelsAndTheOfferedChat) {
    writeThreeModels();
    ASSERT_EQ(run({"table", "DIR"}), kCliOk) << err_.str();
    EXPECT_EQ(out_.str(),
              "rank  Model  #  K     -2lnL       AIC      AICc   dAICc  AICc weight  cumulative weight  note\n"
              "   1  M2     2  3   97.0000  103.0000  103.5217  0.0000       0.5169             0.5169\n"
              "   2  M1     1  2  100.0000  104.0000  104.2553  0.7336       0.3582             0.8752\n"
              "   3  M3     3  5   95.0000  105.0000  106.3636  2.8419       0.1248             1.0000  1 parameter at a boundary\n"
              "note: c-hat offered: 1.7, the goodness-of-fit c-hat of the most general model, 3 \"M3\" (K = 5) "
              "(use --chat C or --chat offered to adjust for it)\n");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(SelectionCommands, TableCsvWithChatIsCleanCsvWithNotesOnStandardError) {
    writeThreeModels();
    ASSERT_EQ(run({"table", "DIR", "--csv", "--chat=offered"}), kCliOk) << err_.str();
    auto csv = parseCsv(out_.str());
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->size(), 4u);
    EXPECT_EQ((*csv)[0][5], "QAICc");
    EXPECT_EQ((*csv)[1][8], "1.7");
    EXPECT_EQ(err_.str(),
              "note: c-hat 1.7: the goodness-of-fit c-hat of the most general model, 3 \"M3\" (K = 5)\n"
              "note: QAICc with c-hat 1.7: K counts one more parameter for c-hat\n");
    ASSERT_EQ(run({"table", "--chat", "2", "DIR", "--csv"}), kCliOk);
    EXPECT_EQ((*parseCsv(out_.str()))[1][0], "M1");  // QAICc at c-hat 2 puts M1 first
}

TEST_F(SelectionCommands, AverageWithEachRestriction) {
    writeThreeModels();
    ASSERT_EQ(run({"average", "DIR"}), kCliOk) << err_.str();
    EXPECT_NE(out_.str().find("PI             1     1  0.357936  0.064976  0.242599  0.492454       3\n"),
              std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("PI             3     3  not sure"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("note: averaged over 3 of 3 models\n"), std::string::npos);

    struct Case { std::vector<std::string> args; std::size_t models; };
    const Case cases[] = {
        {{"average", "DIR", "--csv", "--delta", "2"}, 2},
        {{"average", "DIR", "--csv", "--confidence=0.8"}, 2},
        {{"average", "DIR", "--csv", "--delta=0.5"}, 1},
        {{"average", "DIR", "--csv", "--confidence", "1"}, 3},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.args), kCliOk) << err_.str();
        auto csv = parseCsv(out_.str());
        ASSERT_TRUE(csv);
        ASSERT_EQ(csv->size(), 5u);
        EXPECT_EQ((*csv)[1][7], std::to_string(c.models)) << c.args[3];
    }
    ASSERT_EQ(run({"average", "DIR", "--per-model", "--csv"}), kCliOk);
    EXPECT_EQ(parseCsv(out_.str())->size(), 13u);
}

TEST_F(SelectionCommands, BadArgumentsAndInputExitWithTwo) {
    writeThreeModels();
    struct Case { std::vector<std::string> args; const char* message; };
    const Case cases[] = {
        {{"table"}, "kelvandrost-cli: table: expected one PROJECTDIR (--help)\n"},
        {{"table", "DIR", "other"}, "kelvandrost-cli: table: expected one PROJECTDIR (--help)\n"},
        {{"table", "DIR", "--chat"}, "kelvandrost-cli: table: --chat: a value is missing\n"},
        {{"table", "DIR", "--chat", "x"}, "kelvandrost-cli: table: --chat: \"x\" is not a number\n"},
        {{"table", "DIR", "--chat", "0"}, "kelvandrost-cli: table: --chat: c-hat must be above 0, got \"0\"\n"},
        {{"table", "DIR", "--sort"}, "kelvandrost-cli: table: unknown option \"--sort\"\n"},
        {{"average", "DIR", "--delta", "1", "--confidence", ".9"},
         "kelvandrost-cli: average: give either --delta or --confidence, not both\n"},
        {{"average", "DIR", "--delta", "-1"}, "kelvandrost-cli: average: --delta: D must be 0 or more, got \"-1\"\n"},
        {{"average", "DIR", "--confidence", "1.5"},
         "kelvandrost-cli: average: --confidence: W must lie in (0, 1], got \"1.5\"\n"},
        {{"average", "DIR", "--csv=yes"}, "kelvandrost-cli: average: unknown option \"--csv=yes\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), kCliBadInput) << c.message;
        EXPECT_EQ(err_.str(), c.message);
        EXPECT_EQ(out_.str(), "");
    }
    std::filesystem::remove(dir_ / "varnholt.prj");
    EXPECT_EQ(run({"average", "DIR"}), kCliBadInput);
    EXPECT_NE(err_.str().find("varnholt.prj"), std::string::npos) << err_.str();
    EXPECT_EQ(run({"table", "DIR", "--chat", "offered"}), kCliBadInput);
}

TEST_F(SelectionCommands, HelpForBothCommands) {
    for (const char* command : {"table", "average"}) {
        ASSERT_EQ(run({command, "--help"}), kCliOk);
        EXPECT_TRUE(out_.str().starts_with(std::string("usage: kelvandrost-cli ") + command)) << out_.str();
    }
    ASSERT_EQ(run({"--help"}), kCliOk);
    EXPECT_NE(out_.str().find("kelvandrost-cli average PROJECTDIR"), std::string::npos);
}

}  // namespace
}  // namespace kv
