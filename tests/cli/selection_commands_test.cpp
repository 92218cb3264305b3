// kelvandrost-cli table and average, driven through the dispatcher as the program's main does.
#include <gtest/gtest.h>

#include <sstream>

#include "selection_fixtures.h"
#include "results/results_csv.h"
#include "cli/selection_preamble.h"
#include "cli/run_cli.h"
#include "common/textfile.h"

namespace kv {
namespace {

class SelectionCommands : public testing::TempProject {
protected:
    // Takes the arguments by value so that it can put the project folder's path in place of each
    // argument that is exactly DIR. The tables of cases can thus be written without knowing the
    // folder. The streams are emptied first, so they hold the last run's text alone.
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
    // The figures follow from n = 50. For M2, AIC = 97 + 2 x 3 = 103, and the correction 2K(K +
    // 1)/(n - K - 1) = 24/46 adds 0.5217. M1 is 0.7336 above it, so its weight is exp(-0.3668) =
    // 0.693 over the sum of the three such terms, 1.934, which gives 0.3582. The whole text is
    // compared, so a change in column widths fails too.
    EXPECT_EQ(out_.str(),
              "rank  Model  #  Fit                       K     -2lnL       AIC      AICc   dAICc  AICc weight  cumulative weight  note\n"
              "   1  M2     2  converged                 3   97.0000  103.0000  103.5217  0.0000       0.5169             0.5169\n"
              "   2  M1     1  converged                 2  100.0000  104.0000  104.2553  0.7336       0.3582             0.8752\n"
              "   3  M3     3  converged, 1 at boundary  5   95.0000  105.0000  106.3636  2.8419       0.1248             1.0000  1 parameter at a boundary\n"
              "note: c-hat offered: 1.7, the goodness-of-fit c-hat of model 3 \"M3\", the most general model (the highest K, 5) "
              "(use --chat C or --chat offered to adjust for it)\n");
    // In the text form the notes belong to the table on standard output; with --csv they move to
    // standard error.
    EXPECT_EQ(err_.str(), "");
}

// Fits that leave parameters without SE are marked in the text's Fit column, and the CSV counts
// the parameters not estimable in its last column.
TEST_F(SelectionCommands, TableMarksNotEstimableAndNovarFits) {
    writeThreeModels();
    std::string m1 = testing::m1Json();
    // A replaced length of 0 makes this an insertion in front of the verdict key. If the fixture's
    // JSON lost that key, find would return npos and replace would throw instead of leaving the
    // text unchanged.
    m1.replace(m1.find("\"verdict\""), 0, "\"novar\": true, ");
    write(resultsFileName(1), m1);
    std::string m2 = testing::m2Json();
    // The 18 is the length of the searched text, quotes and digit included, and must change with
    // it.
    m2.replace(m2.find("\"not_estimable\": 0"), 18, "\"not_estimable\": 2");
    write(resultsFileName(2), m2);
    ASSERT_EQ(run({"table", "DIR"}), kCliOk) << err_.str();
    // Index 0 is the header, so the models follow by rank: M2 at 1 and M1 at 2.
    const std::vector<std::string> lines = splitLines(out_.str());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("rank  Model  #  Fit ")) << lines[0];
    EXPECT_NE(lines[1].find("  M2     2  converged, 2 not estimable  "), std::string::npos) << out_.str();
    EXPECT_NE(lines[2].find("  M1     1  converged, no SEs  "), std::string::npos) << out_.str();
    EXPECT_NE(lines[2].find("NOVAR: no standard errors"), std::string::npos) << out_.str();

