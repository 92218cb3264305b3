#include "results/model_average.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "results/results_csv.h"
#include "selection_fixtures.h"

namespace kv {
namespace {

using testing::TempProject;

class Average : public TempProject {
protected:
    void SetUp() override {
        TempProject::SetUp();
        writeThreeModels();
        project_ = loadModelResults(dir_, rows_);
    }
    const AveragedEstimate& entry(const ModelAverage& a, const std::string& parameter, long e) {
        for (const auto& x : a.estimates)
            if (x.parameter == parameter && x.entry == e) return x;
        throw std::runtime_error("no entry");
    }
    ProjectResults project_;
};

using Set = AveragingOptions::Set;
using SeForm = AveragingOptions::SeForm;

AveragingOptions sumOfRoots() {
    AveragingOptions o;
    o.seForm = SeForm::SumOfRoots;
    return o;
}

// The averaged SE of PI 1 recomputed from the three results files alone, in both forms: AICc
// from n, K and -2 ln L, the weights, theta_bar, then each form's sum. The default form is the
// root of the sum, and it is never smaller than the sum of roots.
TEST_F(Average, SeRecomputedByHandInBothForms) {
    const double n = 50, k[] = {2, 3, 5}, m2lnL[] = {100, 97, 95}, theta[] = {.30, .40, .35}, se[] = {.05, .04, .06};
    double aicc[3], w[3], total = 0;
    for (int i = 0; i < 3; ++i) aicc[i] = m2lnL[i] + 2 * k[i] + 2 * k[i] * (k[i] + 1) / (n - k[i] - 1);
    const double best = *std::min_element(aicc, aicc + 3);
    for (int i = 0; i < 3; ++i) total += w[i] = std::exp(-(aicc[i] - best) / 2);
    double mean = 0;
    for (int i = 0; i < 3; ++i) mean += (w[i] /= total) * theta[i];
    double rootOfSum = 0, sumOfRootsSe = 0;
    for (int i = 0; i < 3; ++i) {
        const double spread = se[i] * se[i] + (theta[i] - mean) * (theta[i] - mean);
        rootOfSum += w[i] * spread;
        sumOfRootsSe += w[i] * std::sqrt(spread);
    }
    rootOfSum = std::sqrt(rootOfSum);

    const SelectionTable t = computeSelection(project_);
    const ModelAverage byDefault = averageModels(project_, t);
    EXPECT_EQ(byDefault.options.seForm, SeForm::RootOfSum);
    EXPECT_NEAR(*entry(byDefault, "PI", 1).estimate, mean, 1e-14);
    EXPECT_NEAR(*entry(byDefault, "PI", 1).se, rootOfSum, 1e-14);
    EXPECT_NEAR(*entry(averageModels(project_, t, sumOfRoots()), "PI", 1).se, sumOfRootsSe, 1e-14);
    EXPECT_GT(rootOfSum, sumOfRootsSe);
    EXPECT_EQ(byDefault.notes.back(),
              "unconditional SE: root-of-sum, sqrt(sum w_i (var_i + (theta_i - theta_bar)^2))");
}

// A fit that did not converge, or whose maximum is in doubt, stays ranked in the table but is
// left out of the average (weights renormalised over the rest) unless asked for.
TEST_F(Average, FitsThatDidNotConvergeAreLeftOutUnlessAsked) {
    struct Case { const char* verdict; const char* mark; };
    const Case cases[] = {{"max_evaluations", "not converged (max_evaluations)"},
                          {"maximum_in_doubt", "maximum in doubt: the Engine knows of or suspects a higher ln L than this fit reached"},
                          {"some_new_verdict", "not converged (some_new_verdict)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict);
        std::string m2 = testing::m2Json();
        auto change = [&](const std::string& from, const std::string& to) { m2.replace(m2.find(from), from.size(), to); };
        change("\"verdict\": \"converged\"", std::string("\"verdict\": \"") + c.verdict + "\"");
        change("\"converged\": true", "\"converged\": false");
        write(resultsFileName(2), m2);
        const ProjectResults p = loadModelResults(dir_, rows_);
        const SelectionTable t = computeSelection(p);
        ASSERT_EQ(t.rows[0].number, 2);  // still ranked first, and marked
        EXPECT_TRUE(t.rows[0].flags & kNotConverged);
        EXPECT_EQ(t.rows[0].note, c.mark);

        const ModelAverage a = averageModels(p, t);
        ASSERT_EQ(a.models.size(), 2u);
        EXPECT_EQ(a.notConvergedLeftOut, std::vector<std::size_t>{1});
        const double w1 = *t.rows[1].weight, w3 = *t.rows[2].weight;
        EXPECT_NEAR(*entry(a, "PI", 1).estimate, (w1 * .30 + w3 * .35) / (w1 + w3), 1e-12);
        EXPECT_EQ(a.notes.front(), "1 model that did not converge or whose maximum is in doubt left out of the "
                                   "average (2); weights renormalised over the rest");

        AveragingOptions all;
        all.includeNotConverged = true;
        const ModelAverage included = averageModels(p, t, all);
        EXPECT_EQ(included.models.size(), 3u);
        EXPECT_NEAR(*entry(included, "PI", 1).estimate, 0.357936, 1e-6);
        EXPECT_NE(std::find(included.notes.begin(), included.notes.end(),
                            "1 not-converged fits take part in the average"),
                  included.notes.end());

        // delta is taken from the best fit that remains: M1 alone within 0.5 of itself.
        AveragingOptions close;
        close.set = Set::DeltaCutoff;
        close.delta = 0.5;
        EXPECT_EQ(averageModels(p, t, close).models, std::vector<std::size_t>{0});
    }
    write(resultsFileName(1), testing::modelJson("M1", 2, "100.0", {}, "null", "failed"));
    write(resultsFileName(3), testing::modelJson("M3", 5, "95.0", {}, "null", "failed"));
    const ProjectResults none = loadModelResults(dir_, rows_);
    const ModelAverage nothing = averageModels(none, computeSelection(none));
    EXPECT_TRUE(nothing.models.empty());
    EXPECT_EQ(nothing.notes.back(), "no ranked model that converged to average");
}

// PI 1, worked by hand. AICc weights (selection_test): M1 0.358220, M2 0.516945, M3 0.124834.
//   theta_bar = .358220 * .30 + .516945 * .40 + .124834 * .35 = 0.357936
//   sum of roots: .358220 sqrt(.05^2 + (.30 - .357936)^2) + .516945 sqrt(.04^2 + (.40 - .357936)^2)
//               + .124834 sqrt(.06^2 + (.35 - .357936)^2) = .358220 * .076529 + .516945 * .058047
//               + .124834 * .060523 = 0.064976
//   root of sum:  sqrt(.358220 * .0058566 + .516945 * .0033694 + .124834 * .0036630) = 0.065551
//   logit interval: eta = ln(.357936 / .642064) = -0.584376, SE(eta) = .064976 / (.357936 * .642064)
//     = 0.282727; expit(eta -+ 1.959964 SE(eta)) = 0.242601, 0.492452
// Within dAICc <= 2 (and in the 0.80 confidence set: M2 .516945, then M1 reaching .875165) the
// set is M2 and M1, renormalised to .590680 and .409320:
//   theta_bar = .409320 * .30 + .590680 * .40 = 0.359068, SE 0.065482, interval 0.242856, 0.494567
// Within dAICc <= 0.5 only M2: its own estimate and SE, .40 and .04.
TEST_F(Average, PiEntryOneWorkedByHandForEachSet) {
    const SelectionTable t = computeSelection(project_);
    struct Case { Set set; double limit; SeForm form; std::size_t models; double est, se, lcl, ucl; };
    const Case cases[] = {
        {Set::All, 0, SeForm::SumOfRoots, 3, 0.357936, 0.064976, 0.242601, 0.492452},
        {Set::All, 0, SeForm::RootOfSum, 3, 0.357936, 0.065551, 0.241701, 0.493678},
        {Set::ConfidenceSet, 0.95, SeForm::SumOfRoots, 3, 0.357936, 0.064976, 0.242601, 0.492452},
        {Set::DeltaCutoff, 2, SeForm::SumOfRoots, 2, 0.359068, 0.065482, 0.242856, 0.494567},
        {Set::ConfidenceSet, 0.8, SeForm::SumOfRoots, 2, 0.359068, 0.065482, 0.242856, 0.494567},
        {Set::DeltaCutoff, 0.5, SeForm::SumOfRoots, 1, 0.40, 0.04, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.set)) + " " + std::to_string(c.limit));
        AveragingOptions o;
        o.set = c.set;
        o.delta = c.limit;
        o.confidence = c.limit;
        o.seForm = c.form;
        ModelAverage a = averageModels(project_, t, o);
        ASSERT_EQ(a.models.size(), c.models);
        double sum = 0;
        for (double w : a.weights) sum += w;
        EXPECT_NEAR(sum, 1.0, 1e-12);
        const AveragedEstimate& e = entry(a, "PI", 1);
        EXPECT_EQ(e.models, c.models);
        EXPECT_NEAR(*e.estimate, c.est, 1e-6);
        EXPECT_NEAR(*e.se, c.se, 1e-6);
        if (c.lcl > 0) {
            EXPECT_NEAR(*e.lcl, c.lcl, 1e-6);
            EXPECT_NEAR(*e.ucl, c.ucl, 1e-6);
        }
        EXPECT_EQ(e.note, "");
    }
}

// PI 2 is at 1 in M3, without an SE: it counts with variance 0, and the output says so.
//   theta_bar = .358220 * .9 + .516945 * .95 + .124834 * 1 = 0.938331
//   SE (sum of roots) = .358220 sqrt(.03^2 + .038331^2) + .516945 sqrt(.02^2 + .011669^2) + .124834 * .061669
//      = 0.037105
TEST_F(Average, BoundaryEstimateCountsWithVarianceZeroAndIsFlagged) {
    ModelAverage a = averageModels(project_, computeSelection(project_), sumOfRoots());
    const AveragedEstimate& e = entry(a, "PI", 2);
    EXPECT_NEAR(*e.estimate, 0.938331, 1e-6);
    EXPECT_NEAR(*e.se, 0.037105, 1e-6);
    EXPECT_NEAR(*e.lcl, 0.812380, 1e-6);
    EXPECT_NEAR(*e.ucl, 0.981641, 1e-6);
    EXPECT_EQ(e.models, 3u);
    EXPECT_NEAR(e.boundaryWeight, 0.124834, 1e-6);
    EXPECT_EQ(e.note, "at a boundary in models of weight 0.125 (counted with variance 0)");
}

// PI 3 is not estimable in M3 (weight .125): its value could be anything, so there is no
// average ("not sure") unless M3 is left out of the set.
TEST_F(Average, NotEstimableEntryIsNotSureUnlessItsModelsWeightIsNegligible) {
    const SelectionTable t = computeSelection(project_);
    const ModelAverage allModels = averageModels(project_, t);
    const AveragedEstimate& all = entry(allModels, "PI", 3);
    EXPECT_FALSE(all.estimate || all.se || all.lcl || all.ucl);
    EXPECT_NEAR(all.leftOutWeight, 0.124834, 1e-6);

    AveragingOptions within2 = sumOfRoots();
    within2.set = Set::DeltaCutoff;
    // .409320 * .6 + .590680 * .5 = 0.540932; SE .409320 sqrt(.1^2 + .059068^2) + .590680 sqrt(.05^2 + .040932^2)
    const ModelAverage best2 = averageModels(project_, t, within2);
    const AveragedEstimate& e = entry(best2, "PI", 3);
    EXPECT_NEAR(*e.estimate, 0.540932, 1e-6);
    EXPECT_NEAR(*e.se, 0.085707, 1e-6);

    EXPECT_EQ(all.note, "not sure: no usable estimate in models of weight 0.125, #3 (0.125, not estimable) (1% or more)");
}

// A negligible model cannot blank an average. M3 made a much worse fit (-2lnL 103: AICc weight
// .002606, below 1%): the models that give an entry no SE are left out of that entry's average
// when they weigh below 1% together, and the note names them. By hand, for PI 3 without M3:
//   weights renormalised over M1, M2: .409316, .590684
//   theta_bar = .409316 * .6 + .590684 * .5 = 0.540932
//   SE (sum of roots) = .409316 sqrt(.1^2 + .059068^2) + .590684 sqrt(.05^2 + .040932^2) = 0.085707
TEST_F(Average, ModelsWithoutAnSeBelowOnePercentAreLeftOutOfTheEntry) {
    std::string m3 = testing::m3Json();
    m3.replace(m3.find("\"minus2lnL\": 95.0"), 17, "\"minus2lnL\": 103.0");
    write(resultsFileName(3), m3);
    ProjectResults p = loadModelResults(dir_, rows_);
    const SelectionTable t = computeSelection(p);
    ASSERT_NEAR(*t.rows[2].weight, 0.002606, 1e-6);
    const ModelAverage a = averageModels(p, t, sumOfRoots());
    const std::string leftOut = "left out, without an SE for this entry: #3 (0.00261, ";
    const std::string tail = "); their weight 0.00261 is below 1%, the others' weights renormalised";
    const AveragedEstimate& notEstimable = entry(a, "PI", 3);
    ASSERT_TRUE(notEstimable.estimate);
    EXPECT_NEAR(*notEstimable.estimate, 0.540932, 1e-6);
    EXPECT_NEAR(*notEstimable.se, 0.085707, 1e-6);
    EXPECT_EQ(notEstimable.models, 2u);
    EXPECT_NEAR(notEstimable.leftOutWeight, 0.002606, 1e-6);
    EXPECT_EQ(notEstimable.note, leftOut + "not estimable" + tail);
    // PI 2, at 1 in M3 without an SE, is left out the same way: no boundary weight is left.
    const AveragedEstimate& boundary = entry(a, "PI", 2);
    EXPECT_EQ(boundary.models, 2u);
    EXPECT_EQ(boundary.boundaryWeight, 0.0);
    EXPECT_EQ(boundary.note, leftOut + "at a boundary" + tail);
    // PI 1 has an SE in every model: all three take part.
    EXPECT_EQ(entry(a, "PI", 1).models, 3u);
    EXPECT_EQ(entry(a, "PI", 1).note, "");

    // M1's PI 3 at a boundary as well: together .41, so they stay, but the not-estimable M3
    // alone weighs below 1% and is left out; M1 counts with variance 0.
    write(resultsFileName(1), testing::modelJson("M1", 2, "100.0",
                                                 {testing::real("PI", 1, 1, "0.30", "0.05"),
                                                  testing::real("PI", 2, 2, "0.9", "0.03"),
                                                  testing::real("PI", 3, 2, "0.6", "null",
                                                                R"("at_boundary": true, "estimable": true, "fixed": false)"),
                                                  testing::real("SRV-C", 1, 0, "0", "null", testing::kFixed)}));
    p = loadModelResults(dir_, rows_);
    const ModelAverage b = averageModels(p, computeSelection(p), sumOfRoots());
    const AveragedEstimate& mixed = entry(b, "PI", 3);
    ASSERT_TRUE(mixed.estimate);
    EXPECT_EQ(mixed.models, 2u);
    EXPECT_NEAR(mixed.boundaryWeight, 0.408251, 1e-6);  // M1's weight in the set
    EXPECT_EQ(mixed.note, "at a boundary in models of weight 0.408 (counted with variance 0); left out, without an "
                          "estimate for this entry: #3 (0.00261, not estimable); their weight 0.00261 is below 1%, "
                          "the others' weights renormalised");
}

// NOVAR: a model without SEs below 1% is left out and the entry keeps its SE; above 1% the
// entry has an estimate but no SE. The derived quantities follow the same rule.
TEST_F(Average, ANegligibleNovarModelKeepsTheSe) {
    struct Case {
        const char* what;
        const char* m2lnL3;
        bool se;
    } cases[] = {{"negligible", "103.0", true}, {"not negligible", "95.0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string m3 = testing::withDerived(testing::modelJson("M3", 5, c.m2lnL3,
                                                                 {testing::real("PI", 1, 1, "0.35", "null")}),
                                              {testing::derived("breeding_proportion", "1", "null", "0.38", "null")});
        m3.insert(m3.find("\"n\": 50"), "\"novar\": true, ");
        write(resultsFileName(3), m3);
        write(resultsFileName(1), testing::withDerived(testing::m1Json(), {testing::derived("breeding_proportion", "1",
                                                                                            "null", "0.35", "0.04")}));
        write(resultsFileName(2), testing::withDerived(testing::m2Json(), {testing::derived("breeding_proportion", "1",
                                                                                            "null", "0.40", "0.05")}));
        ProjectResults p = loadModelResults(dir_, rows_);
        const ModelAverage a = averageModels(p, computeSelection(p));
        const AveragedEstimate& pi1 = entry(a, "PI", 1);
        ASSERT_TRUE(pi1.estimate);
        EXPECT_EQ(pi1.se.has_value(), c.se);
        EXPECT_EQ(pi1.models, c.se ? 2u : 3u);
        ASSERT_FALSE(a.derived.empty());
        EXPECT_EQ(a.derived[0].se.has_value(), c.se);
        EXPECT_EQ(a.derived[0].models, c.se ? 2u : 3u);
        if (c.se) {
            EXPECT_NE(pi1.note.find("#3 (0.00261, NOVAR)"), std::string::npos) << pi1.note;
            EXPECT_NE(a.derived[0].note.find("#3 (0.00261, NOVAR)"), std::string::npos) << a.derived[0].note;
        } else {
            EXPECT_EQ(pi1.note, "no SE or interval: models of weight 0.125 were fitted with NOVAR (no standard errors)");
        }
    }
}

