// kelvandrost-cli decode and decode_run: a fitted model of the project and its data file decoded
// through the Engine program and the linked Engine alike, the records matched to their IDs, the
// two CSV files, and the inputs that are refused.
#include "decoding/decode_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/run_cli.h"
#include "common/numbers.h"
#include "common/textfile.h"
#include "runs/engine_process.h"
#include "temp_folder.h"
#ifdef KV_WITH_ENGINE_LIBRARY
#include "fitter/engine_api.h"
#endif

namespace kv {
namespace {

namespace fs = std::filesystem;

class DecodeCommand : public test::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        const fs::path examples = fs::path(KV_TEST_DATA_DIR) / ".." / ".." / "examples";
        for (const char* name : {"modelinp.001", "modelout.001", "modelout.001.json", "simdata.txt", "varnholt.prj"})
            fs::copy_file(examples / name, dir_ / name);
    }
    int run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return runCli(args, out_, err_, 1);
    }
    std::vector<std::string> rowsOf(const fs::path& file) {
        auto text = readFile(file);
        EXPECT_TRUE(text.ok());
        std::vector<std::string> rows;
        for (const std::string& line : splitLines(text.ok() ? *text : std::string()))
            if (!line.empty() && line[0] != '#') rows.push_back(line);
        return rows;
    }
    std::ostringstream out_, err_;
};

std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out(1);
    for (char c : row) {
        if (c == ',') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

#ifdef KV_VARNHOLT_DIR
// The example project's cohort model decoded over its data file, with an IDs file beside it:
// every seen record is listed by its ID for every year, each year's three probabilities sum to
// 1 from her first sighting on (blank before it), the states follow them, and the yearly
// expected breeders are the sums of the breeder probabilities. The Engine program and the
// linked Engine give the same files.
TEST_F(DecodeCommand, DecodesEverySeenFemaleByIdThroughTheProgramAndTheLibrary) {
    auto data = readFile(dir_ / "simdata.txt");
    ASSERT_TRUE(data.ok());
    const std::vector<std::string> records = splitLines(*data);
    std::string ids = "line,id\r\n";
    for (size_t k = 1; k <= records.size(); ++k) ids += formatInteger(static_cast<long long>(k)) + ",F-" + formatInteger(static_cast<long long>(k)) + "\r\n";
    ASSERT_TRUE(writeFileAtomic(dir_ / "simdata.ids.csv", ids));
    const std::string engine = std::string(KV_VARNHOLT_DIR) + "/Varnholt";
    ASSERT_EQ(run({"decode", dir_.string(), "--model", "1", "--data", "simdata.txt", "--output",
                   (dir_ / "f.csv").string(), "--years-csv", (dir_ / "y.csv").string(), "--engine", engine}),
              kCliOk)
        << err_.str();
    EXPECT_NE(out_.str().find("cohort likelihood"), std::string::npos) << out_.str();
    const auto text = readFile(dir_ / "f.csv");
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("# rates from the cohort likelihood's fit"), std::string::npos);
    const std::vector<std::string> rows = rowsOf(dir_ / "f.csv");
    ASSERT_EQ(rows[0], "id,line,year,seen,p_breeder,p_nonbreeder,p_dead,state,expected_calves,calving_intervals");
    std::vector<double> sums(5, 0.0);
    size_t females = 0;
    for (size_t k = 1; k < rows.size(); ++k) {
        const auto c = cells(rows[k]);
        ASSERT_EQ(c.size(), 10u) << rows[k];
        EXPECT_EQ(c[0], "F-" + c[1]);
        const int year = static_cast<int>(*exactNumber(c[2]));
        if (year == 1) ++females;
        if (c[4].empty()) {
            EXPECT_EQ(c[7], "") << rows[k];
            continue;
        }
        const double b = *exactNumber(c[4]), n = *exactNumber(c[5]), d = *exactNumber(c[6]);
        EXPECT_NEAR(b + n + d, 1.0, 1e-12) << rows[k];
        if (c[3] != "00") {
            EXPECT_EQ(d, 0.0) << rows[k];
        }
        if (c[3].find('C') != std::string::npos) {
            EXPECT_EQ(c[7], "B") << rows[k];
        }
        sums[static_cast<size_t>(year - 1)] += b;
    }
    EXPECT_EQ(females, 1945u);  // the 2000 records less the 55 never seen
    const std::vector<std::string> years = rowsOf(dir_ / "y.csv");
    ASSERT_EQ(years.size(), 6u);
    EXPECT_EQ(years[0], "year,expected_breeders,se,lcl,ucl,count_se,count_lcl,count_ucl,marked,not_decoded");
    for (size_t t = 0; t < 5; ++t) {
        const auto c = cells(years[t + 1]);
        EXPECT_NEAR(*exactNumber(c[1]), sums[t], 1e-9 * sums[t]);
        const double se = *exactNumber(c[2]);
        EXPECT_GT(se, 0);
        EXPECT_NEAR(*exactNumber(c[3]), *exactNumber(c[1]) - 1.959963984540054 * se, 1e-9 * sums[t]);
        // The number itself spreads around its expectation: its SE is the larger.
        EXPECT_GT(*exactNumber(c[5]), se);
    }
#ifdef KV_WITH_ENGINE_LIBRARY
    setEngineLibrary(&fit::runEngineText);
    const int linked = run({"decode", dir_.string(), "--model", "1", "--data", "simdata.txt", "--output",
                            (dir_ / "f2.csv").string(), "--years-csv", (dir_ / "y2.csv").string()});
    setEngineLibrary(nullptr);
    ASSERT_EQ(linked, kCliOk) << err_.str();
    EXPECT_EQ(readFile(dir_ / "f2.csv").value(), *text);
    EXPECT_EQ(readFile(dir_ / "y2.csv").value(), readFile(dir_ / "y.csv").value());
#endif
}

