// build, fit --model and model-set --models through runCli, with the real Engine where they fit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/run_cli.h"
#include "common/textfile.h"
#include "converted_input.h"
#include "enginefiles/model_set.h"
#include "fitter/engine_api.h"
#include "runs/engine_process.h"
#include "runs/project_run.h"
#include "simulation/simulator.h"
#include "summary/analysis_data.h"
#include "summary/input_writer.h"
#include "project/table_row.h"
#include "results/results_reader.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class FormulaCommands : public kv::test::TempFolderTest {
protected:
    int run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return runCli(args, out_, err_, 1);
    }
    std::string file(const char* name, const std::string& text) {
        const fs::path p = dir_ / name;
        EXPECT_TRUE(writeFileAtomic(p, text).ok());
        return p.string();
    }
    std::string input() {
        SimulationParameters rates;
        rates.years = 4;
        return file("in.inp", kv::test::convertedInput(rates));
    }
    std::string engine() const { return (fs::path(KV_VARNHOLT_DIR) / "Varnholt").string(); }

    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(FormulaCommands, BuildWritesTheModelAndReportsTheCovariates) {
    const std::string in = input();
    const std::string model = file("model.txt", "# additive survival\nSRV-C, SRV-N ~ state + time\nPSI-NC ~ prey\n");
    const std::string cov = file("cov.csv", "year,prey\n1999,5\n2000,1\n2001,2\n2002,4\n2003,3\n");
    const std::string out = (dir_ / "built.inp").string();
    ASSERT_EQ(run({"build", in, "--model", model, "--covariates", cov, "--first-year", "2000", "--output", out}), kCliOk)
        << err_.str();
    // (Intercept), stateSRV-N, time2, time3; PSI-NC's two; the converter's PI (three), capture
    // and two calf columns kept; PSI-CC stays fixed.
    EXPECT_EQ(out_.str(), out + "\tSRV-C,SRV-N~state+time PSI-NC~prey\t12 parameters\n");
    // prey over 2000-2003: 1, 2, 4, 3: mean 2.5, SD sqrt(5/3).
    EXPECT_EQ(err_.str(), "kelvandrost-cli: build: covariate prey: standardised, mean 2.5, SD 1.290994449\n"
                          "kelvandrost-cli: build: " + in + " says NOVAR (no standard errors); the model is written "
                          "without it, so the fit has standard errors and intervals (--novar keeps it)\n");
    auto built = readInputModel(*readFile(out), out);
    ASSERT_TRUE(built.ok()) << built.error().describe();
    EXPECT_EQ(built->columnNames[0], "SRV-C,SRV-N:(Intercept)");
    EXPECT_FALSE(built->identity);
}

