#include "simulation/simulation_rates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/random_source.h"
#include "common/textfile.h"
#include "simulation/simulator.h"
#include "temp_folder.h"

namespace kv {
namespace {

TEST(YearlyRates, ReadsAFileWithCalendarYearsAndColumnsInAnyOrder) {
    // Quoted and lower-case names, blanks around values, CR LF, a blank line at the end, the
    // last year of the interval rows empty or NA.
    const std::string text =
        "\"year\", psi-nc ,P1-C,SRV-C\r\n"
        "2001, 0.25 ,0.5,0.9\r\n"
        "2002,0.75,1,0.8\r\n"
        "2003,NA,0,\r\n"
        "\r\n";
    auto r = parseYearlyRates(text, "rates.csv");
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(r->firstYear, 2001);
    EXPECT_EQ(r->years, 3);
    EXPECT_EQ(r->givenRowNames(), "SRV-C, PSI-NC, P1-C");
    EXPECT_FALSE(r->given[RateSrvN]);
    EXPECT_TRUE(r->values[RateSrvN].empty());
    EXPECT_EQ(r->values[RatePsiNC], (std::vector<double>{0.25, 0.75, 0}));
    EXPECT_EQ(r->values[RateP1C], (std::vector<double>{0.5, 1, 0}));
    EXPECT_EQ(r->values[RateSrvC], (std::vector<double>{0.9, 0.8, 0}));

    auto study = parseYearlyRates("year,DLT2-C\n1,0.5\n2,0.5\n", "r.csv");
    ASSERT_TRUE(study) << study.error().describe();
    EXPECT_EQ(study->firstYear, 1);
    EXPECT_EQ(study->years, 2);
}

TEST(YearlyRates, ErrorsNameTheLineAndTheColumn) {
    struct Case {
        const char* text;
        long line;
        const char* message;
    };
    const Case cases[] = {
        {"", 0, "the file is empty"},
        {"\n\n", 0, "the file is empty"},
        {"yr,SRV-C\n1,0.5\n", 1, "the first column must be \"year\" (it reads \"yr\")"},
        {"year,SRV-B\n1,0.5\n", 1, "unknown column \"SRV-B\"; the columns are SRV-C, SRV-N, PSI-CC"},
        {"year,PI\n1,0.5\n", 1, "column \"PI\": the simulator does not draw PI"},
        {"year,SRV-C,srv-c\n1,0.5,0.5\n", 1, "column SRV-C is named twice"},
        {"year,,SRV-C\n1,0.5,0.5\n", 1, "column 2 has no name"},
        {"year,SRV-C\n", 1, "gives no year"},
        {"year,SRV-C\n1,0.5\n2,0.5,0.1\n", 3, "the line has 3 values; the header names 2 columns"},
        {"year,SRV-C\n1.5,0.5\n", 2, "column year: \"1.5\" is not a whole year"},
        {"year,SRV-C\n2001,0.5\n2003,0.5\n", 3, "column year: 2003 does not follow 2001"},
        {"year,SRV-C\n2001,0.5\n2001,0.5\n", 3, "column year: 2001 does not follow 2001"},
        {"year,P1-N\n2001,0.5\n2002,\n", 3, "column P1-N (year 2002): the value is missing"},
        {"year,SRV-N\n2001,\n2002,0.5\n2003,\n", 2,
         "column SRV-N (year 2001): the value is missing (only the last year of an interval row may be empty)"},
        {"year,DLT1-C\n1,0,8\n", 2, "the line has 3 values"},
        {"year;DLT1-C\n1;0.8\n", 1, "the first column must be \"year\""},
        {"year,DLT1-C\n1,0.8x\n", 2, "column DLT1-C (year 1): \"0.8x\" is not a number"},
        {"year,DLT1-C\n1,1.5\n", 2, "column DLT1-C (year 1): 1.5 is not a rate from 0 to 1"},
        // The cell as written: rounded for display, it would read as the rate 1.
        {"year,DLT1-C\n1,1.0000000001\n", 2, "column DLT1-C (year 1): 1.0000000001 is not a rate from 0 to 1"},
        {"year,PSI-CC\n1,-0.1\n2,\n", 2, "column PSI-CC (year 1): -0.1 is not a rate from 0 to 1"},
        // The unused last year of an interval row, when given, is still checked.
        {"year,PSI-CC\n1,0.1\n2,8\n", 3, "column PSI-CC (year 2): 8 is not a rate from 0 to 1"},
    };
    for (const auto& c : cases) {
        auto r = parseYearlyRates(c.text, "rates.csv");
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().file, "rates.csv") << c.text;
        EXPECT_EQ(r.error().line, c.line) << c.text;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << c.text << "\n" << r.error().message;
    }
}

TEST(YearlyRates, AFileThatCannotBeReadIsNamed) {
    test::TempFolder dir;
    auto r = readYearlyRates(dir.path() / "none.csv");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().describe().find("none.csv"), std::string::npos);
    auto folder = readYearlyRates(dir.path());
    ASSERT_FALSE(folder);
}

