#include "summary/female_covariates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

using ::testing::HasSubstr;

// Four females of 3 years (the data file's lines 1 to 5; line 4 never seen) and their IDs.
const std::vector<std::string_view> kRecords = {"CC0N00", "00NN0C", "0NCC00", "000000", "CC0N00"};
const char* kIds = "line,id\r\n1,A\r\n2,B\r\n3,C\r\n4,D\r\n5,\"E, the second\"\r\n";

struct JoinCase {
    const char* name;
    std::vector<const char*> files;  // covariate files' texts
    bool fillLast;
    const char* expected;  // a part of the HISTORY text, or of the error
    bool error;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class FemaleCovariateJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(FemaleCovariateJoin, MatchesIdsAndReportsWhatIsMissing) {
    const JoinCase& c = GetParam();
    std::vector<FemaleCovariateFile> files;
    for (std::size_t k = 0; k < c.files.size(); ++k) {
        auto f = parseFemaleCovariates(c.files[k], "cov" + std::to_string(k + 1) + ".csv");
        ASSERT_TRUE(f.ok()) << f.error().message;
        files.push_back(*f);
    }
    auto ids = parseHistoryIds(kIds, "data.ids.csv");
    ASSERT_TRUE(ids.ok()) << ids.error().message;
    FemaleCovariateOptions options;
    options.fillLast = c.fillLast;
    options.standardise = false;
    auto joined = joinFemaleCovariates(kRecords, *ids, "data.txt", files, ConversionSettings{3}, options);
    if (c.error) {
        ASSERT_FALSE(joined.ok());
        EXPECT_THAT(joined.error().message, HasSubstr(c.expected));
        return;
    }
    ASSERT_TRUE(joined.ok()) << joined.error().message;
    EXPECT_THAT(femaleHistoryText(*joined, false), HasSubstr(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FemaleCovariateJoin,
    ::testing::Values(
        // A and E have one history and one value: one line of 2 (lines by year of first sighting,
        // then history: 0N before CC); a by-year value "." before the
        // first sighting; a fixed file and a long one side by side.
        JoinCase{"FixedAndByYear",
                 {"id,injury\nA,1\nB,0\nC,0\n\"E, the second\",1\nD,0\n",
                  "id,year,age\nA,2001,3\nA,2002,4\nA,2003,5\nB,2002,7\nB,2003,8\nC,2001,1\nC,2002,2\nC,2003,3\n"
                  "\"E, the second\",2001,3\n\"E, the second\",2002,4\n\"E, the second\",2003,5\n"},
                 false,
                 "individual covariates injury age;\r\nHISTORY=1: 0N CC 00 / injury 0 / age 1 2 3;\r\n"
                 "HISTORY=2: CC 0N 00 / injury 1 / age 3 4 5;\r\nHISTORY=1: 00 NN 0C / injury 0 / age . 7 8;\r\n",
                 false},
        JoinCase{"MissingAfterTheFirstSighting", {"id,year,age\nA,2001,3\nA,2003,5\nB,2002,7\nB,2003,8\nC,2001,1\n"
                                                  "C,2002,2\nC,2003,3\n\"E, the second\",2001,3\n"
                                                  "\"E, the second\",2002,4\n\"E, the second\",2003,5\n"},
                 false, "ID 'A': age is not known in 2002; give it, or --fill last", true},
        JoinCase{"FilledWithTheLastValue", {"id,year,age\nA,2001,3\nA,2003,5\nB,2002,7\nC,2001,1\nC,2002,2\nC,2003,3\n"
                                            "\"E, the second\",2001,3\n\"E, the second\",2002,3\n"
                                            "\"E, the second\",2003,5\n"},
                 true, "HISTORY=1: 0N CC 00 / age 1 2 3;\r\nHISTORY=2: CC 0N 00 / age 3 3 5;\r\nHISTORY=1: 00 NN 0C / age . 7 7;",
                 false},
        JoinCase{"TheFirstSightingCannotBeFilled", {"id,year,age\nA,2001,3\nB,2003,7\nC,2001,1\n\"E, the second\",2001,3\n"},
                 true, "ID 'B': age is not known in 2002 (her first sighting); --fill last cannot fill", true},
        JoinCase{"HistoriesWithoutCovariates", {"id,injury\nA,1\nB,0\n"}, false,
                 "2 histories have no covariates (no row in the covariate files for their ID): C, E, the second",
                 true},
        JoinCase{"ASingleValue", {"id,injury\nA,1\nB,1\nC,1\n\"E, the second\",1\n"}, false,
                 "'injury' has the single value 1 for every female", true},
        // A column with a value that is not a number is a category, written as it is (by year too).
        JoinCase{"Categories",
                 {"id,site\nA,north\nB,south\nC,north\n\"E, the second\",north\n",
                  "id,year,ice\nA,2001,low\nA,2002,NA\nA,2003,low\nB,2002,2\nB,2003,low\nC,2001,2\nC,2002,2\nC,2003,2\n"
                  "\"E, the second\",2001,low\n\"E, the second\",2002,low\n\"E, the second\",2003,low\n"},
                 true,
                 "individual covariates site ice;\r\nHISTORY=1: 0N CC 00 / site north / ice 2 2 2;\r\n"
                 "HISTORY=2: CC 0N 00 / site north / ice low low low;\r\n",
                 false},
        JoinCase{"ASingleCategory", {"id,site\nA,x\nB,x\nC,x\n\"E, the second\",x\n"}, false,
                 "'site' has the single value x for every female", true},
        JoinCase{"ANameInTwoFiles", {"id,injury\nA,1\n", "id,year,injury\nA,2001,1\n"}, false,
                 "the covariate 'injury' is in cov1.csv and in cov2.csv", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FemaleCovariateJoin, ReportsUnusedIdsAndFilledValues) {
    auto fixed = parseFemaleCovariates("id,injury\nA,1\nB,0\nC,0\n\"E, the second\",1\nZ,1\nY,0\n", "fixed.csv");
    auto ids = parseHistoryIds(kIds, "data.ids.csv");
    ASSERT_TRUE(fixed.ok() && ids.ok());
    auto joined = joinFemaleCovariates(kRecords, *ids, "data.txt", {*fixed}, ConversionSettings{3}, {});
    ASSERT_TRUE(joined.ok()) << joined.error().message;
    EXPECT_THAT(joined->notes, ::testing::Contains(HasSubstr("2 IDs of the covariate files match no female seen in data.txt")));
    // Standardised over the four females: values 1 1 0 0, mean 0.5, SD 1/sqrt(3).
    ASSERT_EQ(joined->scales.size(), 1u);
    EXPECT_DOUBLE_EQ(joined->scales[0].mean, 0.5);
    EXPECT_NEAR(joined->scales[0].sd, 0.5773502691896258, 1e-15);
    // Each record's line: A and E (one history, one value) share theirs; D, never seen, has none.
    ASSERT_EQ(joined->lineOfRecord.size(), kRecords.size());
    EXPECT_EQ(joined->lineOfRecord[3], -1);
    EXPECT_EQ(joined->lineOfRecord[0], joined->lineOfRecord[4]);
    EXPECT_EQ(joined->lines[static_cast<size_t>(joined->lineOfRecord[0])].count, 2);
    // Injury 1 (A) stands above the mean, 0 (B, C) below; B and C have lines of their own.
    auto valueOf = [&](size_t r) {
        const FemaleHistoryLine& line = joined->lines[static_cast<size_t>(joined->lineOfRecord[r])];
        return line.values[2];  // the last year: every female is seen by then
    };
    EXPECT_GT(valueOf(0), 0);
    EXPECT_LT(valueOf(1), 0);
    EXPECT_LT(valueOf(2), 0);
    EXPECT_NE(joined->lineOfRecord[1], joined->lineOfRecord[2]);
}

// A category is never standardised, and keeps only the levels its females use, in byte order.
TEST(FemaleCovariateJoin, CategoriesKeepTheLevelsUsed) {
    auto fixed = parseFemaleCovariates("id,site,injury\nA,south,1\nB,North,0\nC,south,0\n\"E, the second\",south,1\n"
                                       "D,west,1\n",
                                       "fixed.csv");
    auto ids = parseHistoryIds(kIds, "data.ids.csv");
    ASSERT_TRUE(fixed.ok() && ids.ok());
    EXPECT_EQ(fixed->categorical, (std::vector<bool>{true, false}));
    auto joined = joinFemaleCovariates(kRecords, *ids, "data.txt", {*fixed}, ConversionSettings{3}, {});
    ASSERT_TRUE(joined.ok()) << joined.error().message;
    EXPECT_EQ(joined->levels[0], (std::vector<std::string>{"North", "south"}));  // D (west) is never seen
    EXPECT_FALSE(joined->scales[0].standardised);
    EXPECT_TRUE(joined->scales[1].standardised);
    EXPECT_THAT(femaleHistoryText(*joined, false), HasSubstr("HISTORY=1: 00 NN 0C / site North / injury -0.866"));
}

struct FileError {
    const char* text;
    const char* error;
    long line;
};

TEST(FemaleCovariateFile, ErrorsNameTheLine) {
    const FileError cases[] = {
        {"name,injury\nA,1\n", "the first column must be 'id'", 1},
        {"id\nA\n", "names no covariate", 1},
        {"id,injury,injury\nA,1,1\n", "appears twice", 1},
        {"id,injury\nA,1\nA,0\n", "the ID 'A' appears twice (also on line 2)", 3},
        {"id,year,age\nA,2001,1\nA,2001,2\n", "with year 2001 appears twice", 3},
        {"id,year,age\nA,first,1\n", "the year 'first' is not a whole number", 2},
        {"id,injury\nA,a/b\n", "'a/b' is neither a number nor a category", 2},
        {"id,injury\nA,1,2\n", "2 cells expected as in the header, 3 found", 2},
    };
    for (const FileError& c : cases) {
        auto f = parseFemaleCovariates(c.text, "cov.csv");
        ASSERT_FALSE(f.ok()) << c.text;
        EXPECT_THAT(f.error().message, HasSubstr(c.error)) << c.text;
        EXPECT_EQ(f.error().line, c.line) << c.text;
    }
}

}  // namespace
}  // namespace kv
