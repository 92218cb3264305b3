#include "summary/analysis_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/textfile.h"
#include "summary/input_writer.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Ten females of a 4-year study: calves, known non-breeders, sightings without a calf, one never
// seen, one first seen in the last year.
constexpr const char* kRecords =
    "CC0N00NN\r\nCN00C0N0\r\n0NCC000C\r\nCC0N00NN\r\n00000000\r\nNN00NNCC\r\n"
    "000000NN\r\n00C0NC00\r\n0C0000CN\r\n00N0N0N0\r\n";

class AnalysisDataTest : public test::TempFolderTest {
protected:
    fs::path write(const char* name, const std::string& text) {
        const fs::path p = dir_ / name;
        EXPECT_TRUE(writeFileAtomic(p, text).ok());
        return p;
    }
    static AnalysisDataRequest with(const fs::path& data, bool weights = false) {
        AnalysisDataRequest r;
        r.dataFile = data;
        r.weights = weights;
        return r;
    }
};

// The converted input with the data file swapped in is exactly what convert --individual writes
// from the same file, for both data types and for weighted records: the same skeleton, the same
// HISTORY lines in the same order, the same line ends.
TEST_F(AnalysisDataTest, TheSwappedInputIsTheIndividualConversionOfTheSameFile) {
    struct Case {
        const char* records;
        CaptureDataType type;
        bool weights;
    } cases[] = {
        {kRecords, CaptureDataType::Standard, false},
        {kRecords, CaptureDataType::NoKnownNonBreeders, false},
        {"CN00N0N0 2.5\r\nCC0000CN 1.5\r\n00NN0000 0.25\r\nCN00N0N0 1\r\n", CaptureDataType::Standard, true},
    };
    for (const Case& c : cases) {
        const fs::path data = write("data.txt", c.records);
        const ConversionSettings settings{4, c.type, c.weights};
        auto cohort = convertFile(data, settings);
        auto individual = historyInputOfFile(data, 4, settings);
        ASSERT_TRUE(cohort.ok() && individual.ok());
        auto chosen = analysisData(*cohort, "in.inp", with(data, c.weights));
        ASSERT_TRUE(chosen.ok()) << chosen.error().describe();
        EXPECT_EQ(chosen->likelihood, AnalysisLikelihood::FullHistory);
        EXPECT_EQ(withDataLines(*cohort, *chosen), *individual) << c.records;
        EXPECT_NE(chosen->note.find("stand in place of the cohort lines of in.inp"), std::string::npos) << chosen->note;
    }
}

// A data file that does not give the input's cohort lines is refused, naming the input, the line
// of the first cohort line that differs, and the data file; nothing is swapped.
TEST_F(AnalysisDataTest, ADataFileThatIsNotTheInputsIsRefusedNamingTheFirstDifferingLine) {
    const fs::path data = write("data.txt", kRecords);
    const ConversionSettings standard{4, CaptureDataType::Standard, false};
    const std::string input = *convertFile(data, standard);
    std::string edited = input;  // one count of the fourth cohort line (line 7, after a blank one) changed
    const std::size_t fourth = edited.find("COHORT=", edited.find("COHORT=", edited.find("COHORT=", edited.find("COHORT=") + 1) + 1) + 1);
    edited.replace(edited.find(':', fourth) + 1, 1, "7");
    struct Case {
        const char* what;
        std::string input;
        std::string records;
        long line;
        std::string says;
    } cases[] = {
        {"another study", input, "CC0N00NN\r\nNN00NNCC\r\n", 3, "cohort line 1 differs from the one the data file"},
        {"an edited count", edited, kRecords, 7, "cohort line 4 differs"},
        {"one female fewer", input, std::string(kRecords).substr(10), 3, "the data file gives COHORT="},
        {"a cohort line left out", input.substr(0, input.rfind("COHORT=")) + input.substr(input.find(";\r\n", input.rfind("COHORT=")) + 3),
         kRecords, 0, "the input has 16 cohort lines and the data file"},
    };
    for (const Case& c : cases) {
        const fs::path other = write("other.txt", c.records);
        auto chosen = analysisData(c.input, "in.inp", with(other));
        ASSERT_FALSE(chosen.ok()) << c.what;
        EXPECT_EQ(chosen.error().file, "in.inp") << c.what;
        EXPECT_EQ(chosen.error().line, c.line) << c.what;
        EXPECT_NE(chosen.error().message.find(c.says), std::string::npos) << c.what << ": " << chosen.error().message;
        EXPECT_NE(chosen.error().message.find(other.string()), std::string::npos) << c.what;
    }
}

