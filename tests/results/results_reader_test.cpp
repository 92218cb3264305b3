/*
 * Checks how the JSON results file of a model is read into its fields and lists. Most tests hand a
 * text to parseModelResults with a file name that is used for error messages; readModelResults
 * does the same from disk. Absent fields stay unset or take a default, and unknown ones are
 * skipped at any depth. A known field of the wrong kind is an error that gives its path, except
 * among the coefficients, where it reads as not known.
 */
#include "results/results_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace kv {
namespace {

namespace fs = std::filesystem;
// KV_TEST_DATA_DIR has to be defined as a string literal when the tests are built.
const fs::path kExample = fs::path(KV_TEST_DATA_DIR) / "results" / "modelout.001.json";

TEST(ResultsJson, ReadsEveryFieldTheProgramUses) {
    auto r = readModelResults(kExample);
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(r->modelName, "PI(t)");
    EXPECT_EQ(r->listing, "modelout.001");
    EXPECT_EQ(r->verdict, "converged");
    EXPECT_TRUE(r->hasConverged());
    EXPECT_EQ(*r->n, 6543);
    EXPECT_EQ(*r->lnL, -9182.916049);
    // The figures agree with one another: -2 times -9182.916049 is 18365.832098, and adding 2 * 10
    // for K gives the AIC on the next line. Exact comparison works because the same decimal text
    // gives the same double in the file and here.
    EXPECT_EQ(*r->deviance(), 18365.832098);
    EXPECT_EQ(*r->aic, 18385.832098);
    EXPECT_EQ(*r->aicc, 18385.865744);
    EXPECT_EQ(*r->k, 10);
    // The 9 estimable parameters and the 1 that is not make up the K of 10.
    EXPECT_EQ(*r->estimable, 9);
    EXPECT_EQ(*r->atBoundary, 1);
    EXPECT_EQ(*r->notEstimable, 1);
    EXPECT_EQ(*r->gofChat, 1.15);
    EXPECT_EQ(*r->bootstrapReps, 1000);
    EXPECT_EQ(*r->bootstrapSeed, 7);
    EXPECT_EQ(*r->bootstrapPValue, 0.4);
    EXPECT_EQ(*r->bootstrapChatDeviance, 1.02);
    EXPECT_EQ(*r->bootstrapChatRatio, 1.01);
    ASSERT_EQ(r->reals.size(), 3u);
    const RealEstimate& pi = r->reals[0];
    EXPECT_EQ(pi.parameter, "PI");
    EXPECT_EQ(pi.entry, 1);
    EXPECT_EQ(*pi.year, 1);
    EXPECT_EQ(pi.index, 4);
    EXPECT_EQ(*pi.estimate, 0.16);
    EXPECT_EQ(*pi.se, 0.02);
    EXPECT_EQ(*pi.lcl, 0.12);
    EXPECT_EQ(*pi.ucl, 0.2);
    // One check covers three flags: neither at a boundary nor fixed, and estimable.
    EXPECT_FALSE(pi.atBoundary || pi.fixed || !pi.estimable);
    EXPECT_TRUE(r->reals[1].fixed);
    EXPECT_FALSE(r->reals[1].year || r->reals[1].se);
    EXPECT_TRUE(r->reals[2].atBoundary);
    EXPECT_FALSE(r->reals[2].estimable);
    EXPECT_TRUE(r->anyAtBoundary());
}

TEST(ResultsJson, MissingFieldsReadAsNotKnown) {
    auto r = parseModelResults(R"({"lnL": -10.5, "reals": [{"parameter": "PI"}, {"parameter": "PI", "index": 0}]})",
                               "m.json");
    ASSERT_TRUE(r) << r.error().describe();
    // A missing number must stay unset and not turn into 0, which could be taken for a result.
    EXPECT_FALSE(r->k || r->n || r->minus2lnL || r->gofChat || r->bootstrapChatDeviance || r->converged);
    // -2 * -10.5 = 21.
    EXPECT_EQ(*r->deviance(), 21.0);  // from ln L when -2lnL is absent
    // With neither a flag nor a verdict the model counts as converged, whereas an unknown verdict
    // counts as not converged.
    EXPECT_TRUE(r->hasConverged());   // nothing says otherwise
    EXPECT_FALSE(r->anyAtBoundary());
    ASSERT_EQ(r->reals.size(), 2u);
    EXPECT_EQ(r->reals[0].entry, 1);  // counted within the row when absent
    EXPECT_EQ(r->reals[1].entry, 2);
    EXPECT_FALSE(r->reals[0].estimate);
    // With no flags in the file an estimate counts as estimable and not fixed.
    EXPECT_TRUE(r->reals[0].estimable);
    EXPECT_FALSE(r->reals[0].fixed);
    EXPECT_TRUE(r->reals[1].fixed);  // index 0 is fixed
}

// Fields the program does not use may hold anything, nested to any depth; they are passed over.
TEST(ResultsJson, UnknownFieldsAreSkippedWhereverTheyStand) {
    // Several skipped parts hold names the reader knows, with values it would refuse in their
    // proper place: "K" as a text inside "extra", "c_hat" as a text inside "gof.tables". They must
    // neither raise an error nor overwrite the real fields. The fields that follow a skipped part
    // show that reading picks up again at the right level.
    auto r = parseModelResults(R"({"extra": {"K": "no", "reals": [1, {"x": []}]}, "beta": [{"x": "y", "more": [1, {}]}],
        "reals": [{"parameter": "PI", "more": {"entry": [7, {"a": 1}]}, "entry": 3, "estimate": 0.5},
                  {"parameter": "PI", "list": [[], {}], "se": 0.1}],
        "K": 4, "gof": {"tables": [{"c_hat": "x"}], "c_hat": 1.3}})",
                               "m.json");
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(*r->k, 4);
    EXPECT_EQ(*r->gofChat, 1.3);
    ASSERT_EQ(r->reals.size(), 2u);
    EXPECT_EQ(r->reals[0].entry, 3);
    EXPECT_EQ(*r->reals[0].estimate, 0.5);
    // The second PI gives no entry, so counting goes on from the 3 given before it.
    EXPECT_EQ(r->reals[1].entry, 4);
    EXPECT_EQ(*r->reals[1].se, 0.1);
    // A missing index reads as -1, which keeps it apart from 0, the index of a fixed estimate.
    EXPECT_EQ(r->reals[1].index, -1);
}

