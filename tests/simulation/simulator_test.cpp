/*
 * Pins the capture-history simulator to exact output by replacing its random numbers with scripted
 * or seeded ones. Scripted draws go in through UniformSource, simulate() turns them into text, and
 * a test compares both that text and the number of draws taken, because a draw too many or too few
 * would shift the histories that follow. Seeded sources serve the larger runs, where two sources
 * with one seed must give the same bytes in memory and in a file. The remaining tests cover
 * reading the parameter texts, the refusal of unusable counts, and what stays on disk after a
 * failed write.
 */
#include "simulation/simulator.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/textfile.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Gives the scripted draws in order and remembers how many were taken.
class ScriptedSource final : public UniformSource {
public:
    explicit ScriptedSource(std::vector<double> draws) : draws_(std::move(draws)) {}
    double next() override {
        // Running past the script does not fail here. The draw is counted and a value just below 1
        // returned, so the simulation finishes and the test reports the surplus through
        // allTakenExactly().
        if (taken_ >= draws_.size()) {
            ++overrun_;
            return 0.999;
        }
        return draws_[taken_++];
    }
    // Too few draws leave taken_ below the script's length and too many raise overrun_, so both
    // conditions are needed.
    bool allTakenExactly() const { return taken_ == draws_.size() && overrun_ == 0; }
    std::size_t taken() const { return taken_ + overrun_; }

private:
    std::vector<double> draws_;
    std::size_t taken_ = 0;
    std::size_t overrun_ = 0;
};

// Makes exactly one animal, so the output is a single line and each scripted draw belongs to that
// animal. Rates that are not set keep their defaults.
SimulationParameters oneAnimal(bool breeder, double years) {
    SimulationParameters p;  // the window's rates: P-C .6, P-N .7, DELTA-C .5, SURVIVAL .8,
    p.years = years;         // PHI-CC 0, PHI-NN .3
    p.breeders = breeder ? 1 : 0;
    p.nonBreeders = breeder ? 0 : 1;
    return p;
}

// Uses EXPECT rather than ASSERT because the function returns a value. A refused run gives an
// empty string, which is also the valid result for no animals, so the EXPECT is what tells the two
// apart.
std::string run(const SimulationParameters& p, UniformSource& source) {
    auto out = simulate(p, source);
    EXPECT_TRUE(out.ok()) << out.error().describe();
    return out.ok() ? out->data : std::string();
}

// Each draw's value is chosen so that taking the draws in another order gives other letters
// or another number of draws.
TEST(Simulate, DrawsInTheOrderOfTheProcess) {
    ScriptedSource source({
        // year 1, breeder: occasion 1 caught (.1 < .6), calf seen (.2 < .5); occasion 2 caught
        // (.3), calf not seen (.9); survives (.1); swaps to non-breeder (.5 > PHI-CC 0)
        0.1, 0.2, 0.3, 0.9, 0.1, 0.5,
        // year 2, non-breeder: occasion 1 caught (.65 < .7) as "N" with no calf draw;
        // occasion 2 missed (.75); dies (.9 > .8); the transition is still drawn (.1)
        0.65, 0.75, 0.9, 0.1,
        // year 3: dead, no draws
    });
    EXPECT_EQ(run(oneAnimal(true, 3), source), "CN N0 00 \r\n");
    EXPECT_TRUE(source.allTakenExactly()) << source.taken() << " draws";
}

// The draws must cover the whole history: a living animal takes two capture draws a year, a calf
// draw after each capture as a breeder, then survival and transition draws, also in the last year.
// The line includes the blank after each year and the CR LF.
struct StrictCase {
    const char* name;
    bool breeder;
    double years;
    std::vector<double> draws;
    std::string line;
};

