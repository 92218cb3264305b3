/*
 * Pins down how the lines of an engine listing become fit statistics, a summary text and a model
 * name. The statistics are cut as text from fixed columns of marked lines, then brought to four
 * decimals, so blanks count in the comparisons. Tables of hand-made lines go to the three readers
 * one at a time; the last test reads files from disk and compares the single-pass file reader with
 * those three, so the two ways of reading cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/textfile.h"
#include "enginefiles/listing.h"

namespace kv {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in the namespace of
// FitStatistics and not in the unnamed one below. The quotes make leading and trailing blanks
// visible in a failure message.
void PrintTo(const FitStatistics& s, std::ostream* os) {
    *os << '{' << '"' << s.LogLikelihood << "\", \"" << s.AIC << "\", \"" << s.Df << "\", \"" << s.Gtotal
        << "\", \"" << s.PooledDf << "\", \"" << s.ChiSq << "\"}";
}

namespace {

using Lines = std::vector<std::string>;
const std::filesystem::path kListings = std::filesystem::path(KV_TEST_DATA_DIR) / "listings";

// The formatter works on text: it keeps four characters after the first point, digits or not, and
// fills up with zeros. "1.2.3" has "2.3" after its point and gains one 0; text without a point,
// the empty one included, gets ".0000" appended.
TEST(FormatFourDecimals, PadsOrCutsNeverRounds) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"-123.5", "-123.5000"}, {"12", "12.0000"}, {"3.141592", "3.1415"}, {"-10.123456", "-10.1234"},
        {"   7", "   7.0000"}, {"", ".0000"}, {"0.99999", "0.9999"}, {"1.2.3", "1.2.30"},
        {"  1.5  ", "  1.5  0"}, {".5", ".5000"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFourDecimals(c.in), c.out) << '"' << c.in << '"';
}

// Builds an "@@" line with the given fields in their columns (18-21, 22-31, 32-39, 40-49).
std::string gofLine(const std::string& df, const std::string& g, const std::string& pooled,
                    const std::string& chi) {
    // "@@" and 15 blanks fill positions 1 to 17, so df starts at 18. The columns hold only for
    // fields of full width (4, 10, 8 and 10 characters); a shorter one pulls the later ones to the
    // left.
    return std::string("@@").append(15, ' ') + df + g + pooled + chi;
}

TEST(ReadFitStatistics, CutsTheMarkedLinesAtTheirColumns) {
    Lines lines = {
        "header",
        "   Log-likelihood  -10.123456     AIC        26.24691234",
        gofLine("  12", " 12.123456", "  1   9 ", "         7") + " tail",
    };
    FitStatistics run = ReadFitStatistics(lines, false);
    EXPECT_EQ(run.LogLikelihood, "-10.1234");  // 12 characters from p + 16, cut not rounded
    EXPECT_EQ(run.AIC, "   26.2469");         // the last 14 characters
    EXPECT_EQ(run.Df, "  12");                // blanks kept
    EXPECT_EQ(run.Gtotal, " 12.1234");
    EXPECT_EQ(run.PooledDf, "  9 ");          // characters 36 to 39
    EXPECT_EQ(run.ChiSq, "         7.0000");
    // The flag changes the cut of PooledDf alone: the column holds two numbers, and without the
    // flag just its last four characters are taken.
    FitStatistics rebuild = ReadFitStatistics(lines, true);
    EXPECT_EQ(rebuild.PooledDf, "  1   9 ");  // characters 32 to 39
    rebuild.PooledDf = run.PooledDf;
    EXPECT_EQ(rebuild, run);  // nothing else differs
}

TEST(ReadFitStatistics, EdgeCasesOfTheMarkedLines) {
    struct Case { const char* what; Lines lines; FitStatistics expected; };
    // The two df fields are not formatted, so a missing one stays empty while a missing number
    // becomes ".0000". In the last case the marker is at index 2, so the value is the 12
    // characters from 18, "-1.5 Log-lik", cut after four places to "-1.5 Lo".
    const Case cases[] = {
        {"no marked line", {"nothing here"}, {".0000", ".0000", "", ".0000", "", ".0000"}},
        {"short @@ line gives empty fields", {"@@ short"}, {".0000", ".0000", "", ".0000", "", ".0000"}},
        {"@@ line cut inside Gtotal", {gofLine("   3", " 4.5", "", "")}, {".0000", ".0000", "   3", " 4.5000", "", ".0000"}},
        {"second @@ line wins",
         {gofLine("   1", "       1.0", "       1", "       1.0"), gofLine("   2", "       2.0", "       2", "       2.0")},
         {".0000", ".0000", "   2", "       2.0000", "   2", "       2.0000"}},
        {"line of 14 characters: empty value, AIC is the whole line",
         {"Log-likelihood"}, {".0000", "Log-likelihood.0000", "", ".0000", "", ".0000"}},
        {"the value is cut from the first marker on the line",
         {"x Log-likelihood: -1.5 Log-likelihood: -2"}, {"-1.5 Lo", "likelihood: -2.0000", "", ".0000", "", ".0000"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadFitStatistics(c.lines, false), c.expected) << c.what;
}

// "Final function value" or "@@" opens a block, "Akaike" or "GOODNESS-OF-FIT TEST" closes it. The
// closing test has to run on the opening line too, or "@@ Akaike" would take "after" along.
TEST(ExtractSummary, CollectsEachBlockWithItsOpeningAndClosingLine) {
    struct Case { const char* what; Lines lines; const char* expected; };
    const Case cases[] = {
        {"no opening marker", {"a", "Akaike", "b"}, ""},
        {"two blocks",
         {"x", "Final function value 3", "y", "Akaike 9", "z", "@@ 1", "w", "GOODNESS-OF-FIT TEST", "v"},
         "Final function value 3\r\ny\r\nAkaike 9\r\n@@ 1\r\nw\r\nGOODNESS-OF-FIT TEST\r\n"},
        {"unclosed block runs to the end, last line included", {"@@ 1", "a", "last"}, "@@ 1\r\na\r\nlast\r\n"},
        {"a line that opens and closes is kept alone", {"@@ Akaike", "after"}, "@@ Akaike\r\n"},
        {"the last line closes the block", {"Final function value", "Akaike"}, "Final function value\r\nAkaike\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractSummary(c.lines), c.expected) << c.what;
}

TEST(ReadModelName, ReadsStatementAndMarkerForms) {
    // The optional keeps "no name found" apart from a name that was found and is empty.
    struct Case { const char* what; Lines lines; std::optional<std::string> expected; };
    const Case cases[] = {
        {"no NAME= line", {"PROC STOP;", "name=x;"}, std::nullopt},
        {"statement", {"PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1;"}, "MOD1"},
        {"statement without ;", {"PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1"}, "MOD1"},
        {"statement keeps blanks", {"NAME= my model ;x"}, " my model "},
        {"empty name", {"NAME=;"}, ""},
        {"marker written by the Run command", {"PROC STOP /* MODELNAME='m1' */;"}, "m1"},
        {"marker without blank before */", {"x MODELNAME='abc'*/"}, "abc"},
        {"marker after a rename: no closing quote", {"PROC STOP /* MODELNAME='m2 */;"}, "m2"},
        {"marker after a rename to the empty name", {"PROC STOP /* MODELNAME=' */;"}, ""},
        {"marker name may hold ; and blanks", {"PROC STOP /* MODELNAME='a; b' */;"}, "a; b"},
        {"marker after a statement on the same line", {"NAME=x; PROC STOP /* MODELNAME='m' */;"}, "m"},
        {"the last name wins", {"NAME=first;", "junk", "PROC STOP /* MODELNAME='second' */;"}, "second"},
        {"name runs on to the next line",
         {"    6      PROC STOP /* MODELNAME='long", "    7      name' */;"}, "longname"},
        {"run-on line without a quote: the rest from position 12",
         {"MODELNAME='ab", "01234567890 cd"}, "ab cd"},
        {"run-on line shorter than 12 characters", {"MODELNAME='ab", "short"}, "ab"},
        {"run-on line quote before position 12 does not count", {"MODELNAME='ab", "'2345678901 cd'x"}, "ab cd"},
        {"the consumed line is not read for a name", {"MODELNAME='ab", "    7      NAME=zz;"}, "abNAME=zz;"},
        {"name runs on at the end of the file", {"x", "MODELNAME='ab"}, "ab"},
        {"*/ right after the quote runs on", {"MODELNAME='*/", "    7      c'"}, "*/c"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadModelName(c.lines), c.expected) << c.what;
}

