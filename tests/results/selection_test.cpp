#include "results/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "results/model_average.h"
#include "selection_fixtures.h"

namespace kv {
namespace {

using testing::TempProject;

class Selection : public TempProject {
protected:
    ProjectResults load() { return loadModelResults(dir_, rows_); }
    static const SelectionRow& byName(const SelectionTable& t, const std::string& name) {
        for (const auto& r : t.rows)
            if (r.name == name) return r;
        throw std::runtime_error("no row " + name);
    }
};

// Worked by hand, n = 50:
//   AICc = -2lnL + 2K + 2K(K+1)/(n-K-1)
//   M1: 100 + 4  + 12/47 = 104.255319     M2: 97 + 6 + 24/46 = 103.521739 (best)
//   M3:  95 + 10 + 60/44 = 106.363636
//   dAICc: M1 0.733580, M2 0, M3 2.841897
//   exp(-d/2): M1 0.692952, M2 1, M3 0.241486; sum 1.934438
//   weights: M2 0.516945, M1 0.358220, M3 0.124834; cumulative 0.516945, 0.875165, 1
TEST_F(Selection, AiccTableWorkedByHand) {
    writeThreeModels();
    SelectionTable t = computeSelection(load());
    EXPECT_FALSE(t.quasi);
    ASSERT_EQ(t.rows.size(), 3u);
    struct Expect { const char* name; double aicc, delta, weight, cumulative; std::size_t rank; };
    const Expect expect[] = {
        {"M2", 97 + 6 + 24.0 / 46, 0, 0.516945, 0.516945, 1},
        {"M1", 100 + 4 + 12.0 / 47, 0.733580, 0.358220, 0.875165, 2},
        {"M3", 95 + 10 + 60.0 / 44, 2.841897, 0.124834, 1, 3},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const SelectionRow& r = t.rows[i];
        const Expect& e = expect[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(r.name, e.name);
        EXPECT_EQ(r.rank, e.rank);
        EXPECT_DOUBLE_EQ(*r.criterion, e.aicc);
        EXPECT_NEAR(*r.delta, e.delta, 1e-6);
        EXPECT_NEAR(*r.weight, e.weight, 1e-6);
        EXPECT_NEAR(*r.cumulativeWeight, e.cumulative, 1e-6);
    }
    EXPECT_EQ(t.rows[2].flags, unsigned(kAtBoundary));  // M3 has PI 2 at 1
    EXPECT_EQ(t.rows[2].note, "1 parameter at a boundary");
    EXPECT_EQ(t.rows[0].flags, 0u);
}

// c-hat 2, K' = K + 1:  QAICc = -2lnL/2 + 2K' + 2K'(K'+1)/(n-K'-1)
//   M1 (K'=3): 50 + 6 + 24/46 = 56.521739 (best)   M2 (K'=4): 48.5 + 8 + 40/45 = 57.388889
//   M3 (K'=6): 47.5 + 12 + 84/43 = 61.453488
//   dQAICc: 0, 0.867150, 4.931749; weights 0.576993, 0.374000, 0.049007
TEST_F(Selection, QaiccWithChatWorkedByHand) {
    writeThreeModels();
    SelectionTable t = computeSelection(load(), 2.0);
    EXPECT_TRUE(t.quasi);
    EXPECT_EQ(t.cHat, 2.0);
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0].name, "M1");
    EXPECT_DOUBLE_EQ(*t.rows[0].criterion, 50 + 6 + 24.0 / 46);
    EXPECT_DOUBLE_EQ(*t.rows[1].criterion, 48.5 + 8 + 40.0 / 45);
    EXPECT_DOUBLE_EQ(*t.rows[2].criterion, 47.5 + 12 + 84.0 / 43);
    EXPECT_NEAR(*t.rows[1].delta, 0.867150, 1e-6);
    EXPECT_NEAR(*t.rows[2].delta, 4.931749, 1e-6);
    EXPECT_NEAR(*t.rows[0].weight, 0.576993, 1e-6);
    EXPECT_NEAR(*t.rows[1].weight, 0.374000, 1e-6);
    EXPECT_NEAR(*t.rows[2].weight, 0.049007, 1e-6);
    EXPECT_EQ(*t.rows[0].k, 2);  // the model's own K is shown; only the criterion counts c-hat
    EXPECT_EQ(selectionColumnTitle(SelectionColumn::Criterion, t.quasi), "QAICc");
    EXPECT_EQ(selectionColumnTitle(SelectionColumn::Weight, t.quasi), "QAICc weight");
}

TEST_F(Selection, ChatThatIsNotAboveOneMeansNoAdjustment) {
    writeThreeModels();
    const ProjectResults p = load();
    const double plain = *computeSelection(p).rows[0].criterion;
    for (double c : {1.0, 0.7, 0.0, -2.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
        SelectionTable t = computeSelection(p, c);
        EXPECT_FALSE(t.quasi) << c;
        EXPECT_EQ(t.cHat, 1.0) << c;
        EXPECT_EQ(*t.rows[0].criterion, plain) << c;
    }
    EXPECT_EQ(computeSelection(p, 0.7).notes.front(), "c-hat below 1 is taken as 1 (no adjustment)");
}

// n - K - 1 <= 0 leaves AICc undefined: flagged, not ranked, after the ranked models. K = 48 at
// n = 50 still has room 1 for AICc but none for QAICc (K' = 49).
TEST_F(Selection, CriterionUndefinedWhenTheModelHasNoRoom) {
    writeThreeModels();
    rows_.push_back(row("K48", "-40.0000", "1.0", 4));
    rows_.push_back(row("K49", "-40.0000", "1.0", 5));
    write(resultsFileName(4), testing::modelJson("K48", 48, "80", {}));
    write(resultsFileName(5), testing::modelJson("K49", 49, "80", {}));
    const ProjectResults p = load();

    SelectionTable t = computeSelection(p);
    EXPECT_DOUBLE_EQ(*byName(t, "K48").criterion, 80 + 96 + 2.0 * 48 * 49 / 1);
    EXPECT_TRUE(byName(t, "K48").ranked());
    const SelectionRow& k49 = byName(t, "K49");
    EXPECT_FALSE(k49.ranked());
    EXPECT_FALSE(k49.criterion || k49.delta || k49.weight || k49.cumulativeWeight);
    EXPECT_EQ(k49.flags, unsigned(kCriterionUndefined));
    EXPECT_EQ(k49.note, "AICc undefined: n - K - 1 = 50 - 49 - 1 <= 0: not ranked");
    EXPECT_EQ(t.rows.back().name, "K49");
    EXPECT_NEAR(*t.rows[3].cumulativeWeight, 1.0, 1e-12);  // the weights sum over the ranked ones

    SelectionTable q = computeSelection(p, 2);
    EXPECT_FALSE(byName(q, "K48").ranked());
    // With c-hat, K counts one more parameter, and the message says so.
    EXPECT_EQ(byName(q, "K48").note, "QAICc undefined: n - (K + 1) - 1 = 50 - (48 + 1) - 1 <= 0: not ranked");
}

TEST_F(Selection, ModelsWithoutResultsShowTheListingsValuesAndAreNotRanked) {
    writeThreeModels();
    rows_.insert(rows_.begin(), row("old model", "    -60.0000", "   130.5000", 4));  // no results file
    rows_.push_back(row("broken", "-1.0000", ".0000", 5));
    write(resultsFileName(5), "{\"format\": \"varnholt-results\", \"K\": ");
    const ProjectResults p = load();
    EXPECT_EQ(p.models[0].resultsProblem, "no results file");
    EXPECT_EQ(p.models[4].resultsProblem, (dir_ / "modelout.005.json").string() +
                                              ":1: not a results file: the JSON is broken");

    SelectionTable t = computeSelection(p);
    ASSERT_EQ(t.rows.size(), 5u);
    EXPECT_EQ(t.rows[0].name, "M2");  // the ranking among the others is unchanged
    EXPECT_NEAR(*t.rows[0].weight, 0.516945, 1e-6);
    const SelectionRow& old = byName(t, "old model");
    EXPECT_FALSE(old.ranked());
    EXPECT_EQ(old.flags, unsigned(kNoResults));
    EXPECT_EQ(*old.minus2lnL, 120.0);
    EXPECT_EQ(*old.aic, 130.5);
    EXPECT_FALSE(old.k || old.criterion);
    EXPECT_EQ(old.note, "no results file: not ranked");
    const SelectionRow& broken = byName(t, "broken");
    EXPECT_EQ(broken.flags, unsigned(kResultsBroken));
    EXPECT_FALSE(broken.aic);  // ".0000" is the listing reader's empty field
    EXPECT_EQ(t.rows[3].name, "old model");  // unranked rows by number
    EXPECT_EQ(t.rows[4].name, "broken");
    EXPECT_EQ(t.notes, (std::vector<std::string>{
                           "2 models have no readable results file: shown with the listing's ln L and AIC, left "
                           "out of the ranking and of averaging",
                           (dir_ / "modelout.005.json").string() + ":1: not a results file: the JSON is broken"}));
}

// A project file read twice into the table holds each model twice; each counts once.
TEST_F(Selection, ARepeatedModelNumberIsRankedOnce) {
    writeThreeModels();
    rows_.push_back(rows_[1]);
    SelectionTable t = computeSelection(load());
    ASSERT_EQ(t.rows.size(), 4u);
    EXPECT_NEAR(*t.rows[0].weight, 0.516945, 1e-6);
    EXPECT_EQ(t.rows[3].name, "M2");
    EXPECT_FALSE(t.rows[3].ranked());
    EXPECT_EQ(t.rows[3].flags, unsigned(kRepeatedNumber));
    EXPECT_EQ(t.rows[3].note, "the same model number as an earlier row: not ranked");
}

// One model fitted twice (an overlapping model set, a Run of the same input) must not take
// twice its weight: of each group of fits of one model only the best is ranked.
TEST_F(Selection, TheSameModelFittedTwiceIsRankedOnce) {
    const std::string input = "proc model addcell strata=2 nyrs=3 npar=8;\nCOHORT=2:0 1 1 0 ;\n"
                              "PROC ESTIMATE NAME=x;\nPIM;\nPSI-CC; 0 0;\nSRV-C; 1 1;\nPSI-NC; 2 2;\n"
                              "SRV-N; 3 3;\nPI; 4 5;\nP1-C; 6 6 6;\nP2-C; 6 6 6;\nP1-N; 6 6 6;\nP2-N; 6 6 6;\n"
                              "DLT1-C; 7 7 7;\nDLT2-C; 8 8 8;\ndesign matrix rows=8 cols=8 identity;\nPROC STOP;\n";
    const std::string renumbered = "proc model addcell strata=2 nyrs=3 npar=9;\nCOHORT=2:0 1 1 0 ;\n"
                                   "PROC ESTIMATE NAME=y;\nPIM;\nPSI-CC; 0 0;\nSRV-C; 9 9;\nPSI-NC; 2 2;\n"
                                   "SRV-N; 3 3;\nPI; 4 5;\nP1-C; 6 6 6;\nP2-C; 6 6 6;\nP1-N; 6 6 6;\nP2-N; 6 6 6;\n"
                                   "DLT1-C; 7 7 7;\nDLT2-C; 8 8 8;\ndesign matrix rows=9 cols=9 identity;\nPROC STOP;\n";
    struct Case {
        const char* what;
        std::string input4, input5;  // "" for no input file
        const char* m2lnL4;          // -2lnL of #4 and #5, K 3 (M2, #2, has 97)
        const char* m2lnL5;
        std::vector<long long> ranked;
        std::vector<std::optional<long long>> duplicateOf;  // of #4 and #5
    };
    const std::string otherPim = input.substr(0, input.find("PI; 4 5;")) + "PI; 4 4;" + input.substr(input.find("PI; 4 5;") + 8);
    const std::string design = "design matrix rows=8 cols=8 identity;";
    const std::string generalPi =
        input.substr(0, input.find(design)) +
        "design matrix rows=8 cols=8;\n1 0 0 0 0 0 0 0;\n0 1 0 0 0 0 0 0;\n0 0 1 0 0 0 0 0;\n0 0 0 1 0 0 0 0;\n"
        "0 0 0 1 1 0 0 0;\n0 0 0 0 0 1 0 0;\n0 0 0 0 0 0 1 0;\n0 0 0 0 0 0 0 1;" +
        input.substr(input.find(design) + design.size());
    const Case cases[] = {
        // The same statistics and no inputs: #4 and #5 are M2 again; the lowest number stays.
        {"same statistics", "", "", "97.0", "97.0", {2, 1, 3}, {2, 2}},
        // The same structure: #5 has a worse -2lnL (a fit that stopped short): #4 stays.
        {"same structure", input, renumbered, "96.0", "99.5", {4, 2, 1, 3}, {std::nullopt, 4}},
        // The same statistics, structures known and different: the second net counts the fit once.
        {"different structures", input, otherPim, "96.0", "96.0", {4, 2, 1, 3}, {std::nullopt, 4}},
        // One model in two parametrisations (PI by an intercept and a difference), different
        // -2lnL: the better fit stays.
        {"one model, two parametrisations", input, generalPi, "99.5", "96.0", {5, 2, 1, 3}, {5, std::nullopt}},
        // Different models whose statistics differ: both ranked.
        {"different models", input, otherPim, "96.0", "96.5", {4, 5, 2, 1, 3}, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeThreeModels();
        rows_.push_back(row("M2 again", "-48.5000", "103.0000", 4));
        rows_.push_back(row("M2 once more", "-48.5000", "103.0000", 5));
        write(resultsFileName(4), testing::modelJson("M2a", 3, c.m2lnL4, {}));
        write(resultsFileName(5), testing::modelJson("M2b", 3, c.m2lnL5, {}));
        std::filesystem::remove(dir_ / "modelinp.004");
        std::filesystem::remove(dir_ / "modelinp.005");
        if (!c.input4.empty()) write("modelinp.004", c.input4);
        if (!c.input5.empty()) write("modelinp.005", c.input5);
        const ProjectResults project = load();
        const SelectionTable t = computeSelection(project);
        std::vector<long long> ranked;
        double total = 0;
        for (const auto& r : t.rows)
            if (r.ranked()) {
                ranked.push_back(r.number);
                total += *r.weight;
            }
        EXPECT_EQ(ranked, c.ranked);
        EXPECT_NEAR(total, 1, 1e-12);
        for (long long n : {4, 5}) {
            const SelectionRow& r = byName(t, n == 4 ? "M2 again" : "M2 once more");
            EXPECT_EQ(r.duplicateOf, c.duplicateOf[static_cast<std::size_t>(n - 4)]) << n;
            EXPECT_EQ((r.flags & kDuplicate) != 0, r.duplicateOf.has_value()) << n;
            if (r.duplicateOf) {
                EXPECT_EQ(r.verdict, "duplicate of #" + std::to_string(*r.duplicateOf));
            }
        }
        // The average takes each fit once.
        const ModelAverage average = averageModels(project, t);
        EXPECT_EQ(average.models.size(), c.ranked.size());
    }
    // The notes say what happened to the second fit and to the first (the last case's files).
    write("modelinp.005", otherPim);
    write(resultsFileName(5), testing::modelJson("M2b", 3, "96.0", {}));
    const SelectionTable t = computeSelection(load());
    EXPECT_EQ(byName(t, "M2 once more").note,
              "duplicate of #4, the same -2lnL, K and n: not ranked, so the fit counts once; its design spans other "
              "real parameters than #4's: check whether they are one model");
    EXPECT_EQ(byName(t, "M2 again").note, "also fitted as #5 (not ranked)");
    write("modelinp.005", generalPi);
    const SelectionTable u = computeSelection(load());
    EXPECT_EQ(byName(u, "M2 once more").note,
              "duplicate of #4, the same model (same data; its design spans the same real parameters): not ranked, so "
              "the fit counts once");
}

// Of one model fitted twice, the fit with standard errors stays, though its -2lnL is a little
// higher and its number later: a NOVAR fit would take the average's SEs with it.
TEST_F(Selection, OfOneModelTheFitWithStandardErrorsStays) {
    writeThreeModels();
    rows_.push_back(row("M2 again", "-48.5000", "103.0000", 4));
    std::string novar = testing::m2Json();
    novar.insert(novar.find("\"n\": 50"), "\"novar\": true, ");
    write(resultsFileName(2), novar);
    write(resultsFileName(4), testing::modelJson("M2 again", 3, "97.00001", {}));
    const SelectionTable t = computeSelection(load());
    const SelectionRow& first = byName(t, "M2");
    EXPECT_EQ(first.duplicateOf, 4);
    EXPECT_EQ(first.verdict, "duplicate of #4");
    EXPECT_NE(first.note.find("#4 has standard errors"), std::string::npos) << first.note;
    EXPECT_TRUE(byName(t, "M2 again").ranked());
}

TEST_F(Selection, NotConvergedFitsAreRankedAndFlagged) {
    writeThreeModels();
    write(resultsFileName(1), testing::modelJson("M1", 2, "100.0", {}, "null", "max_evaluations"));
    SelectionTable t = computeSelection(load());
    const SelectionRow& m1 = byName(t, "M1");
    EXPECT_TRUE(m1.ranked());
    EXPECT_EQ(m1.flags, unsigned(kNotConverged));
    EXPECT_EQ(m1.note, "not converged (max_evaluations)");
    EXPECT_EQ(t.notes.back(), "1 model has not converged or a maximum in doubt: ranked and marked, but left out "
                              "of averaging unless asked; check them before relying on them");
}

// A fit with another maximum of ln L is ranked and averaged as any converged fit, and marked:
// "2 maxima" beside its verdict (the table and the selection view show it) and a note.
TEST_F(Selection, OtherMaximaAreRankedAndMarked) {
    writeThreeModels();
    std::string m1 = testing::m1Json();
    m1.replace(m1.find("\"starts\""), 0, R"("maxima": [{"lnL": -49.9, "below": 0.004, "dip": 3.4, "reals": []}], )");
    write(resultsFileName(1), m1);
    std::string m2 = testing::m2Json();
    m2.replace(m2.find("\"starts\""), 0, R"("maxima": [], )");
    write(resultsFileName(2), m2);
    const SelectionTable t = computeSelection(load());
    const SelectionRow& r1 = byName(t, "M1");
    EXPECT_TRUE(r1.ranked());
    EXPECT_EQ(r1.flags, unsigned(kOtherMaxima));
    EXPECT_EQ(r1.verdict, "converged, 2 maxima");
    EXPECT_EQ(r1.note, "1 other maximum of ln L within 2 units (the nearest 0.004 below): the data fit two sets of "
                       "estimates almost equally well; Wald intervals unreliable");
    const SelectionRow& r2 = byName(t, "M2");  // searched, none found
    EXPECT_EQ(r2.flags, 0u);
    EXPECT_EQ(r2.verdict, "converged");
}

// Fits that converged but leave parameters without SE say so in their verdict and note: not
// estimable (with the count), fitted with NOVAR.
TEST_F(Selection, NotEstimableAndNovarFitsAreMarkedBesideConverged) {
    writeThreeModels();
    struct Case {
        const char* what;
        int notEstimable;
        bool novar;
        unsigned flags;
        const char* verdict;
        const char* note;
    };
    const Case cases[] = {
        {"clean", 0, false, 0u, "converged", ""},
        {"not estimable", 2, false, kNotEstimable, "converged, 2 not estimable",
         "2 parameters not estimable: no SE for them or the reals they make"},
        {"NOVAR", 0, true, kNoStandardErrors, "converged, no SEs", "NOVAR: no standard errors; refit it without NOVAR to have them"},
        {"both", 1, true, kNotEstimable | kNoStandardErrors, "converged, 1 not estimable, no SEs",
         "NOVAR: no standard errors; refit it without NOVAR to have them; 1 parameter not estimable: no SE for them or "
         "the reals they make"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string json = testing::m2Json();
        json.replace(json.find("\"not_estimable\": 0"), 18, "\"not_estimable\": " + std::to_string(c.notEstimable));
        if (c.novar) json.replace(json.find("\"verdict\""), 0, "\"novar\": true, ");
        write(resultsFileName(2), json);
        const SelectionTable t = computeSelection(load());
        const SelectionRow& m2 = byName(t, "M2");
        EXPECT_TRUE(m2.ranked());
        EXPECT_EQ(m2.flags, c.flags);
        EXPECT_EQ(m2.verdict, c.verdict);
        EXPECT_EQ(m2.note, c.note);
        EXPECT_EQ(m2.notEstimable, c.notEstimable);
    }
}

TEST_F(Selection, DifferentSampleSizesAreNoted) {
    writeThreeModels();
    std::string other = testing::m1Json();
    other.replace(other.find("\"n\": 50"), 7, "\"n\": 51");
    write(resultsFileName(1), other);
    EXPECT_EQ(computeSelection(load()).notes.back(),
              "the models differ in sample size n: models fitted to different data cannot be compared by AICc");
}

// ln L of cohort lines and of HISTORY lines are of different data: the table ranks the likelihood
// most models with results have (on a tie the full-history one), and leaves the others listed but
// not ranked, out of the weights, the averages and the c-hat offer. A file without "likelihood"
// is of the cohort likelihood.
TEST_F(Selection, ModelsOfAnotherLikelihoodAreNotRankedTogether) {
    auto fullHistory = [](std::string json) {
        json.insert(json.find("\"years\""), "\"likelihood\": \"full-history\", ");
        return json;
    };
    auto cohort = [](std::string json) {
        json.insert(json.find("\"years\""), "\"likelihood\": \"cohort\", ");
        return json;
    };
    struct Case {
        const char* what;
        std::string m1, m2, m3;  // results files; "" for none
        const char* ranked;      // the likelihood ranked
        std::vector<const char*> rankedNames, leftOut;
        long long chatFrom;      // the model whose c-hat is offered
    } cases[] = {
        {"one full-history model among cohort ones", fullHistory(testing::m1Json()), cohort(testing::m2Json()),
         testing::m3Json(), "cohort", {"M2", "M3"}, {"M1"}, 3},
        {"two full-history models", fullHistory(testing::m1Json()), fullHistory(testing::m2Json()), testing::m3Json(),
         "full-history", {"M2", "M1"}, {"M3"}, 2},
        {"a tie (M3 has no results)", testing::m1Json(), fullHistory(testing::m2Json()), "", "full-history", {"M2"},
         {"M1"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeThreeModels();
        write(resultsFileName(1), c.m1);
        write(resultsFileName(2), c.m2);
        if (c.m3.empty())
            std::filesystem::remove(dir_ / resultsFileName(3));
        else
            write(resultsFileName(3), c.m3);
        const ProjectResults p = load();
        const SelectionTable t = computeSelection(p);
        EXPECT_EQ(t.likelihood, c.ranked);
        double total = 0;
        for (std::size_t i = 0; i < c.rankedNames.size(); ++i) {
            const SelectionRow& r = byName(t, c.rankedNames[i]);
            EXPECT_EQ(r.rank, i + 1) << r.name;
            total += r.weight.value_or(0);
        }
        EXPECT_NEAR(total, 1, 1e-12);  // the weights are over the ranked likelihood's models alone
        for (const char* name : c.leftOut) {
            const SelectionRow& r = byName(t, name);
            EXPECT_FALSE(r.ranked()) << name;
            EXPECT_FALSE(r.weight) << name;
            EXPECT_TRUE(r.flags & kOtherLikelihood) << name;
            EXPECT_NE(r.note.find("the ranked models by the " + std::string(c.ranked) +
                                  " likelihood: their ln L are of different data, so not ranked"),
                      std::string::npos)
                << r.note;
            EXPECT_NE(r.verdict.find(" likelihood"), std::string::npos) << r.verdict;
        }
        EXPECT_NE(std::find_if(t.notes.begin(), t.notes.end(),
                               [](const std::string& n) { return n.find("fitted by another likelihood") != n.npos; }),
                  t.notes.end());
        const ModelAverage a = averageModels(p, t);
        EXPECT_EQ(a.models.size(), c.rankedNames.size());
        auto offer = offerChat(p);
        ASSERT_TRUE(offer);
        EXPECT_EQ(p.models[offer->model].number, c.chatFrom);
    }
    // One likelihood: nothing is left out, whether the files say "cohort" or nothing.
    writeThreeModels();
    write(resultsFileName(2), cohort(testing::m2Json()));
    const SelectionTable same = computeSelection(load());
    for (const SelectionRow& r : same.rows) EXPECT_TRUE(r.ranked()) << r.name;
}

TEST_F(Selection, ChatOfferedFromTheMostGeneralConvergedModel) {
    writeThreeModels();
    struct Case {
        const char* m3Gof;
        const char* m3Verdict;
        double value;
        ChatOffer::Source source;
        long long model;
    };
    const Case cases[] = {
        {R"({"c_hat": 1.7})", "converged", 1.7, ChatOffer::Source::GoodnessOfFit, 3},
        {R"({"c_hat": 1.7, "bootstrap": {"reps": 100, "c_hat_deviance": 1.4, "c_hat_ratio": 1.3}})", "converged",
         1.4, ChatOffer::Source::BootstrapDeviance, 3},
        {R"({"c_hat": 1.7, "bootstrap": {"reps": 100, "c_hat_ratio": 1.3}})", "converged", 1.3,
         ChatOffer::Source::BootstrapRatio, 3},
        // M3 did not converge: M2 (K 3) is the most general of the converged ones.
        {R"({"c_hat": 1.7})", "failed", 1.25, ChatOffer::Source::GoodnessOfFit, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m3Gof);
        write(resultsFileName(3), testing::modelJson("M3", 5, "95.0", {}, c.m3Gof, c.m3Verdict));
        const ProjectResults p = load();
        auto offer = offerChat(p);
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->value, c.value);
        EXPECT_EQ(offer->source, c.source);
        EXPECT_EQ(p.models[offer->model].number, c.model);
    }
    // The rule in words: the highest K; among equal K the lowest -2lnL, then the lowest number,
    // whatever the order of the project's rows.
    struct Tie {
        const char* m3m2lnL;
        double value;
        long long model;
        const char* description;
    };
    const Tie ties[] = {
        {"96.0", 2.5, 3,
         "goodness-of-fit c-hat of model 3 \"M3\", the most general model (the highest K, 3, which 2 converged "
         "models have; of them the lowest -2lnL)"},
        {"97.0", 1.25, 2,
         "goodness-of-fit c-hat of model 2 \"M2\", the most general model (the highest K, 3, which 2 converged "
         "models have; of them the lowest -2lnL and, among 2 equal ones, the lowest number)"},
    };
    for (const Tie& t : ties) {
        SCOPED_TRACE(t.m3m2lnL);
        write(resultsFileName(3), testing::modelJson("M3", 3, t.m3m2lnL, {}, R"({"c_hat": 2.5})"));
        ProjectResults p = load();
        std::swap(p.models[1], p.models[2]);  // M3's row before M2's
        auto offer = offerChat(p);
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->value, t.value);
        EXPECT_EQ(p.models[offer->model].number, t.model);
        EXPECT_EQ(offer->description, t.description);
    }
    write(resultsFileName(3), testing::m3Json());
    EXPECT_EQ(offerChat(load())->description,
              "goodness-of-fit c-hat of model 3 \"M3\", the most general model (the highest K, 5)");
    // A bootstrap of another model is named, so that its c-hat is not taken for the one offered.
    write(resultsFileName(1), testing::modelJson("M1", 2, "100.0", {},
                                                 R"({"c_hat": 1.1, "bootstrap": {"reps": 100, "c_hat_deviance": 2.25}})"));
    EXPECT_EQ(offerChat(load())->otherBootstraps,
              std::vector<std::string>{"model 1 \"M1\" has a bootstrap c-hat of 2.25, not offered: model 3 is the most general"});
    // Nothing to offer without a c-hat.
    write(resultsFileName(3), testing::modelJson("M3", 5, "95.0", {}, "null"));
    EXPECT_FALSE(offerChat(load()));
}

TEST_F(Selection, SortsByAnyColumnBothWaysWithMissingValuesLast) {
    writeThreeModels();
    rows_.push_back(row("a old", "-10.0000", "99.0000", 4));
    const ProjectResults p = load();
    SelectionTable t = computeSelection(p);
    auto names = [&] {
        std::string s;
        for (const auto& r : t.rows) s += r.name + ",";
        return s;
    };
    struct Case { SelectionColumn column; bool descending; const char* order; };
    const Case cases[] = {
        {SelectionColumn::Criterion, false, "M2,M1,M3,a old,"},
        {SelectionColumn::Criterion, true, "M3,M1,M2,a old,"},
        {SelectionColumn::Weight, true, "M2,M1,M3,a old,"},
        {SelectionColumn::Delta, false, "M2,M1,M3,a old,"},
        {SelectionColumn::K, true, "M3,M2,M1,a old,"},
        {SelectionColumn::K, false, "M1,M2,M3,a old,"},
        {SelectionColumn::Aic, false, "a old,M2,M1,M3,"},  // 99; 103, 104, 105 from -2lnL + 2K
        {SelectionColumn::Minus2LnL, false, "a old,M3,M2,M1,"},
        {SelectionColumn::Number, true, "a old,M3,M2,M1,"},
        {SelectionColumn::Name, false, "M1,M2,M3,a old,"},
        {SelectionColumn::Name, true, "a old,M3,M2,M1,"},
    };
    for (const auto& c : cases) {
        sortSelection(t, c.column, c.descending);
        EXPECT_TRUE(names().starts_with(c.order)) << int(c.column) << " " << c.descending << ": " << names();
    }
}

}  // namespace
}  // namespace kv
