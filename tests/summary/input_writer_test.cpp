/*
 * Checks the text that is written for the Engine from capture records. Records pass through
 * summarizeLines into a CaptureSummary, and writeEngineInput turns that summary and the settings
 * into lines; convertFile and convertText go from records to text in one call and refuse data that
 * cannot be used. Worked records and a stored expected file fix the layout for both data types,
 * and further cases cover one, five and zero years, weights and the choice of the output file.
 * Cases that write to disk work in a temporary folder.
 */
#include "summary/input_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/textfile.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
constexpr auto Standard = CaptureDataType::Standard;
constexpr auto NoKnown = CaptureDataType::NoKnownNonBreeders;

const std::vector<std::string_view> kExampleRecords = {"CC0N00", "CN00C0", "0NCC00", "000000",
                                                       "NN00NN"};

std::string inputFor(const std::vector<std::string_view>& records, int years,
                     CaptureDataType type, bool weights = false) {
    // The cast is needed because braces do not let a non-constant int narrow to the double year
    // count.
    ConversionSettings settings{static_cast<double>(years), type, weights};
    auto summary = summarizeLines(records, settings);
    EXPECT_TRUE(summary.ok());
    return writeEngineInput(*summary, settings);
}

// The worked example's five records converted as standard data, as the converter writes the file.
const fs::path kExampleFile = fs::path(KV_TEST_DATA_DIR) / "caphist" / "example5.inp";
// Loaded at static initialization, before any test runs, so kExampleFile has to stay defined above
// it and the data file has to be readable.
const std::vector<std::string> kExampleStandard = *readLines(kExampleFile);

// The text as lines; also checks that every line ends in CR LF except the last one.
std::vector<std::string> linesOf(const std::string& text) {
    // The text itself stops at "PROC STOP;" with no line end; the final CR LF is added only when
    // the file is written.
    EXPECT_FALSE(text.ends_with("\r\n"));
    EXPECT_TRUE(text.ends_with("PROC STOP;"));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // The test for i > 0 keeps text[i - 1] inside the text when its very first character
            // is a LF.
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    return splitLines(text);
}

TEST(WriteEngineInput, WorkedExampleStandardData) {
    EXPECT_EQ(linesOf(inputFor(kExampleRecords, 3, Standard)), kExampleStandard);
}

TEST(WriteEngineInput, WorkedExampleNoKnownNonBreedersData) {
    std::vector<std::string> expected = kExampleStandard;
    // Without known non-breeders the "0N" of record 1 in year 2 moves from the second release line
    // of that year to the third. A line of year 2 has 2 (3 - 2) = 2 counts, both 0 here because
    // record 1 is not seen in year 3.
    expected[7] = "COHORT=0:0 0 ;";  // line 8
    expected[8] = "COHORT=1:0 0 ;";  // line 9
    // Standard data have two within-year lines for each of the 3 years; these six give way to one
    // line a year. The last code listed has no count of its own, being what remains of the cohort:
    // in year 1, 4 - (1 + 1 + 1) leaves 1 for "0N".
    expected.erase(expected.begin() + 10, expected.begin() + 16);  // lines 11 to 16
    expected.insert(expected.begin() + 10,
                    {"COHORT=4:1 1 0 0 0 1 0 /* CC CN NC C0 0C NN N0 0N */;",
                     "COHORT=2:1 0 0 0 0 0 0 /* CC CN NC C0 0C NN N0 0N */;",
                     "COHORT=2:0 0 0 1 0 1 0 /* CC CN NC C0 0C NN N0 0N */;"});
    // ALPHA takes one index a year, 4 to 6, so the shared P lists get 7 and the DLT lists 8 and 9.
    // The design matrix size equals the highest index, 9.
    const std::vector<std::string> pim = {
        "PSI-CC; 0 0;", "SRV-C; 1 1;",  "PSI-NC; 2 2;",   "SRV-N; 3 3;",
        "ALPHA; 4 5 6;", "P1-C; 7 7 7;", "P2-C; 7 7 7;",   "P1-N; 7 7 7;",
        "P2-N; 7 7 7;",  "DLT1-C; 8 8 8;", "DLT2-C; 9 9 9;",
        "design matrix rows=9 cols=9 identity;"};
    // Taken only now, because the erase and insert above invalidate earlier iterators. Index 16 is
    // 2 heading lines + 8 release lines + 3 within-year lines + the empty line + "PROC ESTIMATE" +
    // "PIM;".
    auto pimStart = expected.begin() + 16;  // after "PIM;"
    // Stops the test before the copy overwrites the wrong lines, should the layout of the stored
    // file change.
    ASSERT_EQ(*(pimStart - 1), "PIM;");
    std::copy(pim.begin(), pim.end(), pimStart);
    EXPECT_EQ(linesOf(inputFor(kExampleRecords, 3, NoKnown)), expected);
}

