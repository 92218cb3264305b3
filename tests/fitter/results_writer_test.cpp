// LISTING.json read back and checked against the fit of the same input and against its listing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/normal_quantile.h"
#include "common/textfile.h"
#include "enginefiles/listing.h"
#include "fitter/derived.h"
#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/invocation.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "fitter/results_writer.h"
#include "formula/model_compiler.h"
#include "simulated_input.h"
#include "summary/input_writer.h"
#include "temp_folder.h"

namespace kv::fit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The base class supplies dir_, the folder that holds the input, the listing and the JSON of a
// test.
class ResultsJson : public kv::test::TempFolderTest {
protected:
};

// The fixed seed gives the same text on every call, so separate tests work on the same data.
// Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::string simulatedText() {
    SimulationParameters s;
    s.years = 4;
    s.breeders = 300;
    s.nonBreeders = 300;
    Mt19937Source source(17);
    auto sim = simulate(s, source);
    EXPECT_TRUE(sim.ok());
    const std::vector<std::string> lines = splitLines(sim->data);
    // The views point into lines, which must therefore stay alive and unchanged until
    // summarizeLines has returned.
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    ConversionSettings settings;
    // Must equal the number of years simulated above, since the records are read with this
    // setting.
    settings.years = 4;
    auto summary = summarizeLines(records, settings);
    EXPECT_TRUE(summary.ok());
    return writeEngineInput(*summary, settings);
}