TEST(Simulate, ComparisonsAreStrict) {
    // In the first case 0.6 is not below P-C .6, so both occasions are missed without calf draws,
    // and two draws remain for survival and transition: four in all. In the third, 0.5 against
    // DELTA-C .5 gives N and 0.49 gives C, which takes six.
    const StrictCase cases[] = {
        {"u equal to P-C is not caught", true, 1, {0.6, 0.6, 0.0, 0.0}, "00 \r\n"},
        {"u equal to P-N is not caught", false, 1, {0.7, 0.69, 0.0, 0.0}, "0N \r\n"},
        {"u equal to DELTA-C is N", true, 1, {0.0, 0.5, 0.0, 0.49, 0.0, 0.0}, "NC \r\n"},
        // Survival equal to the rate survives, and a transition draw equal to PHI-CC (0)
        // keeps the breeder a breeder: year 2 takes a calf draw.
        {"u equal to SURVIVAL survives", true, 2, {0.9, 0.9, 0.8, 0.0, 0.0, 0.0, 0.9, 0.9, 0.0}, "00 C0 \r\n"},
        // A transition draw equal to PHI-NN keeps the non-breeder: year 2 takes no calf draw.
        {"u equal to PHI-NN stays", false, 2, {0.9, 0.9, 0.0, 0.3, 0.0, 0.9, 0.0, 0.0}, "00 N0 \r\n"},
        {"u above PHI-NN swaps", false, 2, {0.9, 0.9, 0.0, 0.31, 0.0, 0.0, 0.9, 0.0, 0.0}, "00 C0 \r\n"},
        {"u above SURVIVAL dies", true, 2, {0.9, 0.9, 0.81, 0.0}, "00 00 \r\n"},
    };
    for (const auto& c : cases) {
        ScriptedSource source(c.draws);
        EXPECT_EQ(run(oneAnimal(c.breeder, c.years), source), c.line) << c.name;
        // Checked after the run, since a wrong branch can still print the right letters while
        // taking another number of draws.
        EXPECT_TRUE(source.allTakenExactly()) << c.name << ": " << source.taken() << " draws";
    }
}

TEST(Simulate, BreedersComeFirstAndTheirCountsAreWholeParts) {
    SimulationParameters p;
    p.years = 1;
    // Fractions are cut, not rounded: 2.7 gives two breeders and 1.2 one non-breeder. With capture
    // and calf rates of 1 each draw below 1 succeeds, so the seed has no influence on the letters.
    p.breeders = 2.7;
    p.nonBreeders = 1.2;
    p.pC = 1;
    p.pN = 1;
    p.deltaC = 1;  // every breeder is seen with her calf on both occasions
    Mt19937Source source(1);
    EXPECT_EQ(run(p, source), "CC \r\nCC \r\nNN \r\n");

    // A negative count gives no animals, just as 0.9 is cut to 0, so the data are empty and not an
    // error.
    p.breeders = -3;
    p.nonBreeders = 0.9;
    EXPECT_EQ(run(p, source), "");
}

TEST(Simulate, NonBreedersAreNeverSeenWithACalf) {
    SimulationParameters p;
    p.years = 8;
    p.breeders = 0;
    p.nonBreeders = 500;
    p.phiNN = 1;  // never become breeders
    p.deltaC = 1;
    // Keeps all animals alive for the eight years, so a wrong change of state would have time to
    // show as a C.
    p.survival = 1;
    Mt19937Source source(3);
    std::string data = run(p, source);
    EXPECT_EQ(data.find('C'), std::string::npos);
    // Shows that animals were seen at all; without it, data holding only zeros would pass the
    // check above.
    EXPECT_NE(data.find('N'), std::string::npos);
}

TEST(Simulate, DefaultsGiveTwoThousandLinesOfFiveYears) {
    Mt19937Source source(11);
    auto out = simulate(SimulationParameters{}, source);
    ASSERT_TRUE(out.ok());
    std::vector<std::string> lines = splitLines(out->data);
    ASSERT_EQ(lines.size(), 2000u);
    // Five years of two letters and a blank make 15 characters, and CR LF makes 17 bytes a line.
    EXPECT_EQ(out->data.size(), 2000u * 17);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 15u);
        for (std::size_t y = 0; y < 5; ++y) ASSERT_EQ(lines[i][3 * y + 2], ' ');
        // Animals that start as non-breeders show no calf in year 1.
        if (i >= 1000) {
            ASSERT_EQ(lines[i].substr(0, 2).find('C'), std::string::npos) << i;
        }
    }
    // PHI-CC = 0: a year-1 breeder is a non-breeder in year 2, so no calf then.
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(lines[i].substr(3, 2).find('C'), std::string::npos);
    // Some breeder must show a calf in the first 1000 lines, or the checks for missing calves
    // would prove nothing.
    EXPECT_NE(out->data.substr(0, 1000 * 17).find('C'), std::string::npos);
}

