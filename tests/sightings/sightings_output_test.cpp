/*
 * Small CSV texts are imported, and the result is turned into the capture histories, the list of
 * IDs and the report, as text or as files in a temporary folder. The histories then go back
 * through the preview and the conversion, so that what is written is shown to be readable there.
 * Line n of the ID list belongs to line n of the histories, so both must keep the same order of
 * animals.
 */
#include "sightings/sightings_output.h"

#include <gtest/gtest.h>

#include <string>

#include "common/textfile.h"
#include "summary/capture_history.h"
#include "summary/summarize.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Columns not named are taken as ID, date and calf in that order, without a guess from the header.
// They are set on a copy, so a test that hands its options to the report as well names them
// itself. A failed import marks the test failed and gives an empty result.
ImportResult importCsv(std::string_view csv, ImportOptions o = {}) {
    if (o.idColumn < 0) o.idColumn = 0;
    if (o.dateColumn < 0) o.dateColumn = 1;
    if (o.calfColumn < 0) o.calfColumn = 2;
    auto r = importSightingsText(decodeTable(std::string(csv), o.format), o, "s.csv");
    EXPECT_TRUE(r.ok()) << r.error().describe();
    return r.ok() ? *r : ImportResult{};
}

// Each test gets its own fixture object, whose dir_ is the folder the files go into.
class SightingsOutput : public test::TempFolderTest {};

TEST_F(SightingsOutput, TheHistoriesAreReadByTheDataFilesOpenCommandAndTheConversion) {
    const ImportResult r = importCsv(
        "id,date,calf\n"
        "B,2019-08-01,yes\n"
        "A,2018-03-01,yes\n"
        "A,2018-09-01,no\n"
        "A,2020-03-01,no\n");
    // The names of the ID list and the report derive from the histories' name, with the extension
    // replaced: h.txt gives h.ids.csv and h.report.txt.
    const ImportFiles files{dir_ / "s.csv", dir_ / "h.txt", idsPathFor(dir_ / "h.txt"), reportPathFor(dir_ / "h.txt")};
    ASSERT_TRUE(writeImportFiles(r, ImportOptions{}, files).ok());
    EXPECT_EQ(files.ids, dir_ / "h.ids.csv");
    EXPECT_EQ(files.report, dir_ / "h.report.txt");

    // A comes first although B has the first row. The study runs from 2018 to 2020, so A has "CN",
    // "00", "N0" and B its calf in the second half of 2019. A blank follows the history even when
    // there is no weight.
    EXPECT_EQ(*readFile(files.histories), "CN00N0 \r\n000C00 \r\n");
    EXPECT_EQ(*readFile(files.ids), "line,id\r\n1,A\r\n2,B\r\n");

    auto preview = previewCaptureFile(files.histories);
    ASSERT_TRUE(preview.ok());
    // Six characters at two per year are three years.
    EXPECT_EQ(preview->yearsText, "3");
    EXPECT_FALSE(preview->checkWeights);

    ConversionSettings settings;
    settings.years = 3;
    auto summary = summarizeFile(files.histories, settings);
    ASSERT_TRUE(summary.ok()) << summary.error().describe();
    // The first index is the year counted from 1. The second is 1 for a female seen with a calf
    // and 3 for one seen without. A counts as with a calf in 2018 although its second occasion is
    // N.
    EXPECT_EQ(summary->ReleaseCounts(1, 1), 1);  // A with a calf in 2018
    EXPECT_EQ(summary->ReleaseCounts(2, 1), 1);  // B in 2019
    EXPECT_EQ(summary->ReleaseCounts(3, 3), 1);  // A without one in 2020
}

// A whole number gets a decimal point too: the weight 2 is written as 2.0.
TEST_F(SightingsOutput, WeightsAreWrittenWithAPointSoThatTheConversionReadsThem) {
    ImportOptions o;
    o.weightColumn = 3;
    const ImportResult r = importCsv(
        "id,date,calf,weight\n"
        "A,2018-03-01,yes,2\n"
        "B,2018-09-01,no,0.5\n",
        o);
    const std::string text = captureHistoryText(r);
    EXPECT_EQ(text, "C0 2.0\r\n0N 0.5\r\n");
    auto preview = previewCaptureLines(splitLines(text));
    EXPECT_TRUE(preview.checkWeights);
    ConversionSettings settings;
    settings.years = 1;
    // The weights are switched on in the settings here; the preview only tells that the lines seem
    // to have them.
    settings.weights = true;
    std::vector<std::string> lines = splitLines(text);
    auto summary = summarizeLines({lines[0], lines[1]}, settings);
    ASSERT_TRUE(summary.ok());
    // Each animal adds its weight instead of 1. Both weights are exact in binary, so comparing for
    // equality works.
    EXPECT_EQ(summary->ReleaseCounts(1, 1), 2.0);
    EXPECT_EQ(summary->ReleaseCounts(1, 3), 0.5);
}

TEST_F(SightingsOutput, IdsThatNeedQuotesAreQuotedInTheIdsFile) {
    const ImportResult r = importCsv(
        "id,date,calf\n"
        "\"Smith, J\",2018-03-01,yes\n"
        "\"\"\"Big\"\" one\",2018-03-01,yes\n");
    // A comma or a quote in an ID calls for quotes around it, and inner quotes are doubled. The
    // order is that of the bytes, where a quote mark comes before letters, so the second row is
    // written first.
    EXPECT_EQ(historyIdsCsv(r), "line,id\r\n1,\"\"\"Big\"\" one\"\r\n2,\"Smith, J\"\r\n");
}