// A term's coefficient averaged over the models that hold it, worked by hand. AICc weights
// .358220 (M1), .516945 (M2), .124834 (M3); M3 has no prey term:
//   PSI-NC:prey: M1 .30 (SE .10), M2 .20 (SE .05); their weight .875166, renormalised
//     .409317, .590683; theta_bar = .240932;
//     SE = sqrt(.409317 (.01 + .059068^2) + .590683 (.0025 + .040932^2)) = .089374;
//     interval theta_bar -+ 1.96 SE = .065759, .416104
//   PSI-NC:(Intercept): M1 .5 (.1), M2 .6 (.2), M3 .4 (.1), every model: .539211, SE .174323
// An unnamed column (or one named only by its place) is passed over.
TEST_F(Average, CoefficientsAveragedOverTheModelsHoldingTheTerm) {
    write(resultsFileName(1), testing::withBeta(testing::m1Json(), {{"PSI-NC:(Intercept)", "0.5", "0.1"},
                                                          {"PSI-NC:prey", "0.3", "0.1"},
                                                          {"", "2.0", "0.1"}}));
    write(resultsFileName(2), testing::withBeta(testing::m2Json(), {{"PSI-NC:(Intercept)", "0.6", "0.2"},
                                                          {"PSI-NC:prey", "0.2", "0.05"},
                                                          {"column3", "-1.0", "0.1"}}));
    write(resultsFileName(3), testing::withBeta(testing::m3Json(), {{"PSI-NC:(Intercept)", "0.4", "0.1"}}));
    project_ = loadModelResults(dir_, rows_);
    ASSERT_TRUE(project_.models[0].results) << project_.models[0].resultsProblem;
    ASSERT_EQ(project_.models[0].results->beta.size(), 3u);
    EXPECT_EQ(project_.models[0].results->beta[1].name, "PSI-NC:prey");
    EXPECT_EQ(*project_.models[0].results->beta[1].se, 0.1);
    const ModelAverage a = averageModels(project_, computeSelection(project_));
    ASSERT_EQ(a.coefficients.size(), 2u);  // best model (M2) first, in its column order
    const AveragedCoefficient& intercept = a.coefficients[0];
    EXPECT_EQ(intercept.term, "PSI-NC:(Intercept)");
    EXPECT_NEAR(*intercept.estimate, 0.539211099, 1e-9);
    EXPECT_NEAR(*intercept.se, 0.174323417, 1e-9);
    EXPECT_EQ(intercept.holding, 3u);
    EXPECT_NEAR(intercept.termWeight, 1, 1e-12);
    EXPECT_EQ(intercept.note, "in 3 of 3 models, of weight 1");
    const AveragedCoefficient& prey = a.coefficients[1];
    EXPECT_EQ(prey.term, "PSI-NC:prey");
    EXPECT_NEAR(*prey.estimate, 0.240931690, 1e-9);
    EXPECT_NEAR(*prey.se, 0.089373612, 1e-9);
    EXPECT_NEAR(*prey.lcl, 0.065762630, 1e-9);  // estimate -+ 1.959964 SE
    EXPECT_NEAR(*prey.ucl, 0.416100750, 1e-9);
    EXPECT_EQ(prey.models, 2u);
    EXPECT_NEAR(prey.termWeight, 0.875165508, 1e-9);
    EXPECT_EQ(prey.note, "in 2 of 3 models, of weight 0.875, weights renormalised among them");

    const std::string csv = averagedCoefficientsCsv(a);
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "term,estimate,se,lcl,ucl,contributing_models,holding_models,term_weight,left_out_weight,criterion,"
              "c_hat,subset,se_form,models_averaged,note");
    EXPECT_NE(csv.find("\"PSI-NC:prey\",0.24093168956181"), std::string::npos) << csv;
}