TEST(Simulate, PreviewShowsTheFirstFortyNineAnimals) {
    SimulationParameters p;
    p.breeders = 30;
    p.nonBreeders = 30;
    Mt19937Source source(5);
    auto out = simulate(p, source);
    ASSERT_TRUE(out.ok());
    std::vector<std::string> data = splitLines(out->data);
    std::vector<std::string> preview = splitLines(out->preview);
    ASSERT_EQ(data.size(), 60u);
    ASSERT_EQ(preview.size(), 49u);
    for (std::size_t i = 0; i < preview.size(); ++i) {
        EXPECT_EQ(preview[i], std::to_string(i + 1) + ")" + data[i]);
    }
    EXPECT_TRUE(out->preview.ends_with(" \r\n"));
}

TEST(Simulate, EmptyCases) {
    SimulationParameters none;
    none.breeders = 0;
    none.nonBreeders = 0;
    // Shared by both runs below; the final check therefore shows that neither no animals nor no
    // years takes a draw.
    ScriptedSource noDraws({});
    auto out = simulate(none, noDraws);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->data, "");
    EXPECT_EQ(out->preview, "");

    SimulationParameters noYears;
    noYears.years = 0;
    noYears.breeders = 2;
    noYears.nonBreeders = 1;
    out = simulate(noYears, noDraws);
    ASSERT_TRUE(out.ok());
    // With no years each animal still gets its line, holding only CR LF.
    EXPECT_EQ(out->data, "\r\n\r\n\r\n");
    EXPECT_EQ(out->preview, "1)\r\n2)\r\n3)\r\n");
    EXPECT_TRUE(noDraws.allTakenExactly());
}

TEST(Simulate, CountsThatCannotBeUsedAreRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    SimulationParameters p;
    // Both entry points must refuse the same parameters. The argument is a copy, and p is reset
    // between the cases so that a single bad value is tested at a time.
    auto refuses = [&](SimulationParameters bad) {
        ScriptedSource source({});
        return !simulate(bad, source).ok() && !checkSimulationParameters(bad).ok();
    };
    p.years = inf;
    EXPECT_TRUE(refuses(p));
    p = {};
    p.years = 1001;
    EXPECT_TRUE(refuses(p));
    p = {};
    p.breeders = 2e9;
    EXPECT_TRUE(refuses(p));
    p = {};
    p.nonBreeders = inf;
    EXPECT_TRUE(refuses(p));
    p = {};
    p.apparentNonBreeders = inf;  // takes no part, so it is not checked
    p.pie = inf;
    EXPECT_TRUE(checkSimulationParameters(p).ok());
}

TEST(SimulationParametersFromTexts, ReadsEachBoxByTheLeadingNumberRule) {
    SimulationParameters d = simulationParametersFromTexts(
        {"5", "1000", "1000", "0", "0.8", "0.0", ".3", ".6", ".7", ".5", "0.8"});
    // Compared exactly, without tolerance: the texts must read as the very doubles that a default
    // SimulationParameters holds.
    SimulationParameters expected;
    EXPECT_EQ(d.years, expected.years);
    EXPECT_EQ(d.breeders, expected.breeders);
    EXPECT_EQ(d.nonBreeders, expected.nonBreeders);
    EXPECT_EQ(d.survival, expected.survival);
    EXPECT_EQ(d.phiCC, expected.phiCC);
    EXPECT_EQ(d.phiNN, expected.phiNN);
    EXPECT_EQ(d.pC, expected.pC);
    EXPECT_EQ(d.pN, expected.pN);
    EXPECT_EQ(d.deltaC, expected.deltaC);

    // Blanks inside a number are skipped, so "1 0" reads as 10; text after a number is dropped, so
    // "2.7x" reads as 2.7; a text with no leading number gives 0. Rates out of range, such as -1
    // or 7, pass through unchanged.
    SimulationParameters t = simulationParametersFromTexts(
        {"1 0", "abc", "2.7x", "anything", "", "1e0", "-1", "0.6abc", "7", "8", "text"});
    EXPECT_EQ(t.years, 10);
    EXPECT_EQ(t.breeders, 0);
    EXPECT_EQ(t.nonBreeders, 2.7);
    EXPECT_EQ(t.apparentNonBreeders, 0);
    EXPECT_EQ(t.survival, 0);
    EXPECT_EQ(t.phiCC, 1);
    EXPECT_EQ(t.phiNN, -1);
    EXPECT_EQ(t.pC, 0.6);
    EXPECT_EQ(t.pN, 7);
    EXPECT_EQ(t.deltaC, 8);
    EXPECT_EQ(t.pie, 0);
}