    ASSERT_EQ(run({"table", "DIR", "--csv"}), kCliOk) << err_.str();
    auto csv = parseCsv(out_.str());
    ASSERT_TRUE(csv);
    EXPECT_EQ((*csv)[0].back(), "not_estimable");
    EXPECT_EQ((*csv)[1][0], "M2");
    EXPECT_EQ((*csv)[1].back(), "2");
    EXPECT_EQ((*csv)[1][16], "converged, 2 not estimable");
    // M1 is the fit without standard errors. Its parameters do not count as not estimable, so the
    // number stays 0.
    EXPECT_EQ((*csv)[2].back(), "0");
}

TEST_F(SelectionCommands, TableCsvWithChatIsCleanCsvWithNotesOnStandardError) {
    writeThreeModels();
    ASSERT_EQ(run({"table", "DIR", "--csv", "--chat=offered"}), kCliOk) << err_.str();
    auto csv = parseCsv(out_.str());
    ASSERT_TRUE(csv);
    // The header and three models; the notes would break this count if they went to standard
    // output.
    ASSERT_EQ(csv->size(), 4u);
    EXPECT_EQ((*csv)[1][7], "QAICc");
    EXPECT_EQ((*csv)[1][12], "1.7");
    EXPECT_EQ(err_.str(),
              "note: c-hat 1.7: the goodness-of-fit c-hat of model 3 \"M3\", the most general model (the highest K, 5)\n"
              "note: QAICc with c-hat 1.7: K counts one more parameter for c-hat\n");
    // With c-hat 2, -2lnL is halved and K grows by one. M1 gets 50 + 2 x 3 + 24/46 = 56.52, and M2
    // gets 48.5 + 2 x 4 + 40/45 = 57.39, so the order of the two turns round. The folder may also
    // follow the options.
    ASSERT_EQ(run({"table", "--chat", "2", "DIR", "--csv"}), kCliOk);
    EXPECT_EQ((*parseCsv(out_.str()))[1][0], "M1");  // QAICc at c-hat 2 puts M1 first
}

TEST_F(SelectionCommands, AverageWithEachRestriction) {
    writeThreeModels();
    // PI 3 is "not sure" over all three models, so not everything was averaged: status 3.
    ASSERT_EQ(run({"average", "DIR"}), kCliSomethingLeftOut) << err_.str();
    EXPECT_NE(out_.str().find("PI             1      1  0.357936  0.065551  0.241701  0.493678       3\n"),
              std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("PI             3      3  not sure"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("note: averaged over 3 of 3 models (all ranked models)\n"), std::string::npos);
    EXPECT_NE(out_.str().find("note: unconditional SE: root-of-sum, sqrt(sum w_i (var_i + (theta_i - theta_bar)^2))\n"),
              std::string::npos);

    struct Case { std::vector<std::string> args; std::size_t models; int status; };
    // The expected counts come from the table's dAICc and cumulative weights. Delta 2 keeps M2 (0)
    // and M1 (0.7336) but not M3 (2.8419), and delta 0.5 keeps M2 alone. Confidence 0.8 is not
    // reached by M2's 0.5169 but is with M1 at 0.8752, so two models stay. Confidence 1 needs all
    // three, which brings back the entry marked "not sure" and its status.
    const Case cases[] = {
        {{"average", "DIR", "--csv", "--delta", "2"}, 2, kCliOk},  // M3 left out as asked: no fault
        {{"average", "DIR", "--csv", "--confidence=0.8"}, 2, kCliOk},
        {{"average", "DIR", "--csv", "--delta=0.5"}, 1, kCliOk},
        {{"average", "DIR", "--csv", "--confidence", "1"}, 3, kCliSomethingLeftOut},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.args), c.status) << err_.str();
        auto csv = parseCsv(out_.str());
        ASSERT_TRUE(csv);
        ASSERT_EQ(csv->size(), 5u);
        EXPECT_EQ((*csv)[0][16], "models_averaged");
        EXPECT_EQ((*csv)[1][16], std::to_string(c.models)) << c.args[3];
    }
    ASSERT_EQ(run({"average", "DIR", "--csv", "--se-form", "sum-of-roots"}), kCliSomethingLeftOut);
    auto csv = parseCsv(out_.str());
    // The weighted sum of roots cannot exceed the root of the weighted sum, and here it is a
    // little smaller: 0.064976 against the 0.065551 of the first run.
    EXPECT_EQ((*csv)[1][5].substr(0, 8), "0.064976");
    EXPECT_EQ((*csv)[1][15], "sum-of-roots");
}