// With one year there is no later year to be seen again in, so no release lines are written and
// the within-year lines start at index 2.
TEST(WriteEngineInput, OneYearHasNoRecaptureBlockAndEmptyParameterLists) {
    for (CaptureDataType type : {Standard, NoKnown}) {
        auto lines = linesOf(inputFor({"CN", "0N"}, 1, type));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "proc model addcell strata=2 nyrs=1 npar=6;");
        const bool standard = type == Standard;
        // In standard data "CN" and "0N" belong to different lines, so this cohort is 1. Otherwise
        // one line holds both: the cohort is 2, and the uncounted "0N" is the remainder 2 - 1 = 1.
        EXPECT_EQ(lines[2], standard ? "COHORT=1:0 1 0 0 /* CC CN NC C0 0C */;"
                                     : "COHORT=2:0 1 0 0 0 0 0 /* CC CN NC C0 0C NN N0 0N */;");
        // The PSI and SRV lists are empty, yet the first index used is still 4. PI has one entry
        // fewer than there are years, so it is empty too, while ALPHA has one for each year and
        // pushes the later lists up by one.
        const std::vector<std::string> expected = {
            "",
            "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1;",
            "PIM;",
            "PSI-CC;;",
            "SRV-C;;",
            "PSI-NC;;",
            "SRV-N;;",
            standard ? "PI;;" : "ALPHA; 4;",
            standard ? "P1-C; 4;" : "P1-C; 5;",
            standard ? "P2-C; 4;" : "P2-C; 5;",
            standard ? "P1-N; 4;" : "P1-N; 5;",
            standard ? "P2-N; 4;" : "P2-N; 5;",
            standard ? "DLT1-C; 5;" : "DLT1-C; 6;",
            standard ? "DLT2-C; 6;" : "DLT2-C; 7;",
            standard ? "design matrix rows=6 cols=6 identity;" : "design matrix rows=7 cols=7 identity;",
        };
        // Picked from the end, because the number of within-year lines before this block differs
        // between the types. The last two lines of the text are left out.
        std::vector<std::string> got(lines.end() - 17, lines.end() - 2);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(lines.size(), standard ? 21u : 20u);  // two within-year lines, or one
    }
}