// At 1 in every model: the average is 1 with SE 0, and no logit interval can be drawn there.
TEST_F(Average, EntryAtABoundaryInEveryModelHasNoInterval) {
    for (int n = 1; n <= 3; ++n)
        write(resultsFileName(n), testing::modelJson("M", n + 1, "100", {testing::real("PI", 1, 1, "1", "null",
                                                     R"("at_boundary": true, "estimable": false, "fixed": false)")}));
    ProjectResults p = loadModelResults(dir_, rows_);
    const ModelAverage a = averageModels(p, computeSelection(p));
    const AveragedEstimate& e = entry(a, "PI", 1);
    EXPECT_EQ(*e.estimate, 1.0);
    EXPECT_EQ(*e.se, 0.0);
    EXPECT_FALSE(e.lcl || e.ucl);
    EXPECT_NEAR(e.boundaryWeight, 1.0, 1e-12);
    EXPECT_EQ(e.note, "no interval: the average is at 1; at a boundary in models of weight 1 (counted with variance 0)");
}

TEST_F(Average, EntryFixedInEveryModelKeepsItsValue) {
    const ModelAverage a = averageModels(project_, computeSelection(project_));
    const AveragedEstimate& e = entry(a, "SRV-C", 1);
    EXPECT_EQ(*e.estimate, 0.0);
    EXPECT_EQ(*e.se, 0.0);
    EXPECT_EQ(*e.lcl, 0.0);
    EXPECT_EQ(*e.ucl, 0.0);
    EXPECT_TRUE(e.fixedEverywhere);
    EXPECT_EQ(e.note, "");
}

