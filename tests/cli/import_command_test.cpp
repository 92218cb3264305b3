/*
 * Runs the import command through runCli in a temporary folder and checks its exit status, its two
 * output streams and the files it leaves. A test writes a small sightings table, runs the command
 * and reads the results back from disk. In the histories a year takes two characters, one for each
 * of its two occasions: C for seen with a calf, N for seen without one, 0 for not seen.
 */
#include "cli/run_cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/textfile.h"
#include "summary/input_writer.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class ImportCommand : public test::TempFolderTest {
protected:
    // Both streams are emptied first, so a test that runs the command twice sees just the last
    // run's text; text needed later has to be copied out before the next call.
    int run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return runCli(args, out_, err_, 1);
    }
    fs::path write(const char* name, std::string_view text) {
        const fs::path p = dir_ / name;
        EXPECT_TRUE(writeFileAtomic(p, text).ok());
        return p;
    }
    std::ostringstream out_;
    std::ostringstream err_;
};

constexpr std::string_view kSightings =
    "Animal;Sighting date;With calf;Sex;Place\n"
    "F1;03/01/2019;oui;F;bay\n"
    "F1;20/02/2019;non;F;bay\n"
    "F2;14/02/2019;non;F;bay\n"
    "M7;14/02/2019;non;M;bay\n"
    "F2;05/01/2020;oui;F;bay\n"
    "F3;05/06/2020;non;F;bay\n";

TEST_F(ImportCommand, WritesTheHistoriesTheirIdsAndTheReportThatTheConversionReads) {
    const fs::path sightings = write("sightings.csv", kSightings);
    const fs::path out = dir_ / "histories.txt";
    // Column names are matched without regard to case (animal finds Animal), and a number picks a
    // column by its place, so 3 is With calf.
    ASSERT_EQ(run({"import", sightings.string(), "--id", "animal", "--date", "Sighting date", "--date-order", "dmy",
                   "--calf", "3", "--calf-yes", "oui", "--calf-no", "non", "--sex", "Sex", "--female", "F",
                   "--occasions", "01-01..02-14,02-15..03-31", "--output", out.string()}),
              0)
        << err_.str();
    // F1 was seen on 3 January 2019 with a calf and on 20 February without, which gives CN, then
    // 00 for 2020. F2's 14 February is the last day of the first window and still counts in it:
    // N0, then C0 for 5 January 2020. M7 and F3 get no line.
    EXPECT_EQ(*readFile(out), "CN00 \r\nN0C0 \r\n");
    EXPECT_EQ(*readFile(dir_ / "histories.ids.csv"), "line,id\r\n1,F1\r\n2,F2\r\n");
    auto report = readFile(dir_ / "histories.report.txt");
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(out_.str(), *report);
    EXPECT_NE(report->find("  not female: 1 (line 5)"), std::string::npos) << *report;
    EXPECT_NE(report->find("  outside both occasion windows: 1 (line 7)"), std::string::npos) << *report;

    // Two years match the four characters of each history; the conversion must read the import's
    // output as it stands.
    ConversionSettings settings;
    settings.years = 2;
    EXPECT_TRUE(convertFile(out, settings).ok());
}

TEST_F(ImportCommand, StrictModeFailsNamingTheFileAndLineAndWritesNothing) {
    const fs::path sightings = write("s.csv", "id,date,calf\nA,2019-01-01,yes\nB,2019-01-01,?\n");
    const fs::path out = dir_ / "h.txt";
    const std::vector<std::string> args = {"import", sightings.string(), "--id", "id", "--date", "date",
                                           "--calf", "calf", "--output", out.string()};
    std::vector<std::string> strict = args;
    strict.push_back("--strict");
    EXPECT_EQ(run(strict), 2);
    EXPECT_NE(err_.str().find(sightings.string() + ":3: unknown calf code \"?\""), std::string::npos) << err_.str();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir_ / "h.report.txt"));

    // Without --strict the row with the unknown code is dropped and A's is kept; B has no other
    // row, so the file has one line.
    EXPECT_EQ(run(args), 0) << err_.str();
    EXPECT_EQ(*readFile(out), "C0 \r\n");
}