TEST_F(FormulaCommands, ErrorsNameTheFileLineAndWordAndWriteNothing) {
    const std::string in = input();
    const std::string cov = file("cov.csv", "year,prey\n2000,1\n2001,\n2002,4\n2003,3\n");
    const std::string out = (dir_ / "built.inp").string();
    struct Case {
        const char* description;
        std::vector<std::string> extra;
        std::string says;
    } cases[] = {
        {"PI ~ trend\nSRV-Q ~ 1\n", {}, "model.txt:2: unknown row 'SRV-Q'"},
        {"PSI-NC ~ prey\n", {"--covariates", cov}, "model.txt:1: " + cov + " has no value of 'prey' for the year 2001"},
        {"PSI-NC ~ ice\n", {"--covariates", cov}, "unknown term or covariate 'ice'"},
        {"PI ~ 1\n", {"--covariates", (dir_ / "none.csv").string()}, "none.csv"},
        {"PI ~ 1\n", {"--first-year", "20x"}, "--first-year needs a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<std::string> args = {"build", in, "--model", file("model.txt", c.description), "--output", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(run(args), kCliBadInput);
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
        EXPECT_FALSE(fs::exists(out));
    }
    for (std::vector<std::string> extra : {std::vector<std::string>{"--covariates", cov}, std::vector<std::string>{"--novar"}}) {
        std::vector<std::string> args = {"fit", in, "--project", (dir_ / "p").string(), "--engine", engine()};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(run(args), kCliBadInput);
        EXPECT_NE(err_.str().find("go with --model FILE"), std::string::npos) << err_.str();
    }
}

// A converted input says NOVAR. What build, fit --model and model-set write from it leaves NOVAR
// out (a comment in the input, a note on standard error), so the Engine gives standard errors;
// --novar keeps it. Fitted by the real Engine.
TEST_F(FormulaCommands, InputsForAnalysisLeaveNovarOutUnlessAsked) {
    const std::string in = input();
    ASSERT_NE(readFile(in)->find("PROC ESTIMATE NOVAR "), std::string::npos);
    const std::string model = file("model.txt", "PI ~ trend\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;  // PROJECT: the project folder
        const char* written;            // the input written, in the project folder (or the folder)
        const char* says;               // the note's words after "says NOVAR (no standard errors); "
    };
    const Case cases[] = {
        {"build", {"build", in, "--model", model, "--output", "OUT"}, "built.inp", "the model is written"},
        {"fit --model", {"fit", in, "--model", model, "--project", "PROJECT", "--engine", engine()}, "modelinp.001",
         "the model is fitted"},
        {"model-set --vary", {"model-set", in, "--vary", "PI", "--project", "PROJECT", "--jobs", "1", "--engine", engine()},
         "modelinp.001", "the models are fitted"},
        {"model-set --models", {"model-set", in, "--models", model, "--project", "PROJECT", "--engine", engine()},
         "modelinp.001", "the models are fitted"},
    };
    for (const bool keep : {false, true}) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.what) + (keep ? " --novar" : ""));
            const fs::path project = dir_ / ("case" + std::to_string(i) + (keep ? "-kept" : ""));
            std::vector<std::string> args = c.args;
            for (std::string& a : args) {
                if (a == "PROJECT") a = project.string();
                if (a == "OUT") a = (project / c.written).string();
            }
            fs::create_directories(project);
            if (keep) args.push_back("--novar");
            ASSERT_EQ(run(args), kCliOk) << err_.str();
            const std::string note = in + " says NOVAR (no standard errors); " + c.says + " without it, so " +
                                     (c.args[0] == "model-set" ? "their fits have" : "the fit has") +
                                     " standard errors and intervals (--novar keeps it)\n";
            EXPECT_EQ(err_.str().find(note) != std::string::npos, !keep) << err_.str();
            auto written = readFile(project / c.written);
            ASSERT_TRUE(written.ok());
            EXPECT_EQ(written->find("/* NOVAR left out: this model is fitted with standard errors and intervals */\r\n"
                                    "PROC ESTIMATE MAXFN=64000 NSIG=9 NAME=") != std::string::npos,
                      !keep);
            EXPECT_EQ(written->find("PROC ESTIMATE NOVAR ") != std::string::npos, keep);
            if (std::string(c.written) == "built.inp") continue;
            // The Engine read the comment as one and gave standard errors unless NOVAR was kept.
            auto results = readFile(project / "modelout.001.json");
            ASSERT_TRUE(results.ok());
            EXPECT_NE(results->find(keep ? "\"novar\": true" : "\"novar\": false"), std::string::npos);
            auto listing = readFile(project / "modelout.001");
            ASSERT_TRUE(listing.ok());
            EXPECT_EQ(listing->find("NOVAR: no standard errors or intervals.") != std::string::npos, keep);
        }
    }
}

