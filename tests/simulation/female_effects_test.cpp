/*
 * Tests covariates and effects that give each simulated female her own rates: first the parser of
 * the text that defines them, then whole simulations that use them. parseFemaleEffects yields
 * either covariates and effects or an error with file and line. The simulation tests pass the
 * parsed effects, or none, to simulateToFile in a FemaleExtras, along with a FemaleRecords for it
 * to fill, and then check the records and the data file. Seeds are fixed, so a run repeats
 * exactly.
 */
#include "simulation/female_effects.h"

#include <gtest/gtest.h>

#include <string>

#include "common/random_source.h"
#include "common/textfile.h"
#include "simulation/simulator.h"
#include "temp_folder.h"

namespace kv {
namespace {

TEST(FemaleEffects, ReadsCovariatesAndEffects) {
    // The text mixes comment lines, a trailing comment, a blank line and CR LF endings, none of
    // which may become a statement. The row name psi-nc in lower case must be recognised as well.
    auto e = parseFemaleEffects(
        "# a comment\r\n"
        "factor site A=0.5 B=0.3 C=0.2\r\n"
        "fixed size normal 1.5 2  # trailing comment\r\n"
        "yearly injury binary 0.1\r\n"
        "\r\n"
        "effect psi-nc site=B -0.8\r\n"
        "effect SRV-C injury -1\r\n",
        "e.txt");
    ASSERT_TRUE(e) << e.error().describe();
    ASSERT_EQ(e->covariates.size(), 3u);
    EXPECT_EQ(e->covariates[0].levels, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(e->covariates[1].kind, SimulatedCovariateKind::Fixed);
    EXPECT_EQ(e->covariates[1].mean, 1.5);
    EXPECT_EQ(e->covariates[1].sd, 2);
    EXPECT_EQ(e->covariates[2].draw, SimulatedDraw::Binary);
    ASSERT_EQ(e->effects.size(), 2u);
    EXPECT_EQ(e->effects[0].row, RatePsiNC);
    // A level is kept as its position in the factor's list: B in A, B, C is 1.
    EXPECT_EQ(e->effects[0].level, 1);
    EXPECT_EQ(e->effects[1].row, RateSrvC);
    // Covariates are referred to by order of definition, so injury, after site and size, is 2. It
    // is a number and not a factor, hence the level of -1 below.
    EXPECT_EQ(e->effects[1].covariate, 2);
    EXPECT_EQ(e->effects[1].level, -1);
}

TEST(FemaleEffects, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        long line;
        const char* message;
    };
    const Case cases[] = {
        {"", 0, "no covariate is defined"},
        {"factors site A=1\n", 1, "\"factors\" is not a statement"},
        {"factor site A=0.5 B=0.4\n", 1, "the shares of site sum to 0.9, not 1"},
        {"factor site A=0.5 A=0.5\n", 1, "the level A of site is named twice"},
        {"factor site A=0,5 B=0.5\n", 1, "A: \"0,5\" is not a number"},
        {"factor site A\n", 1, "a factor needs a name and at least two LEVEL=SHARE words"},
        {"fixed 2x normal 0 1\n", 1, "\"2x\" is not a covariate name"},
        {"fixed x normal 0 1\nyearly x binary 0.5\n", 2, "the covariate x is named twice"},
        {"fixed x normal 0 -1\n", 1, "the SD must not be negative"},
        {"yearly x binary 1.5\n", 1, "the chance of 1 must be from 0 to 1"},
        {"yearly x poisson 2\n", 1, "\"normal MEAN SD\" or \"binary P\" expected after x"},
        {"fixed x normal 0 1\neffect PI x 1\n", 2, "\"PI\" is not a row the simulator draws"},
        {"fixed x normal 0 1\neffect SRV-C y 1\n", 2, "the covariate y is not defined above this line"},
        {"factor f A=0.5 B=0.5\neffect SRV-C f 1\n", 2, "f is a factor: write f=LEVEL"},
        {"factor f A=0.5 B=0.5\neffect SRV-C f=C 1\n", 2, "f has no level C"},
        {"fixed x normal 0 1\neffect SRV-C x=A 1\n", 2, "x is a number: write its name alone"},
        {"fixed x normal 0 1\neffect SRV-C x\n", 2, "\"effect ROW TERM VALUE\" expected"},
    };
    for (const Case& c : cases) {
        auto e = parseFemaleEffects(c.text, "e.txt");
        ASSERT_FALSE(e) << c.text;
        EXPECT_EQ(e.error().file, "e.txt");
        EXPECT_EQ(e.error().line, c.line) << c.text;
        // Only part of the message is compared, so the wording around it may change.
        EXPECT_NE(e.error().message.find(c.message), std::string::npos) << e.error().message;
    }
}

// The effects move each female's own rates: a yearly covariate that hides a female in its
// years (detection pushed to 0 on the logit scale) leaves those years unseen, and only those;
// the true states and the covariates are written for every female and year.
TEST(FemaleEffects, MoveEachFemalesRatesInHerYears) {
    test::TempFolder dir;
    // A capture rate of 0.9 is about 2.2 on the logit scale; less 60 it is practically 0. The
    // effect is put on both occasions and on breeders and non-breeders alike, so a hidden female
    // is missed whatever her state.
    auto effects = parseFemaleEffects(
        "factor group A=0.5 B=0.5\n"
        "yearly hidden binary 0.3\n"
        "effect P1-C hidden -60\neffect P2-C hidden -60\neffect P1-N hidden -60\neffect P2-N hidden -60\n"
        "effect SRV-C group=B -60\neffect SRV-N group=B -60\n",
        "e.txt");
    ASSERT_TRUE(effects) << effects.error().describe();
    SimulationParameters p;
    p.years = 6;
    p.breeders = 150;
    p.nonBreeders = 150;
    p.survival = 0.95;
    p.pC = p.pN = 0.9;
    FemaleRecords records;
    // Holds pointers to the effects and the records, so both must outlive the simulation. The last
    // value is the label of the first year, seen below in "F1,2001,".
    FemaleExtras extras{&*effects, &records, 2001};
    Mt19937Source source(11);
    const auto file = dir.path() / "sim.txt";
    ASSERT_TRUE(simulateToFile(p, nullptr, extras, source, file));
    // The data file has no header, so female f is at lines[f], while the record tables start with
    // one and need an offset of 1.
    const auto lines = splitLines(*readFile(file));
    const auto fixed = splitLines(records.fixed);
    const auto yearly = splitLines(records.yearly);
    const auto states = splitLines(records.states);
    ASSERT_EQ(fixed.size(), 301u);
    ASSERT_EQ(yearly.size(), 1u + 300 * 6);
    ASSERT_EQ(states.size(), 1u + 300 * 6);
    EXPECT_EQ(fixed[0], "id,group");
    EXPECT_EQ(yearly[0], "id,year,hidden");
    EXPECT_EQ(states[0], "id,year,state");
    EXPECT_EQ(splitLines(records.ids)[1], "1,F1");
    EXPECT_EQ(yearly[1].substr(0, 8), "F1,2001,");
    int hiddenYears = 0;
    int groupB = 0;
    for (std::size_t f = 0; f < 300; ++f) {
        const bool b = fixed[f + 1] == "F" + std::to_string(f + 1) + ",B";
        groupB += b;
        for (std::size_t y = 0; y < 6; ++y) {
            // Rows run female by female, then year by year: the third year of the second female (f
            // = 1, y = 2) is row 1 + 6 + 2 = 9.
            const std::string& row = yearly[1 + f * 6 + y];
            const bool hidden = row.back() == '1';
            hiddenYears += hidden;
            // Each year takes three characters, two codes and a space, so the third year starts at
            // 6.
            const std::string pair = lines[f].substr(3 * y, 2);
            if (hidden) {
                EXPECT_EQ(pair, "00") << "female " << f + 1 << " year " << y + 1;
            }
            // Group B dies in its first year: dead from the second year on.
            if (b && y >= 1) {
                EXPECT_NE(states[1 + f * 6 + y].find(",dead"), std::string::npos);
            }
        }
    }
    // About 540 of the 1800 female-years should be hidden (0.3), and the limits are 360 and 720.
    // They also make sure that the checks in the loop really ran: with nobody hidden or in group
    // B, those would pass without testing anything.
    EXPECT_GT(hiddenYears, 300 * 6 * 0.2);
    EXPECT_LT(hiddenYears, 300 * 6 * 0.4);
    EXPECT_GT(groupB, 100);
    EXPECT_LT(groupB, 200);
}

// Without effects or records the process draws exactly as before, so old seeds give old data.
TEST(FemaleEffects, NoExtrasLeaveTheDrawsAsTheyWere) {
    test::TempFolder dir;
    SimulationParameters p;
    p.years = 4;
    // Two sources with the same seed, one for each run, so that both start from the same draws.
    Mt19937Source a(3);
    Mt19937Source b(3);
    auto plain = simulate(p, a);
    ASSERT_TRUE(plain);
    FemaleRecords records;
    // No effects, but records are asked for: keeping them must not use up a draw, or the file
    // would differ from the plain run.
    FemaleExtras statesOnly{nullptr, &records, 1};
    ASSERT_TRUE(simulateToFile(p, nullptr, statesOnly, b, dir.path() / "s.txt"));
    EXPECT_EQ(*readFile(dir.path() / "s.txt"), plain->data);
    // Without covariates there is nothing to write about each female, not even a header, while the
    // states still get a header and a row for each of 2000 females in 4 years.
    EXPECT_TRUE(records.fixed.empty());
    EXPECT_EQ(splitLines(records.states).size(), 1u + 2000 * 4);
}

}  // namespace
}  // namespace kv