// The coefficients, for display: by name, "columnN" where an older file gives none, and a field
// of the wrong kind read as not known.
TEST(ResultsJson, ReadsTheCoefficientsByName) {
    // The raw string needs its own delimiter, because the name "SRV-C:(Intercept)" contains a
    // closing bracket followed by a quote, which would end a plain one.
    auto r = parseModelResults(R"json({"beta": [
        {"column": 1, "estimate": 1.4, "se": 0.03, "lcl": 1.34, "ucl": 1.46, "used": true, "estimable": true,
         "at_boundary": false, "name": "SRV-C:(Intercept)"},
        {"column": 2, "estimate": -9, "se": null, "at_boundary": true},
        {"column": "3", "estimate": "x", "used": 0}]})json",
                               "m.json");
    ASSERT_TRUE(r) << r.error().describe();
    ASSERT_EQ(r->beta.size(), 3u);
    EXPECT_EQ(r->beta[0].name, "SRV-C:(Intercept)");
    EXPECT_EQ(*r->beta[0].ucl, 1.46);
    EXPECT_EQ(r->beta[1].name, "column2");
    EXPECT_FALSE(r->beta[1].se);
    EXPECT_TRUE(r->beta[1].atBoundary);
    // The column is given as the text "3" and so is not known; the third element then takes 3 from
    // its position, and its name follows from that.
    EXPECT_EQ(r->beta[2].column, 3);  // its place
    EXPECT_EQ(r->beta[2].name, "column3");
    EXPECT_FALSE(r->beta[2].estimate);
    // 0 is not true or false, so the default, used, stands.
    EXPECT_TRUE(r->beta[2].used);
}