// c-hat 2: QAICc weights M1 .576993, M2 .374000, M3 .049007 and each variance doubled:
//   theta_bar = .576993 * .30 + .374000 * .40 + .049007 * .35 = 0.339850
//   SE (sum of roots) = .576993 sqrt(2 * .05^2 + .03985^2) + .374000 sqrt(2 * .04^2 + .06015^2)
//      + .049007 sqrt(2 * .06^2 + .01015^2) = 0.081902
TEST_F(Average, ChatUsesQaiccWeightsAndInflatesVariances) {
    ModelAverage a = averageModels(project_, computeSelection(project_, 2), sumOfRoots());
    const AveragedEstimate& e = entry(a, "PI", 1);
    EXPECT_NEAR(*e.estimate, 0.339850, 1e-6);
    EXPECT_NEAR(*e.se, 0.081902, 1e-6);
    EXPECT_NEAR(*e.lcl, 0.201094, 1e-6);
    EXPECT_NEAR(*e.ucl, 0.512884, 1e-6);
    EXPECT_NE(std::find(a.notes.begin(), a.notes.end(), "QAICc weights; each model's variance multiplied by c-hat 2"),
              a.notes.end());
    EXPECT_EQ(a.notes.back(), "unconditional SE: sum-of-roots, sum w_i sqrt(var_i + (theta_i - theta_bar)^2)");
}