// Per-female covariates: the data's histories with each ID's values replace the input's data, the
// formula's cell names the covariate, and the model fits; a missing value is an error naming the ID
// and year unless --fill last, which the command reports.
TEST_F(FormulaCommands, FemaleCovariatesComeFromTheDataFilesIds) {
    const std::string data = file("data.txt", "CC0N00NN\r\n00NN0C00\r\n0NCC00CN\r\nCCNNNN00\r\n0C0N0000\r\n"
                                              "NN00CC0N\r\n");
    // The input converted from the same records: --data is checked against its cohort lines.
    const std::string in = (dir_ / "in.inp").string();
    ASSERT_EQ(run({"convert", data, in, "--years", "4"}), kCliOk) << err_.str();
    file("data.ids.csv", "line,id\r\n1,A\r\n2,B\r\n3,C\r\n4,D\r\n5,E\r\n6,F\r\n");
    const std::string fixed = file("fixed.csv", "id,injury\nA,1\nB,0\nC,0\nD,1\nE,0\nF,1\n");
    const std::string age = file("age.csv", "id,year,age\nA,2001,3\nA,2002,4\nA,2003,5\nA,2004,6\nB,2002,7\n"
                                            "B,2003,8\nB,2004,9\nC,2001,1\nC,2002,2\nC,2004,4\nD,2001,5\nD,2002,6\n"
                                            "D,2003,7\nD,2004,8\nE,2001,2\nE,2002,3\nE,2003,4\nE,2004,5\nF,2001,9\n"
                                            "F,2002,10\nF,2003,11\nF,2004,12\n");
    const std::string model = file("model.txt", "SRV-C ~ injury\nPSI-NC ~ age\n");
    const std::string out = (dir_ / "built.inp").string();
    const std::vector<std::string> args = {"build",   in,   "--model", model, "--data", data, "--female-covariates",
                                           fixed,     "--female-covariates", age, "--output", out};
    EXPECT_EQ(run(args), kCliBadInput);
    EXPECT_NE(err_.str().find("age.csv: ID 'C': age is not known in 2003; give it, or --fill last"), std::string::npos)
        << err_.str();
    std::vector<std::string> cohort = args;
    cohort.push_back("--cohort");
    EXPECT_EQ(run(cohort), kCliBadInput);
    EXPECT_NE(err_.str().find("--female-covariates needs the females' histories"), std::string::npos) << err_.str();
    std::vector<std::string> filled = args;
    filled.push_back("--fill");
    filled.push_back("last");
    ASSERT_EQ(run(filled), kCliOk) << err_.str();
    EXPECT_NE(err_.str().find("build: 1 missing values filled with the female's last known value"), std::string::npos)
        << err_.str();
    EXPECT_NE(err_.str().find("build: individual covariate injury: standardised, mean 0.5"), std::string::npos);
    auto text = readFile(out);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("individual covariates injury age;\r\n"), std::string::npos);
    EXPECT_NE(text->find("1 injury 0"), std::string::npos) << *text;
    fit::EngineTextResult r = fit::runEngineText({*text, "built.inp", "built.out", {"profile=off"}, {}});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.listing.find("SRV-C:injury"), std::string::npos);
}