TEST(ResultsJson, ConvergenceFromTheFlagElseTheVerdict) {
    struct Case { const char* text; bool converged; };
    // When the flag is present it decides, even against the verdict. Without it, "converged" is
    // the one verdict here that counts as converged, so a verdict the program does not know is
    // taken as not converged.
    const Case cases[] = {
        {R"({"verdict": "max_evaluations"})", false},
        {R"({"verdict": "converged"})", true},
        {R"({"verdict": "failed", "converged": true})", true},
        {R"({"verdict": "converged", "converged": false})", false},
        {R"({"verdict": "maximum_in_doubt", "converged": false})", false},
        {R"({"verdict": "a verdict of later Engines"})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parseModelResults(c.text, "m")->hasConverged(), c.converged) << c.text;
    auto doubt = parseModelResults(R"({"verdict": "maximum_in_doubt", "converged": false})", "m");
    // Doubt about the maximum is reported separately from convergence, and both can be asked of
    // the same results.
    EXPECT_TRUE(doubt->maximumInDoubt());
    EXPECT_FALSE(doubt->hasConverged());
}

TEST(ResultsJson, ReadsNotesAndWhatTheProjectRecorded) {
    auto r = parseModelResults(
        R"({"model_name": "best", "model_number": 12, "first_year": 1990, "notes": ["a", "b \"c\""], "K": 3})", "m");
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(r->modelName, "best");
    EXPECT_EQ(r->modelNumber, 12);
    EXPECT_EQ(r->firstYear, 1990);
    EXPECT_EQ(r->notes, (std::vector<std::string>{"a", "b \"c\""}));
    // K stands behind the list of notes, so this also shows that reading goes on after the list.
    EXPECT_EQ(r->k, 3);
    EXPECT_TRUE(parseModelResults(R"({"notes": []})", "m")->notes.empty());
}

TEST(ResultsJson, NotesNovarAndTheMaximumInDoubt) {
    auto r = parseModelResults(R"({"verdict": "maximum_in_doubt", "converged": false, "novar": true,
        "notes": ["a profile refit reached a higher ln L", "x"], "gof": {"bootstrap": {"refitted": 998}}})",
                               "m");
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_TRUE(r->maximumInDoubt());
    EXPECT_EQ(r->notes, (std::vector<std::string>{"a profile refit reached a higher ln L", "x"}));
    EXPECT_TRUE(*r->novar);
    EXPECT_EQ(*r->bootstrapRefitted, 998);
    // The notes are read strictly: an object or a list inside them is refused as well as a number,
    // and the message gives the element's index, counted from 0.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"notes": "x"})", "m.json: \"notes\" is not a list"},
        {R"({"notes": [1]})", "m.json: \"notes[0]\" is not a text"},
        {R"({"notes": [{}]})", "m.json: \"notes[0]\" is not a text"},
        {R"({"notes": [[]]})", "m.json: \"notes[0]\" is not a text"}};
    for (const auto& [text, message] : bad) {
        auto b = parseModelResults(text, "m.json");
        ASSERT_FALSE(b) << text;
        EXPECT_EQ(b.error().describe(), message) << text;
    }
    // An empty list and a null are both accepted. A null novar stays unset and does not become
    // false.
    auto none = parseModelResults(R"({"notes": [], "novar": null})", "m");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->notes.empty());
    EXPECT_FALSE(none->novar.has_value());
}