// The derived quantities, averaged as the reals are, worked by hand for calving interval 1 (M3
// gives it once, for constant rates, so its value stands for intervals 1 and 2). AICc weights
// .358220, .516945, .124834 (as in SeRecomputedByHandInBothForms):
//   theta_bar = .358220 * 3.0 + .516945 * 2.5 + .124834 * 2.8 = 2.716560
//   SE = sqrt(sum w (se^2 + (theta - theta_bar)^2)) = 0.338543
//   interval on the scale of log(x - 1): 1 + 1.716560 exp(-+1.959964 * 0.338543 / 1.716560)
//   = 2.166228, 3.526589
// Breeding proportion 1 takes the delta rows only (M1's bootstrap row of .9 is passed over):
//   theta_bar = 0.379592, SE 0.053329, logit-scale interval 0.281890, 0.488139.
TEST_F(Average, DerivedQuantitiesWorkedByHandOnTheirOwnScales) {
    write(resultsFileName(1), testing::m1DerivedJson());
    write(resultsFileName(2), testing::m2DerivedJson());
    write(resultsFileName(3), testing::m3DerivedJson());
    project_ = loadModelResults(dir_, rows_);
    const ModelAverage a = averageModels(project_, computeSelection(project_));
    auto find = [&](const std::string& q, std::optional<long> e) -> const AveragedDerived& {
        for (const auto& x : a.derived)
            if (x.quantity == q && x.entry == e) return x;
        throw std::runtime_error("no " + q);
    };
    // Known quantities in their order, by entry; the once-given calving interval is not a row.
    std::vector<std::string> order;
    for (const auto& x : a.derived) order.push_back(x.quantity + (x.entry ? std::to_string(*x.entry) : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"calving_interval1", "calving_interval2", "breeding_proportion1",
                                               "detection_breeder1", "calf_seen1", "mystery"}));

    const AveragedDerived& ci = find("calving_interval", 1);
    EXPECT_EQ(ci.scale, IntervalScale::LogAboveOne);
    EXPECT_EQ(ci.models, 3u);
    EXPECT_NEAR(*ci.estimate, 2.716560362, 1e-9);
    EXPECT_NEAR(*ci.se, 0.338543201, 1e-9);
    EXPECT_NEAR(*ci.lcl, 2.166228208, 1e-9);
    EXPECT_NEAR(*ci.ucl, 3.526589099, 1e-9);
    EXPECT_EQ(ci.note, "");
    EXPECT_EQ(find("calving_interval", 2).models, 3u);

    const AveragedDerived& bp = find("breeding_proportion", 1);
    EXPECT_EQ(bp.scale, IntervalScale::Logit);
    EXPECT_NEAR(*bp.estimate, 0.379592309, 1e-9);
    EXPECT_NEAR(*bp.se, 0.053328509, 1e-9);
    EXPECT_NEAR(*bp.lcl, 0.281890119, 1e-9);
    EXPECT_NEAR(*bp.ucl, 0.488139026, 1e-9);

    // A model without the quantity, or with it but no SE, is left out; its weight is too large.
    for (const auto* q : {"detection_breeder", "calf_seen"}) {
        const AveragedDerived& x = find(q, 1);
        EXPECT_FALSE(x.estimate) << q;
        EXPECT_EQ(x.note.rfind("not sure: no usable estimate in models of weight", 0), 0u) << x.note;
    }
    EXPECT_NEAR(find("detection_breeder", 1).leftOutWeight, 0.124834, 1e-6);
    EXPECT_NEAR(find("calf_seen", 1).leftOutWeight, 0.516945, 1e-6);

    // A quantity this program does not know is averaged, without an interval.
    const AveragedDerived& mystery = find("mystery", std::nullopt);
    EXPECT_NEAR(*mystery.estimate, 0.358220 * 5 + 0.516945 * 6 + 0.124834 * 7, 1e-5);
    EXPECT_TRUE(mystery.se);
    EXPECT_FALSE(mystery.lcl || mystery.ucl);
    EXPECT_EQ(mystery.note, "no interval: the range of \"mystery\" is not known to this program");

    // c-hat 2: the QAICc weights of ChatUsesQaiccWeightsAndInflatesVariances, each variance doubled.
    const ModelAverage q = averageModels(project_, computeSelection(project_, 2));
    const auto& qci = q.derived.front();
    ASSERT_EQ(qci.quantity, "calving_interval");
    EXPECT_NEAR(*qci.estimate, 2.803199, 1e-6);
    EXPECT_NEAR(*qci.se, 0.443434, 1e-6);

    // Files without derived quantities average none; the reals are as before.
    write(resultsFileName(1), testing::m1Json());
    write(resultsFileName(2), testing::m2Json());
    write(resultsFileName(3), testing::m3Json());
    project_ = loadModelResults(dir_, rows_);
    EXPECT_TRUE(averageModels(project_, computeSelection(project_)).derived.empty());
}