// --data FILE: the input written for analysis carries the females' histories of FILE in place of
// the input's cohort lines, and nothing else changes; the commands say which likelihood. A data
// file that does not give the input's cohort lines is refused before anything is written.
TEST_F(FormulaCommands, TheDataFileGivesHistoryLinesInPlaceOfTheCohortLines) {
    SimulationParameters rates;
    rates.years = 4;
    Mt19937Source source(20240611);
    auto sim = simulate(rates, source);
    ASSERT_TRUE(sim.ok());
    const std::string data = file("data.txt", sim->data);
    const std::string in = input();  // the same records, converted
    const std::string model = file("model.txt", "PI ~ trend\n");
    const std::string out = (dir_ / "built.inp").string();

    ASSERT_EQ(run({"build", in, "--model", model, "--output", out}), kCliOk) << err_.str();
    const std::string cohortBuilt = *readFile(out);
    ASSERT_EQ(run({"build", in, "--model", model, "--output", out, "--data", data}), kCliOk) << err_.str();
    const std::string built = *readFile(out);
    const ConversionSettings settings{4, CaptureDataType::Standard, false};
    auto groups = historyGroupsOfFile(data, settings);
    ASSERT_TRUE(groups.ok());
    AnalysisData expected{AnalysisLikelihood::FullHistory, {}, ""};
    for (const HistoryGroup& g : *groups) expected.historyLines.push_back(historyLineText(g, false));
    EXPECT_EQ(built, withDataLines(cohortBuilt, expected));
    EXPECT_EQ(built.find("COHORT"), std::string::npos);
    EXPECT_TRUE(err_.str().starts_with("kelvandrost-cli: build: the full-history likelihood: the females' histories of " +
                                       data + " (" + std::to_string(groups->size()) + " HISTORY lines, "))
        << err_.str();

    ASSERT_EQ(run({"build", in, "--model", model, "--output", out, "--data", data, "--cohort"}), kCliOk) << err_.str();
    EXPECT_EQ(*readFile(out), cohortBuilt);
    EXPECT_TRUE(err_.str().starts_with("kelvandrost-cli: build: the cohort likelihood: the cohort lines of " + in +
                                       " are kept, as asked\n"))
        << err_.str();

    // The wrong data file, and --weights without --data: nothing written.
    const std::string other = file("other.txt", "CC0N00NN\nNN00NNCC\n");
    fs::remove(out);
    EXPECT_EQ(run({"build", in, "--model", model, "--output", out, "--data", other}), kCliBadInput);
    EXPECT_TRUE(err_.str().starts_with("kelvandrost-cli: " + in + ":3: cohort line 1 differs from the one the data file " +
                                       other + " gives"))
        << err_.str();
    EXPECT_NE(err_.str().find("build: without --data the cohort lines of " + in + " are used as they stand"),
              std::string::npos);
    EXPECT_EQ(run({"build", in, "--model", model, "--output", out, "--weights"}), kCliBadInput);
    EXPECT_EQ(err_.str(), "kelvandrost-cli: build: --weights goes with --data FILE\n");
    EXPECT_FALSE(fs::exists(out));

    // fit --model fits the histories (the results file says so); fit without --model refuses --data.
    const fs::path project = dir_ / "p";
    ASSERT_EQ(run({"fit", in, "--model", model, "--data", data, "--project", project.string(), "--engine", engine()}),
              kCliOk)
        << err_.str();
    EXPECT_NE(readFile(project / "modelout.001.json")->find("\"likelihood\": \"full-history\""), std::string::npos);
    EXPECT_EQ(run({"fit", in, "--data", data, "--project", project.string(), "--engine", engine()}), kCliBadInput);
    EXPECT_NE(err_.str().find("fit: --data, --weights and --cohort go with --model FILE"), std::string::npos);

    // Every model of a set carries the histories, with --vary and with --models.
    for (const std::vector<std::string>& how : {std::vector<std::string>{"--vary", "PI,SRV-C"},
                                                std::vector<std::string>{"--models", file("m.txt", "PI ~ 1 | trend\n")}}) {
        const fs::path set = dir_ / ("set" + how[0]);
        std::vector<std::string> args = {"model-set", in, how[0], how[1], "--project", set.string(), "--data", data,
                                         "--print-commands", "--engine", engine()};
        ASSERT_EQ(run(args), kCliOk) << err_.str();
        const std::size_t models = splitLines(out_.str()).size();
        EXPECT_GE(models, 2u);
        for (std::size_t m = 1; m <= models; ++m) {
            const std::string text = *readFile(set / modelInputFileName(static_cast<long long>(m)));
            EXPECT_NE(text.find(expected.historyLines.front() + "\r\n"), std::string::npos) << m;
            EXPECT_EQ(text.find("COHORT"), std::string::npos) << m;
        }
    }
}