// --per-model applies --chat (criterion, delta and weight) and the subset rule (which models are
// in the average), and names the years by the first year given.
// --derived: the averaged derived quantities as a table and as CSV, every model's rows with
// --per-model, and exit status 4 when no results file holds any.
TEST_F(SelectionCommands, AverageDerivedQuantities) {
    writeThreeModels();
    // The three results files hold no derived quantities yet. That gives the status for nothing
    // taken, with a note that says so.
    ASSERT_EQ(run({"average", "DIR", "--derived"}), kCliNothingTaken) << err_.str();
    EXPECT_NE(out_.str().find("note: no results file holds derived quantities"), std::string::npos) << out_.str();

    write(resultsFileName(1), testing::m1DerivedJson());
    write(resultsFileName(2), testing::m2DerivedJson());
    write(resultsFileName(3), testing::m3DerivedJson());
    // With a first year in the project settings, study year 1 is shown as 1990 and the step from
    // year 1 to year 2 as 1990-1991.
    write("kelvandrost-project.txt", "first_year=1990\n");
    // Detection and calf seen are "not sure": status 3.
    ASSERT_EQ(run({"average", "DIR", "--derived"}), kCliSomethingLeftOut) << err_.str();
    const std::string table = out_.str();
    for (const char* line : {"calving_interval         1  1990-1991  2.716560  0.338543  2.166228  3.526589  log(x-1)       3\n",
                             "breeding_proportion      1  1990-1991  0.379592  0.053329  0.281890  0.488139  logit          3\n",
                             "detection_breeder        1       1990  not sure",
                             "mystery                  -        all  5.766614"})
        EXPECT_NE(table.find(line), std::string::npos) << line << "\n" << table;
    EXPECT_EQ(table.find("PI "), std::string::npos) << table;  // the reals are not shown

    ASSERT_EQ(run({"average", "DIR", "--derived", "--csv"}), kCliSomethingLeftOut);
    auto csv = parseCsv(out_.str());
    ASSERT_TRUE(csv) << out_.str();
    ASSERT_EQ(csv->size(), 7u);
    EXPECT_EQ((*csv)[0][0], "quantity");
    // Cells 6 to 8 are compared with themselves, so this line fixes the other cells and leaves
    // those three open; the text table above gives the standard error and limits to six decimals.
    EXPECT_EQ((*csv)[1], (std::vector<std::string>{"calving_interval", "calving interval", "1", "1990", "1991",
                                                   "2.716560362044679", (*csv)[1][6], (*csv)[1][7], (*csv)[1][8],
                                                   "log(x-1)", "3", "0.0", "AICc", "1.0", "all ranked models",
                                                   "root-of-sum", "3", "none"}));  // nothing to note
    EXPECT_EQ((*csv)[6][2], "");  // over all years: no entry or years
    EXPECT_EQ((*csv)[6][3], "");

    // The same project ends with kCliOk here, as each model's rows are listed as they are and
    // nothing has to be left out of an average.
    ASSERT_EQ(run({"average", "DIR", "--derived", "--per-model", "--csv"}), kCliOk) << err_.str();
    csv = parseCsv(out_.str());
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->size(), 1u + 7 + 6 + 4);
    EXPECT_EQ((*csv)[3][9], "breeding_proportion");
    EXPECT_EQ((*csv)[3][13], "bootstrap");  // passed over by the average, shown per model
    EXPECT_EQ((*csv)[3][14], "0.9");
}