TEST_F(SightingsOutput, TheReportSaysWhatWasLeftOutAndWhatToCheck) {
    ImportOptions o;
    o.idColumn = 0;
    o.dateColumn = 1;
    o.calfColumn = 2;
    o.sexColumn = 3;
    auto w = parseOccasionWindows("12-01..01-15,01-16..02-28");
    ASSERT_TRUE(w.ok());
    o.windows = *w;
    const ImportResult r = importCsv(
        "id,date,calf,sex\n"
        "A,2018-12-03,yes,F\n"
        "a,2019-12-03,yes,F\n"
        "A,2019-12-03,yes,F\n"
        "M,2019-12-03,no,M\n"
        "A,2019-07-03,no,F\n"
        "A,2019-12-04,no,F\n",
        o);
    // Bare file names will do, as the report is made as text here and nothing is written.
    const std::string report = importReportText(r, o, ImportFiles{"s.csv", "h.txt", "h.ids.csv", "h.report.txt"});
    // Each piece is searched for on its own, so their order in the report is not tested.
    for (const char* expected : {
             "  sightings: s.csv (UTF-8, comma-separated)\n",
             "  occasions: 12-01..01-15,01-16..02-28 (the season crosses the year end and counts in the year it ends)\n",
             "  study years: 2019..2020 (2 years, from the data)\n",
             "Rows read: 6 below the header\n",
             "Used: 4 (1 joined another sighting of the same animal on the same occasion)\n",
             "Left out: 2\n",
             "  not female: 1 (line 5); values: \"M\"\n",
             "  outside both occasion windows: 1 (line 6); values: \"2019-07-03\"\n",
             "  \"A\" \"a\"\n",
             "  A 2020 occasion 1: calf on line 4, no calf on line 7\n",
             "  A: 2019 and 2020\n",
             "Histories: 2 females\n",
             "  year  females  with calf  occasion 1  occasion 2\n",
             "  2019        1          1           1           0\n",
             "  2020        2          2           2           0\n",
             "Their IDs, line by line: h.ids.csv\n",
         }) {
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\nin\n" << report;
    }
}

// The report says which windows were used, warns of an occasion that catches nothing, lists the
// spellings merged, and says how to keep the rows of an unknown calf code.
TEST_F(SightingsOutput, TheReportWarnsOfAnEmptyOccasionAndSaysHowToKeepUnknownCalfCodes) {
    ImportOptions o;
    o.idColumn = 0;
    o.dateColumn = 1;
    o.calfColumn = 2;
    o.mergeIdVariants = true;
    // All the rows used fall in the second half of the year, so occasion 1 has 0 of 2: one female
    // in each of two years. The months count sightings instead, giving two in July and one in
    // August.
    const ImportResult r = importCsv(
        "id,date,calf\n"
        "A,2019-07-03,no\n"
        "a,2019-08-03,yes\n"
        "B,2019-07-04,?\n"
        "B,2019-08-04,\n"
        "A,2020-07-02,no\n",
        o);
    const std::string report = importReportText(r, o, ImportFiles{"s.csv", "h.txt", "h.ids.csv", "h.report.txt"});
    for (const char* expected : {
             "  occasions: 01-01..06-30,07-01..12-31 (the default: the two halves of the calendar year)\n",
             "\nWarnings:\n  Occasion 1 (01-01..06-30, a default window) catches almost nothing (fewer than 5%) of "
             "the females seen in every year: 0 of 2 over the years.",
             "(the sightings used, by month: Jul 2, Aug 1).\n",
             "  unknown calf code: 2 (lines 4, 5); values: \"?\" \"\"\n"
             "    to keep such rows as seen without a calf, add their values to the no-calf values: --calf-no "
             "no,n,0,false,?, (the window's \"no:\" box); --calf-yes counts them as with a calf\n",
             "IDs that differ only in case or blanks, merged: 1 group, each into its most used spelling:\n"
             "  \"A\" <- \"a\"\n",
             "  2019        1          1           0           1\n",
         }) {
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\nin\n" << report;
    }
}

TEST_F(SightingsOutput, NothingOverwritesTheSightingsAndAnImportWithoutAnimalsWritesOnlyTheReport) {
    const fs::path sightings = dir_ / "s.csv";
    ASSERT_TRUE(writeFileAtomic(sightings, "id,date,calf\nA,2018-03-01,yes\n").ok());
    const ImportResult r = importCsv("id,date,calf\nA,2018-03-01,yes\n");
    // The histories would go to the sightings' own path. The paths are checked before anything is
    // written, so even the report, whose path is free, must not appear.
    Status s = writeImportFiles(r, {}, ImportFiles{sightings, sightings, dir_ / "i.csv", dir_ / "r.txt"});
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("overwrite the sightings"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "r.txt"));
    // Two outputs on one path are refused too, since one would replace the other.
    s = writeImportFiles(r, {}, ImportFiles{sightings, dir_ / "h.txt", dir_ / "h.txt", dir_ / "r.txt"});
    EXPECT_FALSE(s.ok());

    // The only row has an unknown calf code, so the import succeeds without an animal. Writing
    // then succeeds as well, but leaves just the report, which tells why there are no histories.
    const ImportResult none = importCsv("id,date,calf\nA,2018-03-01,perhaps\n");
    ASSERT_TRUE(writeImportFiles(none, {}, ImportFiles{sightings, dir_ / "h.txt", dir_ / "h.ids.csv", dir_ / "r.txt"}).ok());
    EXPECT_FALSE(fs::exists(dir_ / "h.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "h.ids.csv"));
    auto report = readFile(dir_ / "r.txt");
    ASSERT_TRUE(report.ok());
    EXPECT_NE(report->find("No sighting was used"), std::string::npos);
}

}  // namespace
}  // namespace kv