// The derived quantities: every field read, null and missing fields not known, an element without
// a quantity passed over, unknown names and fields kept or skipped; a file without them has none.
TEST(ResultsJson, ReadsTheDerivedQuantitiesTolerantly) {
    auto r = parseModelResults(R"({"derived": [
        {"quantity": "calving_interval", "entry": 2, "year": null, "estimate": 2.5, "se": 0.2,
         "lcl": 2.1, "ucl": 2.9, "method": "delta", "extra": {"a": [1, {"b": 2}]}},
        {"quantity": "mean_breeding_proportion", "entry": null, "year": null, "estimate": 0.4,
         "se": null, "lcl": null, "ucl": null, "method": "bootstrap", "note": "inputs at a boundary"},
        {"quantity": "detection_breeder", "year": 3},
        {"entry": 1, "estimate": 0.5},
        {"quantity": "something_new", "estimate": -3}],
      "reals": [{"parameter": "PI"}]})",
                               "m.json");
    ASSERT_TRUE(r) << r.error().describe();
    // Of the five elements the fourth has no quantity and is dropped, so "something_new", the
    // fifth in the text, is found at index 3.
    ASSERT_EQ(r->derived.size(), 4u);
    const DerivedEstimate& ci = r->derived[0];
    EXPECT_EQ(ci.quantity, "calving_interval");
    EXPECT_EQ(*ci.entry, 2);
    EXPECT_FALSE(ci.year);
    EXPECT_EQ(*ci.estimate, 2.5);
    EXPECT_EQ(*ci.se, 0.2);
    EXPECT_EQ(*ci.lcl, 2.1);
    EXPECT_EQ(*ci.ucl, 2.9);
    EXPECT_EQ(ci.method, "delta");
    const DerivedEstimate& mean = r->derived[1];
    // A null reads the same as a field that is absent.
    EXPECT_FALSE(mean.entry || mean.year || mean.se || mean.lcl || mean.ucl);
    EXPECT_EQ(mean.method, "bootstrap");
    EXPECT_EQ(mean.note, "inputs at a boundary");
    const DerivedEstimate& bare = r->derived[2];
    EXPECT_EQ(*bare.year, 3);
    EXPECT_FALSE(bare.entry || bare.estimate);
    EXPECT_EQ(bare.method, "delta");  // no method given: the Wald (delta) row
    EXPECT_EQ(*r->derived[3].estimate, -3);  // a quantity of unknown range is not checked
    // The list after "derived" must still be read.
    EXPECT_EQ(r->reals.size(), 1u);

    // An absent field, a null and an empty list all mean that there are no derived quantities.
    for (const char* none : {R"({"reals": []})", R"({"derived": null})", R"({"derived": []})"}) {
        auto n = parseModelResults(none, "m.json");
        ASSERT_TRUE(n) << none;
        EXPECT_TRUE(n->derived.empty()) << none;
    }
    auto example = readModelResults(kExample);
    ASSERT_TRUE(example);
    EXPECT_TRUE(example->derived.empty());
}

// The other maxima: not searched (absent or null), searched and none, or their count and the
// nearest, whatever else their elements hold.
TEST(ResultsJson, ReadsTheOtherMaxima) {
    struct Case {
        const char* text;
        // Unset means that no search was made, while 0 means that a search found no other maximum;
        // the two must not be merged.
        std::optional<long> count;
        std::optional<double> below;
    };
    // In the last case the elements have 0.3 and 0.1 below, so the count is 2 and the nearest is
    // 0.1, although it comes second. "dip", "reals" and "new" inside the elements are passed over.
    const Case cases[] = {
        {R"({"K": 3})", std::nullopt, std::nullopt},
        {R"({"maxima": null})", std::nullopt, std::nullopt},
        {R"({"maxima": []})", 0, std::nullopt},
        {R"({"maxima": [{"lnL": -10.5, "below": 0.3, "dip": 3.4,
            "reals": [{"parameter": "SRV-C", "entry": 1, "there": 0.7}]}, {"below": 0.1, "new": [1, {"a": 2}]}],
           "K": 4})",
         2, 0.1},
    };
    for (const Case& c : cases) {
        auto r = parseModelResults(c.text, "m.json");
        ASSERT_TRUE(r) << c.text << ": " << r.error().describe();
        EXPECT_EQ(r->otherMaxima, c.count) << c.text;
        EXPECT_EQ(r->otherMaximumBelow, c.below) << c.text;
    }
    // This picks the case with "K" behind the list by its index, so a case added before it would
    // shift the 3.
    EXPECT_EQ(parseModelResults(cases[3].text, "m.json")->k, 4);  // read on after the list
}