// --beta: the coefficients of named terms, each over the models that hold it (figures worked
// by hand in model_average_test), with the caveats in a note; status 4 when no model names its
// columns.
TEST_F(SelectionCommands, AverageCoefficients) {
    writeThreeModels();
    ASSERT_EQ(run({"average", "DIR", "--beta"}), kCliNothingTaken) << err_.str();
    EXPECT_NE(out_.str().find("note: no averaged model's results file names its design columns"), std::string::npos)
        << out_.str();
    write(resultsFileName(1), testing::withBeta(testing::m1Json(), {{"PSI-NC:(Intercept)", "0.5", "0.1"},
                                                                   {"PSI-NC:prey", "0.3", "0.1"}}));
    write(resultsFileName(2), testing::withBeta(testing::m2Json(), {{"PSI-NC:(Intercept)", "0.6", "0.2"},
                                                                   {"PSI-NC:prey", "0.2", "0.05"}}));
    write(resultsFileName(3), testing::withBeta(testing::m3Json(), {{"PSI-NC:(Intercept)", "0.4", "0.1"}}));
    ASSERT_EQ(run({"average", "DIR", "--beta"}), kCliOk) << err_.str();
    const std::string table = out_.str();
    // Prey is in M1 and M2 alone, so their weights 0.3582 and 0.5169 are divided by their sum,
    // 0.8752, into 0.409 and 0.591. The average is 0.409 x 0.3 + 0.591 x 0.2 = 0.2409, and the
    // limits lie 1.96 standard errors of 0.0894 to each side. That M3 lacks the term is told in
    // the row's note and leaves the status at kCliOk.
    EXPECT_NE(table.find("PSI-NC:prey         0.240932  0.089374  0.065763  0.416101       2  0.8752  in 2 of 3 models, "
                         "of weight 0.875, weights renormalised among them\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("note: a term's coefficient (logit scale) is averaged only over the models that hold it"),
              std::string::npos);
    ASSERT_EQ(run({"average", "DIR", "--beta", "--csv"}), kCliOk);
    auto csv = parseCsv(out_.str());
    ASSERT_TRUE(csv);
    // A header and one row for each of the two terms.
    ASSERT_EQ(csv->size(), 3u);
    EXPECT_EQ((*csv)[2][0], "PSI-NC:prey");
    EXPECT_EQ((*csv)[2][6], "2");
}

TEST_F(SelectionCommands, PerModelAppliesChatAndSubsetAndFirstYear) {
    writeThreeModels();
    ASSERT_EQ(run({"average", "DIR", "--per-model", "--csv", "--chat", "2", "--delta", "0.5", "--first-year", "1990"}),
              kCliOk) << err_.str();
    auto csv = parseCsv(out_.str());
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->size(), 13u);
    // At c-hat 2 M1 is best (rank 1) and alone within 0.5.
    EXPECT_EQ((std::vector<std::string>((*csv)[1].begin(), (*csv)[1].begin() + 4)),
              (std::vector<std::string>{"M1", "1", "1", "QAICc"}));
    // At c-hat 2, M2 lies 0.87 above M1, outside the delta of 0.5, so M1 alone is marked as part
    // of the average. Row 5 is already another model's. Models outside the subset are still
    // listed, with FALSE.
    EXPECT_EQ((*csv)[1][8], "TRUE");
    EXPECT_EQ((*csv)[5][8], "FALSE");
    EXPECT_EQ((*csv)[1][11], "1990");
    EXPECT_NE(err_.str().find("note: years are calendar years; study year 1 is 1990\n"), std::string::npos);

    ASSERT_EQ(run({"average", "DIR", "--per-model"}), kCliOk);
    EXPECT_NE(out_.str().find("averaged"), std::string::npos);
}

TEST_F(SelectionCommands, FirstYearFromTheProjectSettings) {
    writeThreeModels();
    // The line ends with a carriage return and a line feed, which must not become part of the
    // year.
    write("kelvandrost-project.txt", "first_year=2001\r\n");
    ASSERT_EQ(run({"average", "DIR", "--csv", "--delta", "2"}), kCliOk) << err_.str();
    EXPECT_EQ((*parseCsv(out_.str()))[1][2], "2001");
    // The option goes before the year in the project settings, which is still 2001 at this point.
    ASSERT_EQ(run({"average", "DIR", "--delta", "2", "--first-year=1985"}), kCliOk);
    EXPECT_NE(out_.str().find("PI             1       1985  0.359068"), std::string::npos) << out_.str();
    write("kelvandrost-project.txt", "first_year=twenty\r\n");
    // A year that cannot be read stops the command, and the message gives the settings file and
    // its line.
    EXPECT_EQ(run({"average", "DIR"}), kCliBadInput);
    EXPECT_NE(err_.str().find("kelvandrost-project.txt:1"), std::string::npos) << err_.str();
}