// A category in the covariate file, used through factor(): build writes a 0/1 covariate for level
// B (the baseline is A), and the Engine recovers a strong survival difference from histories drawn
// with survival logit 0.3 (site A) and 0.3 + 2.0 (site B).
TEST_F(FormulaCommands, AFemaleFactorIsRecoveredThroughTheEngine) {
    SimulationParameters rates;
    rates.years = 8;
    std::mt19937 gen(31);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string data, ids = "line,id\n", sites = "id,site\n";
    int line = 0;
    for (int k = 0; k < 1500; ++k) {
        const bool siteB = u(gen) < 0.5;
        const double survival = 1 / (1 + std::exp(-(0.3 + (siteB ? 2.0 : 0.0))));
        const int entry = static_cast<int>(u(gen) * (rates.years - 1));
        bool breeder = u(gen) < 0.5, alive = true, seenOnce = false;
        std::string history;
        for (int j = 0; j < rates.years; ++j) {
            if (j > entry && alive) {
                alive = u(gen) < survival;
                breeder = breeder ? false : u(gen) < 0.6;
            }
            for (int o = 0; o < 2; ++o) {
                const bool seen = j >= entry && alive && u(gen) < (breeder ? 0.5 : 0.4);
                seenOnce = seenOnce || seen;
                history += !seen ? '0' : breeder && u(gen) < 0.7 ? 'C' : 'N';
            }
        }
        if (!seenOnce) continue;
        ++line;
        data += history + "\r\n";
        ids += std::to_string(line) + ",F" + std::to_string(k) + "\n";
        sites += "F" + std::to_string(k) + (siteB ? ",B\n" : ",A\n");
    }
    const std::string dataFile = file("data.txt", data);
    file("data.ids.csv", ids);
    // The input converted from these records: --data is checked against its cohort lines.
    const std::string in = (dir_ / "in.inp").string();
    ASSERT_EQ(run({"convert", dataFile, in, "--years", "8"}), kCliOk) << err_.str();
    const std::string siteFile = file("site.csv", sites);
    const std::string model = file("model.txt",
                                   "PSI-CC = 0\nSRV-C, SRV-N ~ factor(site)\nPSI-NC ~ 1\nPI ~ 1\n"
                                   "P1-C, P2-C ~ 1\nP1-N, P2-N ~ 1\nDLT1-C, DLT2-C ~ 1\n");
    const std::string out = (dir_ / "built.inp").string();
    ASSERT_EQ(run({"build", in, "--model", model, "--data", dataFile, "--female-covariates", siteFile, "--output",
                   out}),
              kCliOk)
        << err_.str();
    EXPECT_NE(err_.str().find("build: individual covariate site: a category, levels A, B"), std::string::npos)
        << err_.str();
    auto text = readFile(out);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("individual covariates site.B;\r\n"), std::string::npos);
    EXPECT_NE(text->find("'SRV-C,SRV-N:factor(site)B'"), std::string::npos);
    fit::EngineTextResult r = fit::runEngineText({*text, "built.inp", "built.out", {"profile=off"}, {}});
    ASSERT_EQ(r.status, 0) << r.errors;
    auto results = parseModelResults(r.results, "built.json");
    ASSERT_TRUE(results.ok()) << results.error().describe();
    std::optional<double> effect, intercept;
    for (const BetaEstimate& b : results->beta) {
        if (b.name == "SRV-C,SRV-N:factor(site)B") effect = b.estimate;
        if (b.name == "SRV-C,SRV-N:(Intercept)") intercept = b.estimate;
    }
    ASSERT_TRUE(effect && intercept) << r.results;
    EXPECT_NEAR(*effect, 2.0, 0.5);
    EXPECT_NEAR(*intercept, 0.3, 0.3);
}

TEST_F(FormulaCommands, FitTakesTheModelAndItsFormulasAsTheName) {
    const std::string in = input();
    const std::string model = file("model.txt", "SRV-C, SRV-N ~ state\nPI ~ trend\n");
    const fs::path project = dir_ / "p";
    ASSERT_EQ(run({"fit", in, "--model", model, "--project", project.string(), "--engine", engine()}), kCliOk)
        << err_.str();
    EXPECT_TRUE(out_.str().starts_with("modelout.001\tSRV-C,SRV-N~state PI~trend\tlog-likelihood ")) << out_.str();
    auto listing = readFile(project / "modelout.001");
    ASSERT_TRUE(listing.ok());
    EXPECT_NE(listing->find("   SRV-C,SRV-N:stateSRV-N"), std::string::npos);
}