TEST(ResultsJson, BrokenFilesAreErrorsNamingTheFile) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"{\n \"K\": 3,\n \"n\": }", "m.json:3: not a results file: the JSON is broken"},
        {"", "m.json:1: not a results file: the JSON is broken"},
        {"[1, 2]", "m.json: not a results file: the JSON is not an object"},
        {R"({"format": "other"})", "m.json: not a results file: format is \"other\""},
        {R"({"K": "ten"})", "m.json: \"K\" is not a number"},
        {R"({"K": 2.5})", "m.json: \"K\" is not a whole number"},
        {R"({"converged": 1})", "m.json: \"converged\" is not true or false"},
        {R"({"gof": {"bootstrap": {"c_hat_ratio": "x"}}})", "m.json: \"gof.bootstrap.c_hat_ratio\" is not a number"},
        {R"({"reals": {}})", "m.json: \"reals\" is not a list"},
        {R"({"reals": 3})", "m.json: \"reals\" is not a list"},
        {R"({"reals": [{"parameter": "PI"}, 1]})", "m.json: \"reals[1]\" is not an object"},
        {R"({"gof": []})", "m.json: \"gof\" is not an object"},
        {R"({"gof": {"bootstrap": 3}})", "m.json: \"gof.bootstrap\" is not an object"},
        {R"({"K": 3} trailing)", "m.json:1: not a results file: the JSON is broken"},
        {R"({"reals": [{"parameter": "PI"}, {"entry": 1}]})", "m.json: \"reals[1].parameter\" is missing"},
        {R"({"reals": [{"parameter": "PI", "se": "0.1"}]})", "m.json: \"reals[0].se\" is not a number"},
        {R"({"notes": "x"})", "m.json: \"notes\" is not a list"},
        {R"({"notes": ["x", 1]})", "m.json: \"notes[1]\" is not a text"},
        {R"({"notes": [{}]})", "m.json: \"notes[0]\" is not a text"},
        {R"({"model_number": "7"})", "m.json: \"model_number\" is not a number"},
        {R"({"derived": {}})", "m.json: \"derived\" is not a list"},
        {R"({"derived": 1})", "m.json: \"derived\" is not a list"},
        {R"({"derived": [{"quantity": "calf_seen"}, 2]})", "m.json: \"derived[1]\" is not an object"},
        {R"({"derived": [{"quantity": "calf_seen", "se": "0.1"}]})", "m.json: \"derived[0].se\" is not a number"},
        {R"({"derived": [{"quantity": "calf_seen", "entry": 1.5}]})",
         "m.json: \"derived[0].entry\" is not a whole number"},
        {R"({"maxima": 3})", "m.json: \"maxima\" is not a list"},
        {R"({"maxima": {}})", "m.json: \"maxima\" is not a list"},
        {R"({"maxima": [{"below": 1}, 2]})", "m.json: \"maxima[1]\" is not an object"},
        {R"({"maxima": [[]]})", "m.json: \"maxima[0]\" is not an object"},
        {R"({"maxima": [{"below": "0.1"}]})", "m.json: \"maxima[0].below\" is not a number"},
    };
    for (const auto& c : cases) {
        auto r = parseModelResults(c.text, "m.json");
        // The error may be asked for only once the result is known to have failed, hence the
        // assertion before the message is compared.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().describe(), c.message) << c.text;
    }
    // A file that cannot be opened is an error too, and the message must contain its full path.
    auto missing = readModelResults("/nonexistent/modelout.001.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().describe().find("/nonexistent/modelout.001.json"), std::string::npos);
}

TEST(ResultsJson, FileNamesBesideTheListing) {
    // The number is padded to three digits but not cut, so 1234 keeps its four.
    EXPECT_EQ(resultsFileName(7), "modelout.007.json");
    EXPECT_EQ(resultsFileName(1234), "modelout.1234.json");
    // The name made from a listing agrees with the one made from the number: for model 1 both are
    // the listing's name with .json added.
    EXPECT_EQ(resultsFileNameOfListing("modelout.001"), "modelout.001.json");
}

TEST(ResultsJson, TextsBecomeValidUtf8WithoutLosingBytes) {
    struct Case { std::string in, out; };
    // Bytes that do not form valid UTF-8 are read as Latin-1 characters and written as two bytes
    // each from 0x80 up. E9 becomes C3 A9, and in the text cut short E2 becomes C3 A2 and 82
    // becomes C2 82. Since each byte keeps its own character, the original bytes can still be
    // worked out.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},            // valid UTF-8 stays
        {"caf\xE9", "caf\xC3\xA9"},                // Latin-1 e-acute
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},          // an overlong form is not UTF-8
        {"a\xE2\x82", "a\xC3\xA2\xC2\x82"},        // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(utf8OrLatin1(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kv