// A NOVAR model's derived values count in the estimate, which then has no SE or interval.
TEST_F(Average, DerivedQuantityOfANovarModelHasAnEstimateWithoutSe) {
    std::string m2 = testing::m2DerivedJson();
    m2.replace(m2.find("\"converged\": true"), 17, "\"converged\": true, \"novar\": true");
    for (std::size_t at; (at = m2.find("\"se\": 0.")) != std::string::npos;) m2.replace(at, 10, "\"se\": null");
    write(resultsFileName(1), testing::m1DerivedJson());
    write(resultsFileName(2), m2);
    write(resultsFileName(3), testing::m3DerivedJson());
    project_ = loadModelResults(dir_, rows_);
    const ModelAverage a = averageModels(project_, computeSelection(project_));
    const AveragedDerived& ci = a.derived.front();
    EXPECT_NEAR(*ci.estimate, 2.716560362, 1e-9);
    EXPECT_FALSE(ci.se || ci.lcl || ci.ucl);
    EXPECT_EQ(ci.note.rfind("no SE or interval: models of weight", 0), 0u) << ci.note;
}

TEST_F(Average, ModelsWithoutResultsTakeNoPart) {
    rows_.push_back(row("old", "-1.0000", "1.0000", 9));  // no results file, a better ln L
    ProjectResults p = loadModelResults(dir_, rows_);
    ModelAverage a = averageModels(p, computeSelection(p));
    EXPECT_EQ(a.models.size(), 3u);
    EXPECT_NEAR(*entry(a, "PI", 1).estimate, 0.357936, 1e-6);
}

TEST_F(Average, NoRankedModelGivesNothingWithANote) {
    ProjectResults p = loadModelResults(dir_, {row("old", "-1.0000", "1.0000", 9)});
    ModelAverage a = averageModels(p, computeSelection(p));
    EXPECT_TRUE(a.estimates.empty());
    EXPECT_EQ(a.notes, std::vector<std::string>{"no ranked model to average"});
}

}  // namespace
}  // namespace kv