TEST_F(FormulaCommands, ModelSetFitsEveryCombinationAndGoesOnWhereItStopped) {
    const std::string in = input();
    const std::string models = file("models.txt", "PI ~ 1 | trend\nSRV-C, SRV-N ~ 1 | state\n");
    const fs::path project = dir_ / "p";
    const std::vector<std::string> args = {"model-set", in, "--models", models, "--project", project.string(),
                                           "--jobs", "2", "--engine", engine()};
    ASSERT_EQ(run(args), kCliOk) << err_.str();
    auto rows = loadProjectRows(project);
    ASSERT_TRUE(rows.ok());
    std::vector<std::string> names;
    for (const TableRow& row : rows->rows) names.push_back(row[kColModel]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PI~1 SRV-C,SRV-N~1", "PI~1 SRV-C,SRV-N~state",
                                               "PI~trend SRV-C,SRV-N~1", "PI~trend SRV-C,SRV-N~state"}));
    // A rerun finds them all in the project.
    ASSERT_EQ(run(args), kCliOk) << err_.str();
    EXPECT_NE(err_.str().find("4 of 4 models are fitted already"), std::string::npos) << err_.str();

    // --print-commands writes the inputs of a new set and fits nothing.
    const std::string more = file("more.txt", "PI ~ time | 1\n");
    ASSERT_EQ(run({"model-set", in, "--models", more, "--project", project.string(), "--print-commands", "--engine",
                   engine()}),
              kCliOk)
        << err_.str();
    // PI ~ 1 with the input's own SRV-C and SRV-N is PI~1 SRV-C,SRV-N~state in another
    // parametrisation: only PI ~ time is new.
    EXPECT_EQ(splitLines(out_.str()).size(), 1u);
    EXPECT_NE(err_.str().find("1 of 2 models is fitted already"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("\"PI~1 SRV-C,SRV-N~state\""), std::string::npos) << err_.str();
    EXPECT_FALSE(fs::exists(project / "modelout.005"));
    EXPECT_TRUE(fs::exists(project / "modelinp.005"));

    // An error in one alternative stops the set before anything is fitted.
    const std::string bad = file("bad.txt", "PI ~ 1 | tren d\n");
    EXPECT_EQ(run({"model-set", in, "--models", bad, "--project", (dir_ / "q").string(), "--engine", engine()}),
              kCliBadInput);
    EXPECT_NE(err_.str().find("bad.txt:1: unexpected 'd'"), std::string::npos) << err_.str();

    // A set of more than 2000 models (here 6^5 = 7776 from a short file) is refused with its size
    // before any model is built, for fits and for --print-commands alike, unless --yes is given.
    std::string lines;
    for (const char* row : {"PSI-NC", "SRV-C", "SRV-N", "P1-C", "P2-C"})
        lines += std::string(row) + " ~ 1 | time | trend | 1 + trend | time + 1 | trend + 1\n";
    const std::string large = file("large.txt", lines);
    for (bool print : {false, true}) {
        std::vector<std::string> a = {"model-set", in, "--models", large, "--project", (dir_ / "big").string(),
                                      "--engine", engine()};
        if (print) a.push_back("--print-commands");
        EXPECT_EQ(run(a), kCliBadInput);
        EXPECT_NE(err_.str().find("the set has 7776 models; a set of more than 2000 is " +
                                  std::string(print ? "written" : "fitted") + " only when asked: give --yes"),
                  std::string::npos)
            << err_.str();
        EXPECT_FALSE(fs::exists(dir_ / "big" / "modelinp.001"));
    }
}