// Returns the example input with every MOD1 replaced by the given name, byte for byte, so a name
// may hold Latin-1 characters.
std::string exampleText(const std::string& name) {
    std::string text = *readFile(fs::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp");
    const std::string from = "MOD1";
    // The search resumes after the inserted name. Without that step, a name that itself contains
    // MOD1, as in the first case below, would be found again and the loop would not end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += name.size())
        text.replace(at, from.size(), name);
    return text;
}

// Runs the Engine through files and repeats the same fit in process, then compares the JSON with
// the in-process results field by field. Where a value may be absent, the null itself is checked
// against the condition that causes it.
TEST_F(ResultsJson, ReadBackAgreesWithTheFitAndTheListing) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> words;
        std::string modelName;  // as the JSON must give it
    };
    // An empty modelName means that the name parsed from the input is expected. The third case
    // needs its own value because JSON text is UTF-8: the single byte E9 must arrive as the two
    // bytes C3 A9.
    const Case cases[] = {
        // NOVAR, more parameters than releases (AICc null), pooled df 0 (c-hat and its P null).
        {"example", exampleText("MOD1"), {}, "MOD1"},
        {"simulated, bootstrap", simulatedText(), {"b=30", "s=5"}, ""},
        {"Latin-1 name", exampleText("Mod\xE9le"), {}, "Mod\xC3\xA9le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path input = dir_ / "modelinp.001", listing = dir_ / "modelout.001";
        ASSERT_TRUE(writeFileAtomic(input, c.text).ok());
        std::vector<std::string> args{"i=" + input.string(), "l=" + listing.string()};
        args.insert(args.end(), c.words.begin(), c.words.end());
        std::istringstream none;
        std::ostringstream out, err;
        // Asserted, since without a successful run there are no files to read back.
        ASSERT_EQ(runEngine(args, none, out, err), 0) << err.str();
        EXPECT_EQ(err.str(), "");

        // The same fit, in process.
        const ParseOutcome parsed = parseInput(c.text, input.string());
        ASSERT_TRUE(parsed.ok());
        const EngineInput& in = parsed.input;
        const Model model(in);
        const FitResult fit = fitModel(in, model);
        const GofResult gof = goodnessOfFit(in, model, fit);

        // The results file takes the listing's full name with .json added, so modelout.001 gives
        // modelout.001.json.
        const json j = json::parse(*readFile(dir_ / "modelout.001.json"));
        EXPECT_EQ(j["format"], "varnholt-results");
        EXPECT_EQ(j["listing"], listing.string());
        EXPECT_EQ(j["model_name"], c.modelName.empty() ? in.name : c.modelName);
        EXPECT_EQ(j["years"], in.years);
        // Compared exactly, not within a tolerance: the same input goes through the same fit, and
        // the number written must read back as the same double.
        EXPECT_EQ(j["lnL"].get<double>(), fit.logLik);
        EXPECT_EQ(j["K"], fit.parameterCount);
        EXPECT_EQ(j["estimable"], fit.estimableCount);
        EXPECT_EQ(j["converged"], fit.verdict == Verdict::Converged);
        EXPECT_EQ(j["notes"], json(listingNotes(in, fit)));
        // The sample size counts only the totals of the recapture lines; cohort lines of another
        // kind must not enter it.
        double n = 0;
        for (const CohortLine& line : in.cohorts)
            if (line.kind == LineKind::Recapture) n += line.total;
        EXPECT_EQ(j["n"].get<double>(), n);
        // With ln L = -100 and K = 5 the AIC is 200 + 10 = 210. For n = 50 the correction is 2 * 5
        // * 6 / 44, about 1.36, so the AICc is about 211.36.
        const double K = fit.parameterCount, aic = -2 * fit.logLik + 2 * K;
        EXPECT_DOUBLE_EQ(j["AIC"].get<double>(), aic);
        // The correction divides by n - K - 1. At zero or below it has no meaning, and the file
        // must hold null instead of a number.
        if (n - K - 1 > 0)
            EXPECT_DOUBLE_EQ(j["AICc"].get<double>(), aic + 2 * K * (K + 1) / (n - K - 1));
        else
            EXPECT_TRUE(j["AICc"].is_null());

        const json& g = j["gof"];
        EXPECT_EQ(g["df"], gof.df);
        EXPECT_EQ(g["pooled_df"], gof.pooledDf);
        EXPECT_DOUBLE_EQ(g["G"].get<double>(), gof.g);
        // The optional values of the fit map to null when empty, so absence is compared before
        // anything reads a number from them.
        EXPECT_EQ(g["c_hat"].is_null(), !gof.cHat.has_value());
        EXPECT_EQ(g["p_chi2"].is_null(), !gof.pChiSquare.has_value());
        // The bootstrap block must be there exactly when the case passed words, since the only
        // words used here ask for 30 replicates with seed 5.
        EXPECT_EQ(g.contains("bootstrap"), !c.words.empty());
        if (g.contains("bootstrap")) {
            EXPECT_EQ(g["bootstrap"]["reps"], 30);
            EXPECT_EQ(g["bootstrap"]["seed"], 5);
            const double p = g["bootstrap"]["p_value"].get<double>();
            EXPECT_TRUE(p >= 0 && p <= 1) << p;
        }

        // Sizes are asserted because the loops below index the JSON arrays and the fit's vectors
        // together.
        ASSERT_EQ(j["beta"].size(), static_cast<std::size_t>(model.columnCount()));
        ASSERT_EQ(j["reals"].size(), fit.reals.size());
        // Every entry of every parameter's PIM yields one real estimate, including entries that
        // share a design row, so the total over the parameters must equal the number of reals.
        std::size_t entries = 0;
        for (int p = 0; p < kParamCount; ++p) entries += in.pim[static_cast<std::size_t>(p)].size();
        EXPECT_EQ(fit.reals.size(), entries);
        for (std::size_t k = 0; k < fit.reals.size(); ++k) {
            const RealEstimate& r = fit.reals[k];
            const json& e = j["reals"][k];
            EXPECT_EQ(e["parameter"], paramName(r.param, in.type));
            // Entries count from 0 in the fit and from 1 in the file.
            EXPECT_EQ(e["entry"], r.entry + 1);
            EXPECT_EQ(e["index"], r.designRow);
            EXPECT_EQ(e["fixed"], r.fixed);
            // This relies on the order of the parameter enumeration: those before PiOrAlpha have
            // no year, and PiOrAlpha and those after it do.
            EXPECT_EQ(e["year"].is_null(), r.param < PiOrAlpha);
            EXPECT_DOUBLE_EQ(e["estimate"].get<double>(), r.value);
            // No SEs under NOVAR, as the listing shows none.
            EXPECT_EQ(e["se"].is_null(), in.novar || r.fixed || !r.estimable || r.atBoundary || !std::isfinite(r.se));
            // The confidence limit stands or falls with the standard error, so a reader of the
            // file never meets one without the other.
            EXPECT_EQ(e["lcl"].is_null(), e["se"].is_null());
            if (in.novar) {
                EXPECT_TRUE(e["profile_lcl"].is_null());
            }
        }
        // The derived quantities: the delta method's as the fit gives them, then the bootstrap's.
        const std::vector<DerivedEstimate> derived = derivedQuantities(model, fit);
        const json& dj = j["derived"];
        ASSERT_TRUE(dj.is_array());
        // Bootstrap rows for derived quantities need a bootstrap run, an input without NOVAR and
        // at least one quantity to report.
        const bool bootstrapped = !c.words.empty() && !in.novar && !derived.empty();
        ASSERT_EQ(dj.size(), derived.size() * (bootstrapped ? 2 : 1));
        for (std::size_t k = 0; k < dj.size(); ++k) {
            // The delta rows come first and the bootstrap rows repeat the quantities in the same
            // order. With three quantities, row 4 is the bootstrap row of derived[1].
            const DerivedEstimate& d = derived[k % derived.size()];
            const json& e = dj[k];
            SCOPED_TRACE(e.dump());
            std::vector<std::string> keys;
            for (const auto& item : e.items()) keys.push_back(item.key());
            // The whole key set is fixed, so a key that is added, dropped or renamed fails here
            // even if its value is null.
            EXPECT_THAT(keys, ::testing::UnorderedElementsAre("quantity", "entry", "year", "estimate", "se", "lcl",
                                                              "ucl", "method", "note"));
            // The note of a delta row is null exactly when the fit gives no reason; for bootstrap
            // rows the note is left unchecked.
            EXPECT_TRUE(k >= derived.size() || e["note"].is_null() == d.reason.empty());
            EXPECT_EQ(e["quantity"], derivedName(d));
            EXPECT_EQ(e["method"], k < derived.size() ? "delta" : "bootstrap");
            // A bootstrap row carries the estimate of the original fit, not a mean over the
            // replicates.
            EXPECT_DOUBLE_EQ(e["estimate"].get<double>(), d.value);
            // Entry 0 marks a quantity that has no entry number, written as null. Otherwise
            // entries already count from 1 here, unlike those of the reals, and need no shift.
            EXPECT_EQ(e["entry"].is_null(), d.entry == 0);
            // A year needs both an entry and a quantity that goes by year; it is then the entry
            // number itself.
            EXPECT_EQ(e["year"].is_null(), d.entry == 0 || !d.byYear);
            if (!e["year"].is_null()) {
                EXPECT_EQ(e["year"], e["entry"]);
            }
            // A delta row lacks its SE when the fit could not give one. A bootstrap row must have
            // one, since such rows exist only without NOVAR.
            EXPECT_EQ(e["se"].is_null(), in.novar || (k < derived.size() && !d.hasSE));
            if (k < derived.size() && d.hasSE) {
                EXPECT_DOUBLE_EQ(e["se"].get<double>(), d.se);
                EXPECT_DOUBLE_EQ(e["lcl"].get<double>(), d.lower);
            }
        }
        EXPECT_EQ(j["novar"], in.novar);
        for (const json& b : j["beta"]) {
            if (in.novar) {
                EXPECT_TRUE(b["se"].is_null());
            }
        }

        // The listing's fields that the desktop program reads agree, the bootstrap lines added.
        auto lines = readLines(listing);
        ASSERT_TRUE(lines.ok());
        const FitStatistics s = ReadFitStatistics(*lines, false);
        // The listing prints ln L with four decimals, so it can agree with the fit only to about
        // that precision.
        EXPECT_NEAR(std::stod(s.LogLikelihood), fit.logLik, 1e-4);
        EXPECT_EQ(std::stoi(s.Df), gof.df);
        EXPECT_EQ(std::stoi(s.PooledDf), gof.pooledDf);
        // Every case uses the same file names. Removing both files keeps a run that writes nothing
        // from passing on the results of the case before it.
        fs::remove(listing);
        fs::remove(dir_ / "modelout.001.json");
    }
}