// Always gives 0.999: caught whenever the rate is 1, never when 0; survives and stays whenever
// the rate is 1, dies and swaps whenever it is 0.
class AlmostOne final : public UniformSource {
public:
    double next() override { return 0.999; }
};

YearlyRates rates(const std::string& text) {
    auto r = parseYearlyRates(text, "rates.csv");
    EXPECT_TRUE(r) << r.error().describe();
    return r ? *r : YearlyRates{};
}

// Rates of 0 and 1 make the histories certain, so each case shows which year, occasion and state
// a row's value is drawn for.
TEST(SimulateWithRates, EachRowIsDrawnInItsYearOccasionAndState) {
    struct Case {
        const char* name;
        const char* csv;
        int breeders, nonBreeders;
        const char* data;
    };
    const Case cases[] = {
        {"occasions, calves and transitions by year",
         "year,P1-C,P2-C,DLT1-C,DLT2-C,P1-N,P2-N,SRV-C,SRV-N,PSI-CC,PSI-NC\n"
         "1,1,0,1,1,1,0,1,1,1,1\n"
         "2,0,1,1,0,0,1,1,1,0,0\n"
         "3,1,1,0,1,1,0,,,,\n",
         // breeder: C0, stays (PSI-CC 1); 0N; turns non-breeder (PSI-CC 0): N0.
         // non-breeder: N0, turns breeder (PSI-NC 1); 0N; turns non-breeder (PSI-CC 0): N0.
         1, 1, "C0 0N N0 \r\nN0 0N N0 \r\n"},
        {"survival of each state in its interval",
         "year,SRV-C,SRV-N,PSI-CC,PSI-NC,P1-C,P2-C,P1-N,P2-N,DLT1-C,DLT2-C\n"
         "1,1,0,1,0,1,1,1,1,0,0\n"
         "2,0,1,1,0,1,1,1,1,0,0\n"
         "3,,,,,1,1,1,1,0,0\n",
         // breeder: survives interval 1, dies in interval 2; non-breeder: dies in interval 1
         1, 1, "NN NN 00 \r\nNN 00 00 \r\n"},
        {"an interval row's last year is not used",
         "year,SRV-C,PSI-CC,P1-C,P2-C,DLT1-C,DLT2-C\n1,1,1,1,1,1,1\n2,0,0,1,1,1,1\n",
         1, 0, "CC CC \r\n"},
    };
    SimulationParameters p;  // constant rates: capture .6 and .7, calf .5, survival .8
    for (const auto& c : cases) {
        p.breeders = c.breeders;
        p.nonBreeders = c.nonBreeders;
        p.years = 99;  // the rates' years count
        const YearlyRates r = rates(c.csv);
        AlmostOne source;
        auto out = simulate(p, &r, source);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(out->data, c.data) << c.name;
    }
}

TEST(SimulateWithRates, TheSameRatesEveryYearGiveTheConstantSimulation) {
    SimulationParameters p;
    p.breeders = 300;
    p.nonBreeders = 200;
    p.years = 6;
    p.survival = 0.875;
    p.phiCC = 0.25;
    p.phiNN = 0.75;  // PSI-NC = 0.25, exactly
    p.pC = 0.625;
    p.pN = 0.5;
    p.deltaC = 0.375;
    std::string csv = "year,SRV-C,SRV-N,PSI-CC,PSI-NC,P1-C,P2-C,P1-N,P2-N,DLT1-C,DLT2-C\n";
    for (int y = 1990; y < 1996; ++y) csv += std::to_string(y) + ",0.875,0.875,0.25,0.25,0.625,0.625,0.5,0.5,0.375,0.375\n";
    const YearlyRates every = rates(csv);
    // A file that gives no row: the constant rates, for the file's years.
    const YearlyRates none = rates("year\n1\n2\n3\n4\n5\n6\n");

    Mt19937Source a(42), b(42), c(42);
    auto constant = simulate(p, a);
    auto fromFile = simulate(p, &every, b);
    auto noRows = simulate(p, &none, c);
    ASSERT_TRUE(constant && fromFile && noRows);
    EXPECT_EQ(fromFile->data, constant->data);
    EXPECT_EQ(noRows->data, constant->data);
    EXPECT_EQ(fromFile->preview, constant->preview);

    // A seeded run is reproducible, also to a file.
    test::TempFolder dir;
    Mt19937Source d(42);
    auto preview = simulateToFile(p, &every, d, dir.path() / "sim.txt");
    ASSERT_TRUE(preview);
    EXPECT_EQ(*readFile(dir.path() / "sim.txt"), constant->data);
}

}  // namespace
}  // namespace kv