// A model the Engine would refuse is not written: survival fixed at 0 while females are seen
// again, a survival copied from a row fixed at 0, or PSI-NC fixed at 0 beside the input's PSI-CC
// at 0 while females breed again. The Engine's own errors say which line and cell; PI = 0, which
// the data allow, is written.
TEST_F(FormulaCommands, BuildRefusesAModelTheDataMakeImpossible) {
    // The command-line program links the Engine (its main sets it); so does this test.
    struct LinkedEngine {
        LinkedEngine() { setEngineLibrary(&fit::runEngineText); }
        ~LinkedEngine() { setEngineLibrary(nullptr); }
    } linked;
    const std::string in = input();
    const std::string out = (dir_ / "built.inp").string();
    for (const char* description : {"SRV-C = 0\n", "PSI-CC = 0\nSRV-N ~ same(PSI-CC)\n", "PSI-NC = 0\n"}) {
        SCOPED_TRACE(description);
        const std::string model = file("model.txt", description);
        EXPECT_EQ(run({"build", in, "--model", model, "--output", out}), kCliBadInput);
        EXPECT_NE(err_.str().find("the Engine would refuse the model"), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find(": error: "), std::string::npos) << err_.str();
        EXPECT_FALSE(fs::exists(out));
    }
    const std::string model = file("model.txt", "PI = 0\n");
    EXPECT_EQ(run({"build", in, "--model", model, "--output", out}), kCliOk) << err_.str();
    EXPECT_TRUE(fs::exists(out));
}

// Every file a formula command takes is read only when it is a regular file within its kind's
// size: /dev/zero and a named pipe without a writer are refused at once, naming the file, where
// they filled the memory or waited for ever.
TEST_F(FormulaCommands, DevicesAndPipesAreRefusedNamingTheFile) {
    const std::string in = input();
    const std::string model = file("model.txt", "PSI-NC ~ prey\n");
    const std::string cov = file("cov.csv", "year,prey\n1,5\n2,1\n3,2\n4,4\n");
    const std::string pipe = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = "/dev/zero";
    const std::string out = (dir_ / "built.inp").string();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"build", zero, "--model", model, "--covariates", cov, "--output", out}, "/dev/zero: is a device, not a file"},
        {{"build", in, "--model", zero, "--covariates", cov, "--output", out}, "/dev/zero: is a device, not a file"},
        {{"build", in, "--model", pipe, "--covariates", cov, "--output", out}, pipe + ": is a named pipe, not a file"},
        {{"build", in, "--model", model, "--covariates", zero, "--output", out}, "/dev/zero: is a device, not a file"},
        {{"build", in, "--model", model, "--covariates", pipe, "--output", out}, pipe + ": is a named pipe"},
        {{"fit", in, "--model", pipe, "--covariates", cov, "--project", (dir_ / "p").string(), "--engine", engine()},
         pipe + ": is a named pipe"},
        {{"model-set", in, "--models", zero, "--covariates", cov, "--project", (dir_ / "p").string(), "--engine",
          engine()},
         "/dev/zero: is a device"},
        {{"model-set", pipe, "--vary", "PI", "--project", (dir_ / "p").string(), "--engine", engine()},
         pipe + ": is a named pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.says);
        EXPECT_NE(run(c.args), kCliOk);
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
        EXPECT_FALSE(fs::exists(out));
    }
}