// A model built from formulas names its design columns: the listing ends each coefficient's
// line with the name and the results file gives it with the Wald interval, while the desktop's
// reader still finds its fields and the formulas as the model's name.
TEST_F(ResultsJson, NamedColumnsReachTheListingAndTheResultsFile) {
    CompileOutcome built =
        compileModelText(simulatedText(), "sim", "SRV-C, SRV-N ~ state + time\nPI ~ trend\nP1-C, P2-C ~ 1", nullptr);
    ASSERT_TRUE(built.ok()) << built.errors[0].message;
    std::string text = built.model->text;
    // Without NOVAR the Engine computes standard errors, which the interval checks below need. If
    // the word were not in the text, replace would throw out_of_range instead of leaving the input
    // unchanged.
    text.replace(text.find("NOVAR "), 6, "");
    const fs::path input = dir_ / "modelinp.001", listing = dir_ / "modelout.001";
    ASSERT_TRUE(writeFileAtomic(input, text).ok());
    std::istringstream none;
    std::ostringstream out, err;
    ASSERT_EQ(runEngine({"i=" + input.string(), "l=" + listing.string()}, none, out, err), 0) << err.str();

    // The order of the compiler's names is the order of the design columns, so names[k] belongs to
    // coefficient k in the JSON and in the listing alike.
    const std::vector<std::string>& names = built.model->columnNames;
    const json j = json::parse(*readFile(dir_ / "modelout.001.json"));
    ASSERT_EQ(j["beta"].size(), names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        const json& b = j["beta"][k];
        EXPECT_EQ(b["name"], names[k]);
        // Asserted before the number is read, because get<double> throws on null.
        ASSERT_FALSE(b["se"].is_null()) << names[k];
        const double est = b["estimate"].get<double>(), se = b["se"].get<double>();
        // The interval is symmetric on the coefficient's own scale. With an estimate of 0.5 and an
        // SE of 0.1 it runs from about 0.304 to 0.696.
        EXPECT_DOUBLE_EQ(b["lcl"].get<double>(), est - kNormal975 * se);
        EXPECT_DOUBLE_EQ(b["ucl"].get<double>(), est + kNormal975 * se);
    }

    auto lines = readLines(listing);
    ASSERT_TRUE(lines.ok());
    // From this line on the table is addressed by offset: header[1] holds the column titles and
    // header[k + 2] the row of coefficient k.
    auto header = std::find_if(lines->begin(), lines->end(),
                               [](const std::string& l) { return l.find("  Coefficients beta") == 0; });
    ASSERT_NE(header, lines->end());
    EXPECT_EQ(header[1], "      column        beta          SE   95% lower   95% upper   name");
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& row = header[static_cast<std::ptrdiff_t>(k) + 2];
        // The column number is right-aligned in 12 characters: number 7 has 11 blanks before it
        // and number 12 has 10.
        EXPECT_EQ(row.substr(0, 12), std::string(11 - std::to_string(k + 1).size(), ' ') + " " + std::to_string(k + 1));
        // Five fields of 12 characters, the number and four values, fill the first 60 positions.
        // The name follows after three blanks and runs to the end of the line.
        EXPECT_EQ(row.substr(60), "   " + names[k]);
    }
    const FitStatistics s = ReadFitStatistics(*lines, false);
    EXPECT_NEAR(std::stod(s.LogLikelihood), j["lnL"].get<double>(), 1e-4);
    // The model name puts the formulas on one line: blanks inside a formula are dropped and a
    // single blank replaces each line break between formulas.
    EXPECT_EQ(ReadModelName(*lines), "SRV-C,SRV-N~state+time PI~trend P1-C,P2-C~1");

    // An input without names still names every column, "column" and its number, so that the
    // coefficients of several models bind into one table.
    ASSERT_TRUE(writeFileAtomic(input, exampleText("MOD1")).ok());
    // Writes over the listing and the JSON of the first run, so the JSON has to be read again
    // afterwards.
    ASSERT_EQ(runEngine({"i=" + input.string(), "l=" + listing.string()}, none, out, err), 0) << err.str();
    const json plain = json::parse(*readFile(dir_ / "modelout.001.json"));
    // Without this check an empty array would pass the loop below untested.
    ASSERT_FALSE(plain["beta"].empty());
    for (std::size_t k = 0; k < plain["beta"].size(); ++k)
        EXPECT_EQ(plain["beta"][k]["name"], "column" + std::to_string(k + 1));
}