TEST(ReadSimulationParameters, EveryBoxIsANumberAsAWhole) {
    std::array<std::string, 11> texts = {"5", "1000", "1000", "0", "0.8", "0.0", ".3", ".6", ".7", ".5", "0.8"};
    auto d = readSimulationParameters(texts);
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(d->survival, 0.8);
    EXPECT_EQ(d->pC, 0.6);
    struct Case { std::size_t box; const char* text; const char* message; };
    // Unlike the leading number rule, trailing text is an error here. Boxes 3 and 10 must be
    // numbers too, although the simulation makes no use of their values.
    const Case cases[] = {
        {0, "5x", "# YEARS: \"5x\" is not a number"},
        {7, "0,6", "P-C: \"0,6\" is not a number (the decimal point is \".\")"},
        {3, "anything", "N-N': \"anything\" is not a number"},
        {10, "", "PIE: the text is empty, not a number"},
    };
    for (const auto& c : cases) {
        auto bad = texts;
        bad[c.box] = c.text;
        auto r = readSimulationParameters(bad);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(r.error().line, static_cast<long>(c.box + 1));  // the box to correct
    }
}

TEST(Mt19937Source, RepeatsForASeedAndStaysBelowOne) {
    Mt19937Source a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 10000; ++i) {
        double u = a.next();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_EQ(u, b.next());
        // Once a difference is found the short circuit stops drawing from c. That does no harm, as
        // one difference is enough; a and b, by contrast, must advance in step.
        differs = differs || u != c.next();
    }
    EXPECT_TRUE(differs);
}

class SimulateToFileTest : public kv::test::TempFolderTest {
protected:
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
};

TEST_F(SimulateToFileTest, WritesTheSameDataAsInMemoryAndReplacesTheFile) {
    fs::path path = dir_ / "simdata.txt";
    ASSERT_TRUE(writeFileAtomic(path, "old contents\r\n").ok());
    SimulationParameters p;
    // The default five years give 17 bytes a line, so 80000 animals make 1,360,000 bytes.
    p.breeders = 40000;  // more than one write buffer
    p.nonBreeders = 40000;
    Mt19937Source forFile(9), forMemory(9);
    auto preview = simulateToFile(p, forFile, path);
    ASSERT_TRUE(preview.ok()) << preview.error().describe();
    auto memory = simulate(p, forMemory);
    ASSERT_TRUE(memory.ok());
    EXPECT_EQ(*preview, memory->preview);
    auto bytes = readFile(path);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes->size(), memory->data.size());
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both texts in full.
    EXPECT_TRUE(*bytes == memory->data);
    EXPECT_EQ(entries(), 1u);  // no temporary file left behind
}

TEST_F(SimulateToFileTest, FailureLeavesNothingHalfWritten) {
    Mt19937Source source(1);
    auto missingFolder = simulateToFile(SimulationParameters{}, source, dir_ / "nope" / "simdata.txt");
    ASSERT_FALSE(missingFolder.ok());
    EXPECT_NE(missingFolder.error().describe().find("simdata.txt"), std::string::npos);

    fs::path path = dir_ / "simdata.txt";
    ASSERT_TRUE(writeFileAtomic(path, "old\r\n").ok());
    SimulationParameters bad;
    bad.years = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(simulateToFile(bad, source, path).ok());
    EXPECT_EQ(*readFile(path), "old\r\n");
    // One entry means that neither a temporary file nor the folder "nope" was created by the two
    // failed runs.
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace kv