// Without a data file, with HISTORY lines already, or with the cohort lines kept on request, the
// input's own data lines stay; a data file that cannot be read is its own error.
TEST_F(AnalysisDataTest, TheInputsOwnDataLinesStayWhereTheyShould) {
    const fs::path data = write("data.txt", kRecords);
    const ConversionSettings standard{4, CaptureDataType::Standard, false};
    const std::string cohort = *convertFile(data, standard);
    const std::string histories = *historyInputOfFile(data, 4, standard);

    auto none = analysisData(cohort, "in.inp", {});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->likelihood, AnalysisLikelihood::Cohort);
    EXPECT_TRUE(none->note.empty());
    EXPECT_EQ(withDataLines(cohort, *none), cohort);

    AnalysisDataRequest keep = with(data);
    keep.keepCohort = true;
    auto kept = analysisData(cohort, "in.inp", keep);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->likelihood, AnalysisLikelihood::Cohort);
    EXPECT_EQ(withDataLines(cohort, *kept), cohort);
    EXPECT_EQ(kept->note, "the cohort lines of in.inp are kept, as asked");
    keep.dataFile = write("wrong.txt", "NN00NNCC\r\n");  // still checked
    EXPECT_FALSE(analysisData(cohort, "in.inp", keep).ok());

    for (const AnalysisDataRequest& r : {AnalysisDataRequest{}, with(dir_ / "missing.txt")}) {
        auto own = analysisData(histories, "h.inp", r);
        ASSERT_TRUE(own.ok());
        EXPECT_EQ(own->likelihood, AnalysisLikelihood::FullHistory);
        EXPECT_EQ(withDataLines(histories, *own), histories);
        EXPECT_EQ(own->note.rfind("h.inp holds HISTORY lines: they are kept", 0), 0u) << own->note;
    }

    auto missing = analysisData(cohort, "in.inp", with(dir_ / "missing.txt"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().file, (dir_ / "missing.txt").string());
}

// The HISTORY lines take the line end of the text they go into, and the text around the cohort
// lines (comments, statements) stays as it is.
TEST_F(AnalysisDataTest, TheHistoryLinesTakeTheTextsLineEnds) {
    const fs::path data = write("data.txt", "CC0N\nCN00\n");
    std::string lf = *convertFile(data, {2, CaptureDataType::Standard, false});
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
    lf.insert(lf.find("COHORT"), "/* counted 2026 */\n");
    auto chosen = analysisData(lf, "in.inp", with(data));
    ASSERT_TRUE(chosen.ok()) << chosen.error().describe();
    const std::string swapped = withDataLines(lf, *chosen);
    EXPECT_NE(swapped.find("/* counted 2026 */\nHISTORY=1: CC 0N;\nHISTORY=1: CN 00;\n\nPROC ESTIMATE"),
              std::string::npos)
        << swapped;
    EXPECT_EQ(swapped.find('\r'), std::string::npos);
}

TEST(CohortCountsHaveDecimals, TellsAWeightedConversion) {
    EXPECT_TRUE(cohortCountsHaveDecimals("proc model addcell strata=2 nyrs=2;\nCOHORT=1.50: 0.00 1.50;\nPIM;"));
    EXPECT_FALSE(cohortCountsHaveDecimals("proc model addcell strata=2 nyrs=2;\nCOHORT=1: 0 1; /* 0.5 */\nPIM;"));
    EXPECT_FALSE(cohortCountsHaveDecimals("proc model addcell strata=2 nyrs=2;\nHISTORY=1.5: CC 00;\nPIM;"));
}

}  // namespace
}  // namespace kv