// Passes a real fit, altered by hand, straight to the two writers. That reaches each verdict and a
// missing profile bound without an input that would produce them.
TEST(ResultsJsonFields, VerdictsNotesAndMissingProfileBounds) {
    const ParseOutcome parsed = parseInput(simulatedText(), "modelinp.001");
    ASSERT_TRUE(parsed.ok());
    const EngineInput& in = parsed.input;
    const Model model(in);
    FitResult fit = fitModel(in, model);
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    const GofResult gof = goodnessOfFit(in, model, fit);
    const ListingHeader header{"Varnholt", "2.0", "2024-01-01 12:00:00", "modelinp.001", "modelout.001"};

    // With PSI-CC free (standard data) its warning comes before the fit's notes.
    EngineInput warned = in;
    warned.pim[PsiCC].assign(warned.pim[PsiCC].size(), 1);
    warned.novar = false;  // profile bounds are written only where the input asks for intervals
    // Replaces the fit's own notes, so the number of notes expected below is exact: the input's,
    // then the PSI-CC warning, then this one.
    fit.notes = {"a profile fit found a higher ln L"};
    // The vector's size stands for "not found". The loop ends at the first real estimate that has
    // a profile interval and does not lie at a boundary.
    size_t profiled = fit.reals.size();
    for (size_t k = 0; k < fit.reals.size() && profiled == fit.reals.size(); ++k)
        if (fit.reals[k].hasProfile && !fit.reals[k].atBoundary) profiled = k;
    ASSERT_LT(profiled, fit.reals.size());
    // NaN marks a bound that the profile search did not find. It must become null in the JSON and
    // a word in the listing.
    fit.reals[profiled].profileUpper = std::nan("");
    // Each verdict has its own name in the file, but the converged flag is true for Converged
    // alone.
    const struct {
        Verdict verdict;
        const char* name;
        bool converged;
    } verdicts[] = {{Verdict::Converged, "converged", true},
                    {Verdict::MaximumInDoubt, "maximum_in_doubt", false},
                    {Verdict::MaxEvaluations, "max_evaluations", false},
                    {Verdict::Failed, "failed", false}};
    for (const auto& v : verdicts) {
        SCOPED_TRACE(v.name);
        fit.verdict = v.verdict;
        const json j = json::parse(resultsJson(header, warned, model, fit, gof, std::nullopt));
        EXPECT_EQ(j["verdict"], v.name);
        EXPECT_EQ(j["converged"], v.converged);
        // With one note in the input there would be three in all, the warning at index 1. The size
        // is asserted because the next line indexes by it.
        ASSERT_EQ(j["notes"].size(), in.notes.size() + 2);
        EXPECT_THAT(j["notes"][in.notes.size()].get<std::string>(), ::testing::HasSubstr("PSI-CC has a free parameter"));
        EXPECT_EQ(j["notes"].back(), "a profile fit found a higher ln L");
        const json& e = j["reals"][profiled];
        EXPECT_TRUE(e["profile_ucl"].is_null());
        // One missing bound must not take the other with it.
        EXPECT_DOUBLE_EQ(e["profile_lcl"].get<double>(), fit.reals[profiled].profileLower);
    }
    // The listing names the verdict, and a bound that could not be found reads "missing".
    fit.verdict = Verdict::MaximumInDoubt;
    // Starts again from the unaltered input, so the listing is made without the PSI-CC change.
    EngineInput shown = in;
    shown.novar = false;  // the profile table stands only with standard errors
    const std::string all = joinLinesCrlf(listingLines(header, shown, model, fit, gof));
    EXPECT_THAT(all, ::testing::HasSubstr("not converged (maximum in doubt)"));
    EXPECT_THAT(all, ::testing::HasSubstr("     missing"));
    fit.verdict = Verdict::Converged;
    // The verdict stays Converged; the flag only adds the words in parentheses.
    fit.roundingLimited = true;
    EXPECT_THAT(joinLinesCrlf(listingLines(header, in, model, fit, gof)),
                ::testing::HasSubstr(": converged (gradient limited by rounding)"));
}