TEST(WriteEngineInput, FiveYearsInBothDataTypes) {
    // The fields are CN, 0N, 00, CC and 0N, so the animal is seen in every year but the third.
    auto standard = linesOf(inputFor({"CN0N00CC0N"}, 5, Standard));
    auto noKnown = linesOf(inputFor({"CN0N00CC0N"}, 5, NoKnown));
    for (const auto* lines : {&standard, &noKnown}) {
        // npar is the year count plus 5 in both types: 10 here, and 6 in the one-year case.
        EXPECT_EQ((*lines)[1], "proc model addcell strata=2 nyrs=5 npar=10;");
        // Release lines of year i hold 2 (5 - i) counts.
        EXPECT_EQ((*lines)[2], "COHORT=1:0 1 0 0 0 0 0 0 ;");
        // Four release years, each of three lines and an empty one, fill the indices 2 to 17.
        EXPECT_EQ((*lines)[17], "");  // the empty line after the last release year
        // The prefix ends after four counts so that it fits both types: the standard line goes on
        // with the list of codes, the other one with more counts.
        EXPECT_TRUE((*lines)[18].starts_with("COHORT=1:0 1 0 0 "));
    }
    // Gives the first line with that start, or an empty text, which then fails the comparison. The
    // semicolon in "PI;" matters, since "PI" alone would stop at "PIM;".
    auto find = [](const std::vector<std::string>& lines, std::string_view start) {
        for (const auto& l : lines)
            if (l.starts_with(start)) return l;
        return std::string();
    };
    EXPECT_EQ(find(standard, "PI;"), "PI; 4 5 6 7;");
    EXPECT_EQ(find(standard, "P2-N;"), "P2-N; 8 8 8 8 8;");
    EXPECT_EQ(find(standard, "DLT1-C;"), "DLT1-C; 9 9 9 9 9;");
    EXPECT_EQ(find(standard, "DLT2-C;"), "DLT2-C; 10 10 10 10 10;");
    EXPECT_EQ(find(standard, "design"), "design matrix rows=10 cols=10 identity;");
    EXPECT_EQ(find(noKnown, "ALPHA;"), "ALPHA; 4 5 6 7 8;");
    EXPECT_EQ(find(noKnown, "P1-C;"), "P1-C; 9 9 9 9 9;");
    EXPECT_EQ(find(noKnown, "DLT2-C;"), "DLT2-C; 11 11 11 11 11;");
    EXPECT_EQ(find(noKnown, "design"), "design matrix rows=11 cols=11 identity;");
    // In order: heading, release lines, within-year lines, the empty line, "PROC ESTIMATE" and
    // "PIM;", the 11 lists and 3 closing lines. That makes 45 lines, or 40 with one within-year
    // line a year.
    EXPECT_EQ(standard.size(), 2 + 4 * 4 + 2 * 5 + 1 + 2 + 11 + 3u);
    EXPECT_EQ(noKnown.size(), 2 + 4 * 4 + 5 + 1 + 2 + 11 + 3u);
}

TEST(WriteEngineInput, WeightsBoxWritesTwoDecimals) {
    // The "." in the first record is what switches the reading of weights on.
    auto weighted = linesOf(inputFor({"CN00N0 2.5", "CC0000 1.5", "CCNC00 2"}, 3, Standard, true));
    // The cohort is 2.5 + 1.5 + 2 = 6. The counts come in pairs for each later year, calf first:
    // 2.00 is the calf of record 3 in year 2, and 2.50 is the "N0" of record 1 in year 3.
    EXPECT_EQ(weighted[2], "COHORT=6.00:2.00 0.00 0.00 2.50 ;");
    EXPECT_EQ(weighted[10], "COHORT=6.00:3.50 2.50 0.00 0.00 /* CC CN NC C0 0C */;");
    // Checked with no weights read (no "." on the first line): still two decimals.
    auto unweighted = linesOf(inputFor({"CN00N0", "CC0000"}, 3, Standard, true));
    EXPECT_EQ(unweighted[2], "COHORT=2.00:0.00 0.00 0.00 1.00 ;");
    // Unchecked: whole numbers, rounded.
    ConversionSettings off{3, Standard, false};
    auto summary = summarizeLines({"CN00N0 2.5", "CC0000 1.5"}, ConversionSettings{3, Standard, true});
    // The settings given to the writer decide the number format, not those the summary was made
    // with. The total 2.5 + 1.5 is written as 4, and the single 2.5 goes up to 3.
    EXPECT_EQ(splitLines(writeEngineInput(*summary, off))[2], "COHORT=4:0 0 0 3 ;");
}

