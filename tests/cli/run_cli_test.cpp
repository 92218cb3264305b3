/*
 * Checks the command line tool at two levels: parseCliArguments alone, for the settings or the
 * error message it returns, and runCli, for exit status, both output streams and the files
 * written. The runCli tests work in a temporary folder through a fixture that captures the
 * streams. Several of them build the expected file by calling simulate or convertFile directly
 * with the same settings and seed, so the command must pass its arguments on unchanged. Bad
 * arguments or input and an output that cannot be written end with different statuses.
 */
#include "cli/run_cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "common/version.h"
#include "summary/input_writer.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(ParseCliArguments, SimulateTakesEveryOptionInBothForms) {
    // Some values are chosen for their form: --nn=300 joins name and value, .9 has no leading
    // zero, +0.5 has a sign, and -1 is taken as a value although it starts with a dash. The seed
    // is 2^64 - 1, the largest a 64-bit unsigned integer holds; a double cannot hold it exactly,
    // so it must not pass through one.
    auto cmd = parseCliArguments({"simulate", "--years", "10", "--nc", "200", "--nn=300",
                                  "--nn-apparent", "7", "--survival", ".9", "--phi-cc", "0.1",
                                  "--phi-nn", "0.4", "--pc", "+0.5", "--pn", "0.65", "--delta-c",
                                  "0.45", "--pie", "-1", "--seed", "18446744073709551615",
                                  "--output", "out/sim.txt"});
    ASSERT_TRUE(cmd.ok()) << cmd.error().describe();
    ASSERT_EQ(cmd->kind, CliCommand::Kind::Simulate);
    const SimulationParameters& p = cmd->simulate.params;
    EXPECT_EQ(p.years, 10);
    EXPECT_EQ(p.breeders, 200);
    EXPECT_EQ(p.nonBreeders, 300);
    EXPECT_EQ(p.apparentNonBreeders, 7);
    // Exact comparison of doubles works here because the parsed text and the literal both round to
    // the same nearest double.
    EXPECT_EQ(p.survival, 0.9);
    EXPECT_EQ(p.phiCC, 0.1);
    EXPECT_EQ(p.phiNN, 0.4);
    EXPECT_EQ(p.pC, 0.5);
    EXPECT_EQ(p.pN, 0.65);
    EXPECT_EQ(p.deltaC, 0.45);
    EXPECT_EQ(p.pie, -1);
    EXPECT_EQ(cmd->simulate.seed, 18446744073709551615ull);
    EXPECT_EQ(cmd->simulate.output, "out/sim.txt");
}

TEST(ParseCliArguments, SimulateDefaultsAreTheWindowDefaults) {
    auto cmd = parseCliArguments({"simulate", "--output", "sim.txt"});
    ASSERT_TRUE(cmd.ok());
    const SimulationParameters& p = cmd->simulate.params;
    const SimulationParameters d;
    EXPECT_EQ(p.years, 5);
    EXPECT_EQ(p.breeders, 1000);
    EXPECT_EQ(p.nonBreeders, 1000);
    EXPECT_EQ(p.survival, d.survival);
    EXPECT_EQ(p.phiCC, 0.0);
    EXPECT_EQ(p.phiNN, 0.3);
    EXPECT_EQ(p.pC, 0.6);
    EXPECT_EQ(p.pN, 0.7);
    EXPECT_EQ(p.deltaC, 0.5);
    // The seed stays unset instead of getting a default number, which lets runCli tell that none
    // was given and take the clock seed.
    EXPECT_FALSE(cmd->simulate.seed.has_value());
}