// fit prints what the results file says: the verdict, K, and each coefficient by its column's
// name; --bootstrap runs the Engine's bootstrap in the same run (one listing, one model) and
// prints its P-value and c-hat.
TEST_F(FormulaCommands, FitPrintsTheVerdictTheNamedCoefficientsAndTheBootstrapOfOneRun) {
    const std::string in = input();
    const std::string model = file("model.txt", "SRV-C, SRV-N ~ state\nPI ~ trend\n");
    const fs::path project = dir_ / "p";
    ASSERT_EQ(run({"fit", in, "--model", model, "--project", project.string(), "--engine", engine(), "--bootstrap",
                   "20", "--seed", "7"}),
              kCliOk)
        << err_.str();
    const std::string out = out_.str();
    EXPECT_TRUE(out.starts_with("modelout.001\tSRV-C,SRV-N~state PI~trend\tlog-likelihood ")) << out;
    EXPECT_NE(out.find("\n  verdict converged; K "), std::string::npos) << out;
    EXPECT_NE(out.find("\n  coefficients (logit scale)"), std::string::npos) << out;
    for (const char* name : {"SRV-C,SRV-N:(Intercept)", "SRV-C,SRV-N:stateSRV-N", "PI:(Intercept)", "PI:trend"})
        EXPECT_NE(out.find("  " + std::string(name) + "  "), std::string::npos) << name << "\n" << out;
    EXPECT_NE(out.find("\n  Bootstrap goodness of fit: 20 replicates"), std::string::npos) << out;
    EXPECT_NE(out.find(", seed 7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n    P-value of the observed deviance: "), std::string::npos) << out;
    EXPECT_NE(out.find("\n    c-hat to use: "), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(project / "modelout.002"));
    auto rows = loadProjectRows(project);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->rows.size(), 1u);
    auto json = readFile(project / "modelout.001.json");
    ASSERT_TRUE(json.ok());
    EXPECT_NE(json->find("\"reps\":20"), std::string::npos) << *json;

    struct Case {
        std::vector<std::string> extra;
        const char* says;
    } bad[] = {
        {{"--bootstrap", "0"}, "--bootstrap: the replicates are a whole number from 1 to 1000000"},
        {{"--bootstrap", "1000001"}, "--bootstrap: the replicates are a whole number from 1 to 1000000"},
        {{"--bootstrap", "ten"}, "--bootstrap: the replicates"},
        {{"--bootstrap", "10", "--seed", "-1"}, "--seed: the seed is a whole number from 0 to 2147483647"},
        {{"--seed", "7"}, "--seed goes with --bootstrap R"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"fit", in, "--project", project.string(), "--engine", engine()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(run(args), kCliBadInput);
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
    }
    EXPECT_FALSE(fs::exists(project / "modelinp.002"));
}

// The README's formula example works as written over the example project: its description is
// the project's model.txt, and prey.csv has the year before the study that lag(prey, 1) needs.
TEST_F(FormulaCommands, TheReadmesFormulaExampleBuildsOverTheExampleProject) {
    const fs::path source = fs::path(KV_TEST_DATA_DIR).parent_path().parent_path();
    auto readme = readLines(source / "README.md");
    ASSERT_TRUE(readme.ok());
    std::string block;
    for (std::size_t i = 0; i < readme->size(); ++i) {
        if ((*readme)[i] != "### Models as formulas") continue;
        std::size_t k = i + 1;
        while (k < readme->size() && !(*readme)[k].starts_with("    ")) ++k;
        for (; k < readme->size() && (*readme)[k].starts_with("    "); ++k) block += (*readme)[k].substr(4) + "\n";
        break;
    }
    ASSERT_FALSE(block.empty());
    auto shipped = readFile(source / "examples" / "model.txt");
    ASSERT_TRUE(shipped.ok());
    EXPECT_EQ(block, *shipped);

    const std::string out = (dir_ / "built.inp").string();
    ASSERT_EQ(run({"build", (source / "examples" / "modelinp.001").string(), "--model", file("model.txt", block),
                   "--covariates", (source / "examples" / "prey.csv").string(), "--first-year", "1998", "--output",
                   out}),
              kCliOk)
        << err_.str();
    auto built = readInputModel(*readFile(out), out);
    ASSERT_TRUE(built.ok()) << built.error().describe();
    EXPECT_NE(std::find(built->columnNames.begin(), built->columnNames.end(), "DLT1-C:lag(prey,1)"),
              built->columnNames.end());
}

}  // namespace
}  // namespace kv