// A model built with per-female covariates (simulated with their effects, fitted from the
// files simulate writes beside the histories): decoded with the same files, each record gets the
// values build gave her, so the HISTORY lines are the model's own and every seen female is
// decoded; the standardised values are recomputed from the files, so the same files as they are
// (--raw-covariates) give other lines and are refused naming the first, as are no files (naming
// the option), a --fill not taken, and files for a model without covariates.
TEST_F(DecodeCommand, AModelWithPerFemaleCovariatesDecodesWithTheFilesItWasBuiltWith) {
    const fs::path sim = dir_ / "sim";
    fs::create_directories(sim / "p");
    ASSERT_TRUE(writeFileAtomic(sim / "effects.txt", "fixed size normal 0 1\nyearly injury binary 0.3\n"
                                                     "effect SRV-C size 0.8\neffect PSI-NC injury -0.7\n"));
    ASSERT_TRUE(writeFileAtomic(sim / "model.txt", "SRV-C ~ size\nPSI-NC ~ injury\n"));
    const std::string data = (sim / "sim.txt").string(), fixed = (sim / "sim.covariates.csv").string(),
                      yearly = (sim / "sim.covariates-by-year.csv").string();
    ASSERT_EQ(run({"simulate", "--years", "5", "--nc", "150", "--nn", "150", "--seed", "3", "--female-effects",
                   (sim / "effects.txt").string(), "--output", data}),
              kCliOk)
        << err_.str();
    ASSERT_EQ(run({"convert", data, (sim / "in.inp").string(), "--years", "5"}), kCliOk) << err_.str();
    const std::string engine = std::string(KV_VARNHOLT_DIR) + "/Varnholt";
    ASSERT_EQ(run({"fit", (sim / "in.inp").string(), "--project", (sim / "p").string(), "--model",
                   (sim / "model.txt").string(), "--data", data, "--female-covariates", fixed, "--female-covariates",
                   yearly, "--engine", engine}),
              kCliOk)
        << err_.str();
    const std::vector<std::string> base = {"decode", (sim / "p").string(), "--model", "1", "--data", data,
                                           "--engine", engine, "--output"};
    auto with = [&](const std::string& output, std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.push_back((sim / output).string());
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    };
    ASSERT_EQ(with("f.csv", {"--female-covariates", fixed, "--female-covariates", yearly}), kCliOk) << err_.str();
    EXPECT_NE(out_.str().find("decoded 289 of 289 females"), std::string::npos) << out_.str();
    const auto text = readFile(sim / "f.csv");
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("# per-female covariates from the covariate files, scaled anew as the model was built"),
              std::string::npos);
    const std::vector<std::string> rows = rowsOf(sim / "f.csv");
    ASSERT_EQ(rows.size(), 1 + 289 * 5u);
    EXPECT_EQ(cells(rows[1])[0], "F1");

    struct Refused {
        std::vector<std::string> more;
        std::string message;
    };
    const std::vector<Refused> refused = {
        {{}, "model 1 uses per-female covariates (size, injury): decoding needs the files it was built with, "
             "--female-covariates CSV"},
        {{"--female-covariates", fixed, "--female-covariates", yearly, "--raw-covariates"},
         "modelinp.001:4: the covariate files do not give the model's HISTORY lines"},
        {{"--female-covariates", fixed}, "the covariate files give size; model 1 was built with size, injury"},
        {{"--female-covariates", fixed, "--female-covariates", yearly, "--fill", "first"}, "--fill takes 'last'"},
        {{"--raw-covariates"}, "--fill, --raw-covariates and --first-year go with --female-covariates"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.message);
        EXPECT_EQ(with("never.csv", r.more), kCliBadInput);
        EXPECT_NE(err_.str().find(r.message), std::string::npos) << err_.str();
        EXPECT_FALSE(fs::exists(sim / "never.csv"));
    }
    // The example project's model has none: the files are not for it.
    EXPECT_EQ(run({"decode", dir_.string(), "--model", "1", "--data", "simdata.txt", "--engine", engine, "--output",
                   (sim / "never.csv").string(), "--female-covariates", fixed}),
              kCliBadInput);
    EXPECT_NE(err_.str().find("model 1 uses no per-female covariates: --female-covariates is not for it"),
              std::string::npos)
        << err_.str();
}