TEST(ParseCliArguments, ConvertTakesTwoFilesAndTheSettings) {
    // The two file names are told apart by their order alone, and options may stand before,
    // between or after them.
    auto cmd = parseCliArguments({"convert", "--years", "4", "data.txt", "--weights", "out.inp",
                                  "--no-known-nonbreeders"});
    ASSERT_TRUE(cmd.ok()) << cmd.error().describe();
    ASSERT_EQ(cmd->kind, CliCommand::Kind::Convert);
    EXPECT_EQ(cmd->convert.dataFile, "data.txt");
    EXPECT_EQ(cmd->convert.outputFile, "out.inp");
    EXPECT_EQ(cmd->convert.settings.years, 4);
    EXPECT_TRUE(cmd->convert.settings.weights);
    EXPECT_EQ(cmd->convert.settings.dataType, CaptureDataType::NoKnownNonBreeders);

    auto plain = parseCliArguments({"convert", "data.txt", "out.inp", "--years=5"});
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->convert.settings.weights);
    EXPECT_EQ(plain->convert.settings.dataType, CaptureDataType::Standard);
}

TEST(ParseCliArguments, HelpForTheToolAndEachCommand) {
    // Help wins over what is still required: the simulate line has no --output and the convert
    // line has just one of its two files, yet both parse without an error.
    const Args cases[] = {{"--help"}, {"-h"}, {"simulate", "--years", "3", "--help"},
                          {"convert", "data.txt", "--help"}};
    for (const auto& args : cases) {
        auto cmd = parseCliArguments(args);
        ASSERT_TRUE(cmd.ok()) << args[0];
        EXPECT_EQ(cmd->kind, CliCommand::Kind::Help);
        EXPECT_TRUE(cmd->helpText.starts_with("usage: kelvandrost-cli")) << args[0];
    }
    EXPECT_NE(parseCliArguments({"simulate", "--help"})->helpText.find("--delta-c"), std::string::npos);
    EXPECT_NE(parseCliArguments({"convert", "--help"})->helpText.find("--no-known-nonbreeders"),
              std::string::npos);
}

struct BadArgs {
    Args args;
    std::string message;  // a part of the error message
};

TEST(ParseCliArguments, BadArgumentsAreNamed) {
    // A word that starts with two dashes is not taken as a value, so --years followed by --output
    // counts as a missing value, whereas -1 after --seed is read and then refused for its sign.
    // Numbers are decimal with a point: 0x10 and 0,6 fail. A flag such as --weights takes no
    // value, so --weights=1 is an unknown option.
    const BadArgs cases[] = {
        {{}, "command is missing"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"simulate"}, "--output FILE is required"},
        {{"simulate", "--output"}, "--output: a value is missing"},
        {{"simulate", "--output", ""}, "--output: the file name is empty"},
        {{"simulate", "--years", "--output", "x"}, "--years: a value is missing"},
        {{"simulate", "--years", "5x", "--output", "x"}, "--years: \"5x\" is not a number"},
        {{"simulate", "--pc", "", "--output", "x"}, "--pc: the text is empty, not a number"},
        {{"simulate", "--pc", "0,6", "--output", "x"}, "--pc: \"0,6\" is not a number (the decimal point is \".\")"},
        {{"simulate", "--pc", "+-1", "--output", "x"}, "--pc: \"+-1\" is not a number"},
        {{"simulate", "--nc", "1e999", "--output", "x"}, "--nc: \"1e999\" is too large"},
        {{"simulate", "--nc", "0x10", "--output", "x"}, "is not a number"},
        {{"simulate", "--bogus", "1", "--output", "x"}, "unknown option \"--bogus\""},
        {{"simulate", "--seed", "-1", "--output", "x"}, "--seed: \"-1\" is not a whole number"},
        {{"simulate", "--seed", "1.5", "--output", "x"}, "--seed"},
        {{"convert", "a"}, "expected DATAFILE and OUTFILE, got 1"},
        {{"convert", "a", "b", "c", "--years", "3"}, "got 3"},
        {{"convert", "a", "b"}, "--years N is required"},
        {{"convert", "a", "b", "--years"}, "--years: a value is missing"},
        {{"convert", "a", "b", "--years", "three"}, "is not a number"},
        {{"convert", "a", "b", "--years", "3", "--weights=1"}, "unknown option \"--weights\""},
        {{"convert", "a", "b", "--years", "3", "--output", "c"}, "unknown option \"--output\""},
    };
    for (const auto& c : cases) {
        auto cmd = parseCliArguments(c.args);
        ASSERT_FALSE(cmd.ok()) << c.message;
        EXPECT_NE(cmd.error().message.find(c.message), std::string::npos)
            << "got: " << cmd.error().message;
    }
    // A huge argument is quoted short wherever it stands.
    const std::string huge(50'000'000, '7');
    // The added x keeps the digits from being a number, so the seed and the rate fail as bad text.
    // The other cases put the long text in the place of a command, a stray argument and an option
    // name.
    const Args hugeArgs[] = {
        {huge}, {"simulate", huge}, {"simulate", "--seed", huge + "x"}, {"simulate", "--pc", huge + "x"},
        {"convert", "a", "b", "--" + huge},
    };
    for (const auto& args : hugeArgs) {
        auto cmd = parseCliArguments(args);
        ASSERT_FALSE(cmd.ok());
        EXPECT_LT(cmd.error().message.size(), 200u) << cmd.error().message.substr(0, 200);
    }
}