TEST(ReadListingFile, OnePassGivesWhatTheThreeReadersGive) {
    for (const char* name : {"complete.lst", "no_statistics.lst"}) {
        // The loop shows agreement between the readers, not that they are right; the literal
        // values after it do that.
        auto lines = readLines(kListings / name);
        ASSERT_TRUE(lines) << name;
        for (bool rebuild : {false, true}) {
            auto read = readListingFile(kListings / name, rebuild);
            ASSERT_TRUE(read) << name;
            EXPECT_EQ(read->statistics, ReadFitStatistics(*lines, rebuild)) << name;
            EXPECT_EQ(read->summary, ExtractSummary(*lines)) << name;
            EXPECT_EQ(read->modelName, ReadModelName(*lines)) << name;
        }
    }
    auto complete = readListingFile(kListings / "complete.lst", false);
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->statistics, (FitStatistics{"       -98.5000", "   202.1234", "  12", " 12.1234", "  9 ", "         7.0000"}));
    EXPECT_EQ(complete->modelName, "first model");
    EXPECT_EQ(complete->summary,
              " Final function value      49.25\r\n Iterations 12\r\n"
              " Log-likelihood:        -98.5    AIC =      202.1234567\r\n"
              " Akaike information criterion (AIC) is shown above\r\n"
              "@@ GOF totals      12 12.123456  1   9          7   end\r\n"
              "  pooled cells 3\r\n end of GOODNESS-OF-FIT TEST\r\n");
    // A listing without statistics still reads successfully and gives its model name, unlike the
    // missing file below.
    auto failed = readListingFile(kListings / "no_statistics.lst", true);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->modelName, "second");
    EXPECT_EQ(failed->summary, "");
    EXPECT_FALSE(readListingFile(kListings / "missing.lst", false));
}

}  // namespace
}  // namespace kv