// The writer accepts zero years and goes from the heading straight to the empty line before "PROC
// ESTIMATE"; refusing such data is left to convertFile and convertText.
TEST(WriteEngineInput, YearCountZeroStillGivesAWholeText) {
    auto lines = linesOf(inputFor({"CC"}, 0, Standard));
    EXPECT_EQ(lines[1], "proc model addcell strata=2 nyrs=0 npar=5;");
    EXPECT_EQ(lines[2], "");
}

class ConvertFileTest : public kv::test::TempFolderTest {
protected:
};

TEST_F(ConvertFileTest, ConvertsTheFileAndWritesItWithAFinalLineEnd) {
    ConversionSettings settings{3, Standard, false};
    auto text = convertFile(fs::path(KV_TEST_DATA_DIR) / "caphist" / "example5.txt", settings);
    ASSERT_TRUE(text.ok()) << text.error().describe();
    EXPECT_EQ(splitLines(*text), kExampleStandard);

    fs::path out = dir_ / "modelinp.001";
    ASSERT_TRUE(writeEngineInputFile(out, *text).ok());
    auto bytes = readFile(out);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, *text + "\r\n");
    EXPECT_EQ(engineInputFileBytes("A"), "A\r\n");
}

TEST_F(ConvertFileTest, AFailedConversionGivesTheError) {
    auto text = convertFile(dir_ / "missing.txt", ConversionSettings{3, Standard, false});
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().describe().find("missing.txt"), std::string::npos);
}

TEST_F(ConvertFileTest, AnUnwritableTargetLeavesTheOldFile) {
    fs::path out = dir_ / "modelinp.001";
    ASSERT_TRUE(writeFileAtomic(out, "old\r\n").ok());
    // The folder does not exist, and the write has to report that rather than create it.
    EXPECT_FALSE(writeEngineInputFile(dir_ / "no-such-folder" / "modelinp.001", "new").ok());
    EXPECT_EQ(*readFile(out), "old\r\n");
}

TEST(ConvertText, ConvertsDataHeldInMemory) {
    ConversionSettings settings{3, Standard, false};
    // Bare LF, CR LF and a last record without a line end must all read alike.
    auto text = convertText("CC0N00\nCN00C0\r\n0NCC00\n000000\nNN00NN", settings);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(splitLines(*text), kExampleStandard);
    EXPECT_FALSE(convertText("", settings).ok());
    EXPECT_FALSE(convertText("CC", ConversionSettings{2.5, Standard, false}).ok());
}

// Weights that cannot be written as counts are refused naming the record; nothing is written.
TEST_F(ConvertFileTest, UnusableWeightsAreRefusedNamingTheRecord) {
    struct Case { const char* weight; const char* fault; };
    // "1.5e999" is beyond the range of a double and so not finite, while "1e300" is finite but
    // above the limit.
    const Case cases[] = {
        {"1.5e999", "is not a finite number"},
        {"-2.5", "is negative"},
        {"1e300", "is larger than the largest weight, 1000000000"},
        {"2000000000.0", "is larger than the largest weight, 1000000000"},
    };
    for (const auto& c : cases) {
        fs::path data = dir_ / "data.txt";
        ASSERT_TRUE(writeFileAtomic(data, std::string("CN00N0 1.0\r\nCC0000 ") + c.weight + "\r\n").ok());
        auto text = convertFile(data, ConversionSettings{3, Standard, true});
        ASSERT_FALSE(text.ok()) << c.weight;
        EXPECT_EQ(text.error().describe(), data.string() + ":2: the weight \"" + c.weight + "\" of record 2 " + c.fault);
        // Data held in memory have no file name, so only the line number is compared.
        auto inMemory = convertText(std::string("CN00N0 1.0\nCC0000 ") + c.weight, ConversionSettings{3, Standard, true});
        ASSERT_FALSE(inMemory.ok());
        EXPECT_EQ(inMemory.error().line, 2);
    }
    // Weights are only read with the option on: the same file converts without it.
    EXPECT_TRUE(convertFile(dir_ / "data.txt", ConversionSettings{3, Standard, false}).ok());
}