// What is refused, each with a message naming what is wrong, and no file written.
TEST_F(DecodeCommand, RefusesWhatItCannotDecode) {
    const std::string engine = std::string(KV_VARNHOLT_DIR) + "/Varnholt";
    auto input = readFile(dir_ / "modelinp.001");
    ASSERT_TRUE(input.ok());
    std::string covariates = *input;
    covariates.insert(covariates.find("COHORT="), "individual covariates injury;\r\n");
    fs::create_directory(dir_ / "cov");
    for (const char* name : {"modelout.001.json", "simdata.txt"}) fs::copy_file(dir_ / name, dir_ / "cov" / name);
    ASSERT_TRUE(writeFileAtomic(dir_ / "cov" / "modelinp.001", covariates));
    fs::create_directory(dir_ / "ids");
    for (const char* name : {"modelinp.001", "modelout.001.json", "simdata.txt"}) fs::copy_file(dir_ / name, dir_ / "ids" / name);
    ASSERT_TRUE(writeFileAtomic(dir_ / "ids" / "simdata.ids.csv", "line,id\r\n1,a\r\n9999,b\r\n"));
    fs::create_directory(dir_ / "badids");
    for (const char* name : {"modelinp.001", "modelout.001.json", "simdata.txt"}) fs::copy_file(dir_ / name, dir_ / "badids" / name);
    ASSERT_TRUE(writeFileAtomic(dir_ / "badids" / "simdata.ids.csv", "line,id\r\n1,a\r\nx,b\r\n"));
    {
        auto data = readFile(dir_ / "simdata.txt");
        ASSERT_TRUE(data.ok());
        std::string longer = *data;
        longer.insert(longer.find('\r'), "C0 ");  // a sixth year in the first record
        ASSERT_TRUE(writeFileAtomic(dir_ / "six.txt", longer));
    }
    struct Case {
        std::string project, model, data, message;
    };
    const std::vector<Case> cases = {
        {dir_.string(), "7", "simdata.txt", "modelinp.007"},
        {dir_.string(), "0", "simdata.txt", "--model: a model number from 1 expected"},
        {dir_.string(), "1", "nothere.txt", "nothere.txt"},
        {dir_.string(), "1", "six.txt", "six.txt:1: record 1 has a sighting in year 6, but model 1 has 5 years"},
        {(dir_ / "cov").string(), "1", "simdata.txt",
         "uses per-female covariates (injury): decoding needs the files it was built with, --female-covariates CSV"},
        {(dir_ / "ids").string(), "1", "simdata.txt", "simdata.ids.csv:3: line 9999 is beyond the data file's 2000 lines"},
        {(dir_ / "badids").string(), "1", "simdata.txt", "simdata.ids.csv:3: a row \"line,id\" with a line number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run({"decode", c.project, "--model", c.model, "--data", c.data, "--output",
                       (dir_ / "never.csv").string(), "--engine", engine}),
                  kCliBadInput);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        EXPECT_FALSE(fs::exists(dir_ / "never.csv"));
    }
}
#endif

TEST(DecodeRun, CalvingIntervalsAreTheYearsBetweenBreedingYearsOfThePath) {
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"..BNBNNBDD", {2, 3}}, {"BBN", {1}}, {"NNNN", {}}, {"..B", {}}, {"", {}}};
    for (const auto& [path, intervals] : cases) EXPECT_EQ(calvingIntervalsOf(path), intervals) << path;
}

TEST(DecodeRun, IdsFileGivesEachLineItsId) {
    auto ids = readHistoryIds("line,id\r\n1,A-7\r\n3,\"B,2\"\r\n", "h.ids.csv", 3);
    ASSERT_TRUE(ids.ok());
    ASSERT_EQ(ids->size(), 4u);
    EXPECT_EQ((*ids)[1], "A-7");
    EXPECT_EQ((*ids)[2], "");
    EXPECT_EQ((*ids)[3], "B,2");
}

}  // namespace
}  // namespace kv