class RunCliTest : public kv::test::TempFolderTest {
protected:
    // The clock seed has a fixed default, so a run without --seed gives the same result each time;
    // a test can pass its own.
    int run(const Args& args, std::uint64_t clockSeed = 99) {
        out_.str("");
        err_.str("");
        return runCli(args, out_, err_, clockSeed);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(RunCliTest, SimulateThenConvertGivesTheConversionText) {
    ASSERT_EQ(run({"simulate", "--years", "4", "--nc", "50", "--nn", "60", "--seed", "1",
                   "--output", path("simdata.txt")}),
              kCliOk)
        << err_.str();
    // The expected bytes come from a direct call with the same three settings and a fresh source
    // on seed 1. A source moves on as it is drawn from, so one already used would not give the
    // same data.
    SimulationParameters p;
    p.years = 4;
    p.breeders = 50;
    p.nonBreeders = 60;
    Mt19937Source source(1);
    EXPECT_EQ(*readFile(path("simdata.txt")), simulate(p, source)->data);

    ASSERT_EQ(run({"convert", path("simdata.txt"), path("modelinp.001"), "--years", "4"}), kCliOk)
        << err_.str();
    auto expected = convertFile(path("simdata.txt"), ConversionSettings{4, CaptureDataType::Standard, false});
    ASSERT_TRUE(expected.ok());
    // The file is the conversion text with one more line end after it.
    EXPECT_EQ(*readFile(path("modelinp.001")), *expected + "\r\n");
    // The 110 histories are the 50 and 60 females simulated. The check stops at this point of the
    // sentence, as the counts that follow depend on the draws.
    EXPECT_TRUE(out_.str().starts_with("wrote " + path("modelinp.001") +
                                       ": Engine input of 4 years (standard data), 110 capture histories, "))
        << out_.str();
}

// convert says what it wrote: the file, the years, the histories read (seen or not), the
// females seen (a weighted history counts its weight) and the females seen in each year.
TEST_F(RunCliTest, ConvertSaysWhatItWrote) {
    ASSERT_TRUE(writeFileAtomic(path("data.txt"), "CN00 \r\nN0C0 \r\n0N00 \r\n00N0 \r\n0000 \r\n").ok());
    ASSERT_EQ(run({"convert", path("data.txt"), path("out.inp"), "--years", "2"}), kCliOk) << err_.str();
    // The history 0000 is read but not seen, hence 5 histories and 4 females. Year 1 is the first
    // two characters: CN, N0 and 0N make 3, with CN counted once although seen twice. Year 2 has
    // C0 and 00N0's N0, which makes 2.
    EXPECT_EQ(out_.str(), "wrote " + path("out.inp") +
                              ": Engine input of 2 years (standard data), 5 capture histories, 4 females seen; "
                              "by year: 3 2\n");
    ASSERT_TRUE(writeFileAtomic(path("w.txt"), "CN00 2.5\r\n0N00 1.0\r\n").ok());
    ASSERT_EQ(run({"convert", path("w.txt"), path("w.inp"), "--years", "2", "--weights", "--no-known-nonbreeders"}),
              kCliOk)
        << err_.str();
    // The weights 2.5 and 1.0 add up to 3.5 females, both seen in year 1 and neither in year 2.
    EXPECT_EQ(out_.str(), "wrote " + path("w.inp") +
                              ": Engine input of 2 years (no-known-non-breeders data), 2 capture histories, 3.5 "
                              "females seen; by year: 3.5 0\n");
}

// --rates: the rows of the file drawn year by year, the others from the options; the file's
// lines are the years. A bad file is named with its line and column, and nothing is written.
TEST_F(RunCliTest, SimulateTakesRatesThatChangeFromYearToYear) {
    ASSERT_TRUE(writeFileAtomic(path("rates.csv"), "year,SRV-C,PSI-NC,P1-C\n2001,0.9,0.2,0.5\n"
                                                   "2002,0.6,0.7,0.3\n2003,,,0.8\n").ok());
    ASSERT_EQ(run({"simulate", "--rates", path("rates.csv"), "--nc", "40", "--nn", "30", "--pn", "0.4",
                   "--seed", "7", "--output", path("sim.txt")}),
              kCliOk)
        << err_.str();
    // The years are left at their default of 5 here; the three rows of the rates file decide the
    // length instead.
    SimulationParameters p;
    p.breeders = 40;
    p.nonBreeders = 30;
    p.pN = 0.4;
    auto rates = readYearlyRates(path("rates.csv"));
    ASSERT_TRUE(rates);
    Mt19937Source source(7);
    const std::string expected = simulate(p, &*rates, source)->data;
    EXPECT_EQ(*readFile(path("sim.txt")), expected);
    EXPECT_EQ(splitLines(expected).at(0).size(), 9u);  // three years

    // --years agreeing with the file is fine; another count is refused.
    EXPECT_EQ(run({"simulate", "--rates", path("rates.csv"), "--years", "3", "--output", path("b.txt")}), kCliOk)
        << err_.str();
    // The mismatch is refused, with neither number winning over the other, and the message gives
    // both.
    EXPECT_EQ(run({"simulate", "--years", "5", "--rates", path("rates.csv"), "--output", path("c.txt")}),
              kCliBadInput);
    EXPECT_NE(err_.str().find("--years 5 but"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("gives 3 years"), std::string::npos) << err_.str();
    EXPECT_FALSE(fs::exists(path("c.txt")));

    ASSERT_TRUE(writeFileAtomic(path("bad.csv"), "year,SRV-C\n1,0.9\n2,0,9\n").ok());
    ASSERT_TRUE(writeFileAtomic(path("range.csv"), "year,P2-N\n1,0.9\n2,9\n").ok());
    struct Bad {
        const char* file;
        const char* message;
    };
    const Bad bad[] = {
        {"bad.csv", "bad.csv:3: the line has 3 values"},
        {"range.csv", "range.csv:3: column P2-N (year 2): 9 is not a rate from 0 to 1"},
        {"none.csv", "none.csv"},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(run({"simulate", "--rates", path(b.file), "--output", path("d.txt")}), kCliBadInput) << b.file;
        EXPECT_NE(err_.str().find(b.message), std::string::npos) << err_.str();
        EXPECT_FALSE(fs::exists(path("d.txt")));
    }
    // An empty name is an error of its own and is not taken as if --rates had not been given.
    EXPECT_EQ(run({"simulate", "--rates", "", "--output", path("d.txt")}), kCliBadInput);
    EXPECT_NE(err_.str().find("--rates: the file name is empty"), std::string::npos) << err_.str();
}

// --female-effects and --states: the IDs, covariates and true states go beside the histories,
// named after them as an import names its IDs file; a bad effects file writes nothing.
TEST_F(RunCliTest, SimulateWritesFemaleRecordsBesideTheHistories) {
    ASSERT_TRUE(writeFileAtomic(path("eff.txt"), "factor site A=0.5 B=0.5\nyearly injury binary 0.2\n"
                                                 "effect SRV-C injury -1\n").ok());
    ASSERT_EQ(run({"simulate", "--years", "3", "--nc", "4", "--nn", "2", "--seed", "1", "--female-effects",
                   path("eff.txt"), "--states", path("truth.csv"), "--output", path("sim.txt")}),
              kCliOk)
        << err_.str();
    // Four and two females make six. The header is at index 0, so index 6 is the last female, and
    // the covariates file has 1 + 6 = 7 lines. The yearly covariate has its own file, without the
    // site factor, and the true states take a row for each female in each of the 3 years.
    EXPECT_EQ(splitLines(*readFile(path("sim.ids.csv"))).at(6), "6,F6");
    EXPECT_EQ(splitLines(*readFile(path("sim.covariates.csv"))).size(), 7u);
    EXPECT_EQ(splitLines(*readFile(path("sim.covariates-by-year.csv"))).at(0), "id,year,injury");
    EXPECT_EQ(splitLines(*readFile(path("truth.csv"))).size(), 1u + 6 * 3);

    ASSERT_TRUE(writeFileAtomic(path("bad.txt"), "yearly injury binary 2\n").ok());
    EXPECT_EQ(run({"simulate", "--female-effects", path("bad.txt"), "--output", path("b.txt")}), kCliBadInput);
    EXPECT_NE(err_.str().find("bad.txt:1: the chance of 1 must be from 0 to 1"), std::string::npos) << err_.str();
    // Neither the histories nor the IDs file may be left behind when the effects file is refused.
    EXPECT_FALSE(fs::exists(path("b.txt")));
    EXPECT_FALSE(fs::exists(path("b.ids.csv")));
}

TEST_F(RunCliTest, WithoutASeedTheClockSeedIsUsed) {
    // The first run gets 5 as its clock seed, the second as --seed while its clock seed stays 99.
    // Equal files show that both ways feed the same generator and that --seed goes before the
    // clock.
    ASSERT_EQ(run({"simulate", "--nc", "20", "--nn", "0", "--output", path("a.txt")}, 5), kCliOk);
    ASSERT_EQ(run({"simulate", "--nc", "20", "--nn", "0", "--seed", "5", "--output", path("b.txt")}),
              kCliOk);
    EXPECT_EQ(*readFile(path("a.txt")), *readFile(path("b.txt")));
}

TEST_F(RunCliTest, CalfWarningsGoToStandardErrorAndTheFileIsStillWritten) {
    std::string data = (fs::path(KV_TEST_DATA_DIR) / "caphist" / "weighted.txt").string();
    ASSERT_EQ(run({"convert", data, path("out.inp"), "--years", "3", "--weights"}), kCliOk);
    // A warning names the record and does not change the status, so a script must read standard
    // error to notice it.
    EXPECT_EQ(err_.str(), "record 4: CCNC00 2\n");
    auto text = readFile(path("out.inp"));
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("COHORT=6.00:2.00 0.00 0.00 2.50 ;\r\n"), std::string::npos);
    EXPECT_TRUE(text->ends_with("PROC STOP;\r\n"));
}

TEST_F(RunCliTest, BadInputExitsWithTwoAndWritesNothing) {
    ASSERT_TRUE(writeFileAtomic(path("data.txt"), "CC0N00\r\n").ok());
    // 1.5e999 is beyond the range of a double (about 1.8e308), so the weight cannot be held as a
    // finite number.
    ASSERT_TRUE(writeFileAtomic(path("inf.txt"), "CC0N00 1.0\r\nCC0N00 1.5e999\r\n").ok());
    // A file whose histories hold no sighting at all is bad input too.
    ASSERT_TRUE(writeFileAtomic(path("unseen.txt"), "000000\r\n").ok());
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);  // no writer: a reader that waited would hang
    const Args cases[] = {
        {"convert", path("missing.txt"), path("out.inp"), "--years", "3"},
        {"convert", path("pipe"), path("out.inp"), "--years", "3"},
        {"convert", "/dev/zero", path("out.inp"), "--years", "3"},
        {"convert", path("inf.txt"), path("out.inp"), "--years", "3", "--weights"},
        {"convert", path("unseen.txt"), path("out.inp"), "--years", "3"},
        {"convert", path("data.txt"), path("out.inp"), "--years", "abc"},
        {"convert", path("data.txt"), path("out.inp"), "--years", "4.5"},
        {"convert", path("data.txt"), path("out.inp"), "--years", "-2"},
        {"convert", path("data.txt"), path("data.txt"), "--years", "3"},
        {"convert", path("data.txt")},
        {"simulate", "--years", "1e6", "--output", path("out.inp")},
        {"simulate", "--pc", "abc", "--output", path("out.inp")},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(run(args), kCliBadInput) << args[1] << ' ' << args.back();
        EXPECT_TRUE(err_.str().starts_with("kelvandrost-cli: ")) << err_.str();
        // The cases share one output name, and the check after each run shows which of them wrote
        // it.
        EXPECT_FALSE(fs::exists(path("out.inp")));
    }
    // One case gave the data file as its own output; its contents must survive that.
    EXPECT_EQ(*readFile(path("data.txt")), "CC0N00\r\n");
    // The loop's last run has replaced the text in err_, so the missing file is run once more to
    // see that its name is in the message.
    run({"convert", path("missing.txt"), path("out.inp"), "--years", "3"});
    EXPECT_NE(err_.str().find("missing.txt"), std::string::npos);
}

TEST_F(RunCliTest, AnOutputThatCannotBeWrittenExitsWithOne) {
    ASSERT_TRUE(writeFileAtomic(path("data.txt"), "CC0N00\r\n").ok());
    // The folder no does not exist. Arguments and data are fine, so the status is kCliFailed and
    // not kCliBadInput.
    EXPECT_EQ(run({"convert", path("data.txt"), path("no/out.inp"), "--years", "3"}), kCliFailed);
    EXPECT_NE(err_.str().find("out.inp"), std::string::npos);
    EXPECT_EQ(run({"simulate", "--output", path("no/sim.txt")}), kCliFailed);
    EXPECT_NE(err_.str().find("sim.txt"), std::string::npos);
}

TEST_F(RunCliTest, HelpGoesToStandardOutput) {
    EXPECT_EQ(run({"--help"}), kCliOk);
    EXPECT_TRUE(out_.str().starts_with("usage: kelvandrost-cli"));
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(run({"simulate", "--bogus"}), kCliBadInput);
    EXPECT_EQ(out_.str(), "");
}

// The tool's own help gives every command's usage as the command's --help does (line breaks
// aside), and in lines a terminal of 80 columns shows whole.
TEST_F(RunCliTest, TheToolsHelpGivesEveryCommandsFullUsage) {
    // Joins the words with single spaces, so two texts that differ just in line breaks and indents
    // compare equal.
    const auto words = [](const std::string& text) {
        std::istringstream in(text);
        std::string out, w;
        while (in >> w) out += (out.empty() ? "" : " ") + w;
        return out;
    };
    ASSERT_EQ(run({"--help"}), kCliOk);
    const std::string general = out_.str();
    std::istringstream lines(general);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    for (const char* command : {"simulate", "convert", "build", "fit", "model-set", "collect", "table", "average"}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(run({command, "--help"}), kCliOk);
        const std::string help = out_.str();
        // The cut below starts at 7, the length of "usage: ", and its length is the place of the
        // first empty line less those 7 characters; this check makes sure that the prefix is there
        // to be skipped.
        ASSERT_TRUE(help.starts_with("usage: ")) << help;
        // The usage runs to the first empty line.
        const std::string usage = words(help.substr(7, help.find("\n\n") - 7));
        EXPECT_NE(words(general).find(usage), std::string::npos) << usage;
    }
}

TEST_F(RunCliTest, VersionGoesToStandardOutput) {
    EXPECT_EQ(run({"--version"}), kCliOk);
    // The expected text is built from kVersion, so a new version number needs no change here.
    EXPECT_EQ(out_.str(), std::string("kelvandrost-cli ") + kVersion + "\n");
    EXPECT_EQ(err_.str(), "");
}

}  // namespace
}  // namespace kv