TEST_F(ConvertFileTest, WeightTotalsBeyondExactHundredthsAreRefused) {
    std::string data;
    // Each weight is below the limit of 1000000000, so only the total can fail. It is
    // 99999999999000, or 9999999999900000 hundredths, which is more than 2^53 = 9007199254740992,
    // up to which a double holds every whole number.
    for (int i = 0; i < 100000; ++i) data += "CC0000 999999999.99\n";
    auto text = convertText(data, ConversionSettings{3, Standard, true});
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().message.find("the weights of year 1 add up to"), std::string::npos)
        << text.error().message;
}

TEST_F(ConvertFileTest, DataWithoutReleasesAreRefused) {
    struct Case { const char* data; double years; bool weights; const char* message; };
    // The second case has sightings, but "0.0" switches weights on and both weights are 0, so the
    // message speaks of weights. The third has a sighting but no year to count it in.
    const Case cases[] = {
        {"000000\r\n0000\r\n", 3, false,
         "no animal is released in years 1 to 3 (no record has a sighting): there is nothing to fit"},
        {"CC0000 0.0\r\nNN 0\r\n", 3, true,
         "no animal is released in years 1 to 3 (no record has a sighting with a weight above 0): "
         "there is nothing to fit"},
        {"CC0000\r\n", 0, false, "with 0 years no animal is released: there is nothing to fit"},
    };
    for (const auto& c : cases) {
        fs::path data = dir_ / "none.txt";
        ASSERT_TRUE(writeFileAtomic(data, c.data).ok());
        auto text = convertFile(data, ConversionSettings{c.years, Standard, c.weights});
        ASSERT_FALSE(text.ok()) << c.data;
        EXPECT_EQ(text.error().describe(), data.string() + ": " + c.message);
        EXPECT_FALSE(convertText(c.data, ConversionSettings{c.years, Standard, c.weights}).ok());
    }
}

TEST_F(ConvertFileTest, TheTargetMustNotBeTheDataFile) {
    fs::path data = dir_ / "data.txt";
    ASSERT_TRUE(writeFileAtomic(data, "CC0000\r\n").ok());
    fs::create_symlink(data, dir_ / "link.txt");
    fs::create_directories(dir_ / "sub");
    // The three paths reach one file directly, through a symbolic link and through "..", so
    // comparing the path texts would miss the last two.
    const fs::path same[] = {data, dir_ / "link.txt", dir_ / "sub" / ".." / "data.txt"};
    for (const auto& target : same) {
        Status checked = checkConversionTarget(data, target);
        ASSERT_FALSE(checked.ok()) << target;
        EXPECT_EQ(checked.error().describe(),
                  target.string() + ": the output file is the data file; choose another name");
    }
    EXPECT_TRUE(checkConversionTarget(data, dir_ / "modelinp.001").ok());   // not there yet
    // A missing data file passes this check; the conversion itself reports it.
    EXPECT_TRUE(checkConversionTarget(dir_ / "gone.txt", dir_ / "modelinp.001").ok());
}

TEST(ConversionTargetName, SimulatedOrUnnamedGoToModelOne) {
    EXPECT_EQ(conversionTargetName(""), "modelinp.001");
    EXPECT_EQ(conversionTargetName("simdata.txt"), "modelinp.001");
    EXPECT_EQ(conversionTargetName("out.inp"), "out.inp");
    EXPECT_EQ(conversionTargetName("modelinp.007"), "modelinp.007");
    EXPECT_EQ(conversionTargetName("SIMDATA.TXT"), "SIMDATA.TXT");  // comparisons are exact
}

}  // namespace
}  // namespace kv