TEST_F(ImportCommand, BadArgumentsAndColumnsAreRefusedWithAMessage) {
    const fs::path sightings = write("s.csv", "id,date,calf\nA,2019-01-01,yes\n");
    const std::string s = sightings.string();
    const std::string out = (dir_ / "h.txt").string();
    const std::string pipe = (dir_ / "pipe").string();
    // Nothing writes to this pipe, so opening it for reading in the usual blocking way would hang
    // the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"import", s, "--date", "date", "--calf", "calf", "--output", out}, "--id is required"},
        {{"import", s, "--id", "id", "--calf", "calf", "--output", out}, "give --date COL"},
        {{"import", s, "--id", "id", "--date", "date", "--calf", "calf"}, "--output is required"},
        {{"import", s, "--id", "animal", "--date", "date", "--calf", "calf", "--output", out},
         "no column is named \"animal\" (the columns: id, date, calf)"},
        {{"import", s, "--id", "id", "--date", "date", "--calf", "calf", "--occasions", "01-01..03-01,02-01..04-01",
          "--output", out},
         "overlap"},
        {{"import", s, "--id", "id", "--date", "date", "--calf", "calf", "--years", "2020..2019", "--output", out},
         "end before they start"},
        {{"import", s, "--id", "id", "--date", "date", "--calf", "calf", "--female", "F", "--output", out},
         "--female needs --sex"},
        {{"import", s, "--id", "id", "--date", "date", "--calf", "calf", "--calf-no", "Y", "--output", out},
         "\"y\" is both"},
        {{"import", (dir_ / "missing.csv").string(), "--id", "id", "--date", "date", "--calf", "calf", "--output",
          out},
         "missing.csv"},
        {{"import", s, "--id", "id", "--date", "date", "--calf", "calf", "--output", s}, "overwrite the sightings"},
        // A device or a named pipe is refused at once, where it filled the memory or waited.
        {{"import", "/dev/zero", "--id", "id", "--date", "date", "--calf", "calf", "--output", out},
         "/dev/zero: is a device, not a file"},
        {{"import", pipe, "--id", "id", "--date", "date", "--calf", "calf", "--output", out},
         "is a named pipe, not a file"},
    };
    // One refusal rests on a default: --calf-no Y clashes because y already means yes, letter case
    // aside.
    for (const Case& c : cases) {
        EXPECT_NE(run(c.args), 0) << c.message;
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ImportCommand, NoSightingUsedEndsWithStatusTwoAndTheReport) {
    const fs::path sightings = write("s.csv", "id,date,calf\nA,2019-01-01,?\n");
    // Unlike the strict failure, this one still writes the report, here to the name given by
    // --report, while the histories file is not made.
    EXPECT_EQ(run({"import", sightings.string(), "--id", "id", "--date", "date", "--calf", "calf", "--output",
                   (dir_ / "h.txt").string(), "--report", (dir_ / "why.txt").string()}),
              2);
    EXPECT_FALSE(fs::exists(dir_ / "h.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "why.txt"));
    EXPECT_NE(err_.str().find("no sighting was used"), std::string::npos);
}

TEST_F(ImportCommand, MergeIdVariantsJoinsSpellingsAndTheReportSaysSo) {
    const fs::path sightings = write("s.csv", "id,date,calf\nF12,2019-03-01,yes\nf12,2019-09-01,no\nF12,2020-03-01,no\n");
    const fs::path out = dir_ / "h.txt";
    const std::vector<std::string> args = {"import", sightings.string(), "--id", "id", "--date", "date",
                                           "--calf", "calf", "--output", out.string()};
    ASSERT_EQ(run(args), 0) << err_.str();
    EXPECT_EQ(*readFile(out), "C0N0 \r\n0N00 \r\n");  // F12, then f12
    EXPECT_NE(out_.str().find("--merge-id-variants"), std::string::npos) << out_.str();

    std::vector<std::string> merged = args;
    merged.push_back("--merge-id-variants");
    ASSERT_EQ(run(merged), 0) << err_.str();
    // F12 has two rows and f12 one, so F12 is the spelling kept. The joined sightings give CN for
    // 2019 (March with a calf, September without) and N0 for 2020.
    EXPECT_EQ(*readFile(out), "CNN0 \r\n");
    EXPECT_EQ(*readFile(dir_ / "h.ids.csv"), "line,id\r\n1,F12\r\n");
    EXPECT_NE(out_.str().find("merged: 1 group, each into its most used spelling:\n  \"F12\" <- \"f12\"\n"),
              std::string::npos)
        << out_.str();
}

TEST_F(ImportCommand, HelpListsTheOptionsAndTheGeneralHelpTheCommand) {
    EXPECT_EQ(run({"import", "--help"}), 0);
    for (const char* option : {"--id COL", "--date COL", "--calf COL", "--calf-yes V,...", "--calf-no V,...",
                               "--sex COL", "--female V", "--occasions", "--years FIRST..LAST", "--output HISTORIES",
                               "--report FILE", "--strict", "--merge-id-variants", "--date-order iso|dmy|mdy"})
        EXPECT_NE(out_.str().find(option), std::string::npos) << option;
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out_.str().find("kelvandrost-cli import SIGHTINGS.csv"), std::string::npos);
}

}  // namespace
}  // namespace kv