TEST_F(ResultsJson, NotWrittenWithoutAListingAndRemovedWhenItCannotBeWritten) {
    const fs::path input = dir_ / "modelinp.001";
    std::string bad = exampleText("MOD1");
    // A year count that is not a number makes parsing fail, so the run ends with status 2 before
    // either output file is made.
    bad.replace(bad.find("nyrs=3"), 6, "nyrs=x");
    ASSERT_TRUE(writeFileAtomic(input, bad).ok());
    std::istringstream none;
    std::ostringstream out, err;
    EXPECT_EQ(runEngine({"i=" + input.string(), "l=" + (dir_ / "out").string()}, none, out, err), 2);
    EXPECT_FALSE(fs::exists(dir_ / "out.json"));

    // A folder in the JSON's place: the listing is written, the JSON cannot be, and the Engine
    // says so with status 3.
    ASSERT_TRUE(writeFileAtomic(input, exampleText("MOD1")).ok());
    // A file cannot take the place of a directory, which makes writing the JSON fail while the
    // listing beside it can still be written.
    fs::create_directory(dir_ / "out.json");
    EXPECT_EQ(runEngine({"i=" + input.string(), "l=" + (dir_ / "out").string()}, none, out, err), 3);
    // The listing is kept although the status reports a failure, so status 3 alone does not mean
    // that there is no listing.
    EXPECT_TRUE(fs::exists(dir_ / "out"));
    EXPECT_THAT(err.str(), ::testing::HasSubstr("out.json: error: "));
}

}  // namespace
}  // namespace kv::fit