// Statuses a script can act on: 3 when a model of the project was left out (no results file,
// not ranked, not converged), 4 when nothing was ranked or averaged.
TEST_F(SelectionCommands, ExitStatusesTellWhatWasLeftOut) {
    writeThreeModels();
    std::string m3 = testing::m3Json();
    m3.replace(m3.find("\"converged\": true"), 17, "\"converged\": false");
    write(resultsFileName(3), m3);
    EXPECT_EQ(run({"table", "DIR"}), kCliOk);  // ranked and marked
    // Delta 2 alone leaves M3 out without a fault, as an earlier test shows. The status changes
    // because M3 is dropped for not having converged, which the user did not ask for.
    EXPECT_EQ(run({"average", "DIR", "--delta", "2"}), kCliSomethingLeftOut);
    EXPECT_NE(out_.str().find("left out of the average (3)"), std::string::npos) << out_.str();
    // Once fits that did not converge are allowed, M3 is left out by the delta alone, as asked,
    // and the status is kCliOk again.
    EXPECT_EQ(run({"average", "DIR", "--delta", "2", "--include-not-converged"}), kCliOk);

    // M3 is put back as it was, so the missing results file of M2 is the one thing left out of the
    // table below.
    write(resultsFileName(3), testing::m3Json());
    std::filesystem::remove(dir_ / resultsFileName(2));
    EXPECT_EQ(run({"table", "DIR", "--csv"}), kCliSomethingLeftOut);
    EXPECT_EQ(run({"average", "DIR", "--delta", "9"}), kCliSomethingLeftOut);

    for (int n : {1, 3}) std::filesystem::remove(dir_ / resultsFileName(n));
    EXPECT_EQ(run({"table", "DIR"}), kCliNothingTaken);
    EXPECT_EQ(run({"average", "DIR", "--csv"}), kCliNothingTaken);
    EXPECT_EQ(parseCsv(out_.str())->size(), 1u);  // the header alone
}

// The message says which inequality failed, with the row's own numbers.
TEST_F(SelectionCommands, TooManyParametersSaysWhatIsTested) {
    rows_ = {row("big", "-50.0000", "104.0000", 1)};
    ASSERT_TRUE(saveProjectFile(dir_ / "varnholt.prj", rows_));
    std::string big = testing::modelJson("big", 48, "100", {});
    write(resultsFileName(1), big);
    ASSERT_EQ(run({"table", "DIR"}), kCliOk) << out_.str();  // 50 - 48 - 1 = 1 > 0
    // The c-hat counts as a parameter, so K goes from 48 to 49 and 50 - 49 - 1 = 0. The AICc
    // correction divides by this number, so at 0 there is no value to rank by. The same model was
    // ranked without a c-hat just above.
    ASSERT_EQ(run({"table", "DIR", "--chat", "2"}), kCliNothingTaken);
    EXPECT_NE(out_.str().find("QAICc undefined: n - (K + 1) - 1 = 50 - (48 + 1) - 1 <= 0: not ranked"),
              std::string::npos) << out_.str();
    // With K = 49 the limit is reached without a c-hat as well, and the message has K in place of
    // K + 1.
    write(resultsFileName(1), testing::modelJson("big", 49, "100", {}));
    ASSERT_EQ(run({"table", "DIR"}), kCliNothingTaken);
    EXPECT_NE(out_.str().find("AICc undefined: n - K - 1 = 50 - 49 - 1 <= 0: not ranked"), std::string::npos);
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
        {{"average", "DIR", "--se-form", "revised"},
         "kelvandrost-cli: average: --se-form: \"revised\" is neither root-of-sum nor sum-of-roots\n"},
        {{"average", "DIR", "--beta", "--derived"}, "kelvandrost-cli: average: give either --beta or --derived, not both\n"},
        {{"average", "DIR", "--first-year", "90"},
         "kelvandrost-cli: average: --first-year: the first year \"90\" is not a calendar year from 1000 to 9999\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), kCliBadInput) << c.message;
        // The whole of standard error is compared, not a part of it, so a second message or a
        // usage text after the first would fail. Standard output must stay empty, which keeps a
        // piped result free of stray text.
        EXPECT_EQ(err_.str(), c.message);
        EXPECT_EQ(out_.str(), "");
    }
    // Without the project file there is no list of models to work from, so both commands report
    // bad input and not an empty result, also when the c-hat is to be taken from the project.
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
