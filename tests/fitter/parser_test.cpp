/*
 * Feeds small input texts to parseInput and checks what comes back: either a filled EngineInput or
 * errors that each carry a file, a line and a message. Most tests start from kStandard3, a valid
 * input for three years, and change only the lines under test, so a failure points to that change.
 * Lines are joined before parsing, and an element's position gives the line number expected in
 * errors. Input faults that show only once a Model is built go through allErrors, which parses
 * first and runs checkModel only on a clean parse. The last test calls the number readers
 * directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/textfile.h"
#include "fitter/check.h"
#include "fitter/model.h"
#include "fitter/parser.h"

namespace kv::fit {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The converter's file for three years of standard data, one statement per line.
const std::vector<std::string> kStandard3 = {
    "proc title 'simulated data for MULTI-STATE CAP/RECAP W/ MIS-CLASSIFIED STATES';",  // 1
    "proc model addcell strata=2 nyrs=3 npar=8;",                                        // 2
    "COHORT=2:0 1 1 0 ;",                                                                // 3
    "COHORT=0:0 0 0 0 ;",                                                                // 4
    "COHORT=2:1 0 0 1 ;",                                                                // 5
    "",                                                                                  // 6
    "COHORT=1:0 0 ;",                                                                    // 7
    "COHORT=1:0 0 ;",                                                                    // 8
    "COHORT=0:0 0 ;",                                                                    // 9
    "",                                                                                  // 10
    "COHORT=2:1 1 0 0 /* CC CN NC C0 0C */;",                                            // 11
    "COHORT=0:0 0 /* NN N0 0N */;",                                                      // 12
    "COHORT=1:1 0 0 0 /* CC CN NC C0 0C */;",                                            // 13
    "COHORT=1:0 0 /* NN N0 0N */;",                                                      // 14
    "COHORT=1:0 0 0 1 /* CC CN NC C0 0C */;",                                            // 15
    "COHORT=0:0 0 /* NN N0 0N */;",                                                      // 16
    "",                                                                                  // 17
    "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1;",                                 // 18
    "PIM;",                                                                              // 19
    "PSI-CC; 0 0;",                                                                      // 20
    "SRV-C; 1 1;",                                                                       // 21
    "PSI-NC; 2 2;",                                                                      // 22
    "SRV-N; 3 3;",                                                                       // 23
    "PI; 4 5;",                                                                          // 24
    "P1-C; 6 6 6;",                                                                      // 25
    "P2-C; 6 6 6;",                                                                      // 26
    "P1-N; 6 6 6;",                                                                      // 27
    "P2-N; 6 6 6;",                                                                      // 28
    "DLT1-C; 7 7 7;",                                                                    // 29
    "DLT2-C; 8 8 8;",                                                                    // 30
    "design matrix rows=8 cols=8 identity;",                                             // 31
    "initial; .95 .6 .95 .4 .5 .1;",                                                     // 32
    "PROC STOP;",                                                                        // 33
};

// Element i becomes line i + 1 of the text, which the expected line numbers rely on. An element
// with a newline of its own shifts the lines after it.
std::string join(const std::vector<std::string>& lines) { return joinLinesCrlf(lines); }

// The base file with some of its lines (1-based) replaced.
std::string withLines(std::vector<std::pair<int, std::string>> changes) {
    // Works on a copy, so one test's changes do not reach the next.
    std::vector<std::string> lines = kStandard3;
    // Numbers must lie between 1 and 33, as the index is not checked. Replacing a line with ""
    // blanks it but keeps its place, so later lines keep their numbers.
    for (auto& [number, text] : changes) lines[static_cast<std::size_t>(number - 1)] = text;
    return join(lines);
}

// Needs p strictly between 0 and 1: p = 0 gives minus infinity and p = 1 divides by zero. For p =
// 0.5 the ratio is 1 and the result 0.
double logit(double p) { return std::log(p / (1 - p)); }

TEST(Parser, ReadsTheConvertersFile) {
    ParseOutcome out = parseInput(join(kStandard3), "modelinp.001");
    // The streamed text is evaluated only when the assertion fails, so front() is not called on
    // the empty error list of a good parse.
    ASSERT_TRUE(out.ok()) << formatInputError(out.errors.front());
    const EngineInput& in = out.input;
    EXPECT_EQ(in.title, "simulated data for MULTI-STATE CAP/RECAP W/ MIS-CLASSIFIED STATES");
    EXPECT_EQ(in.years, 3);
    EXPECT_EQ(in.npar, 8);
    EXPECT_EQ(in.type, DataType::Standard);
    EXPECT_TRUE(in.novar);
    EXPECT_EQ(in.maxfn, 64000);
    EXPECT_EQ(in.nsig, 9);
    EXPECT_EQ(in.name, "MOD1");
    EXPECT_EQ(in.inputName, "modelinp.001");
    // The source is kept line by line without its line ends, blank lines included, so that an
    // index here still matches a line number.
    EXPECT_EQ(in.sourceLines, kStandard3);
    EXPECT_TRUE(in.notes.empty());

    // Three years give two release years with three states each, 6 lines, then breeders and
    // non-breeders within each of three years, 6 more.
    ASSERT_EQ(in.cohorts.size(), 12u);
    const CohortLine& first = in.cohorts[0];
    EXPECT_EQ(first.kind, LineKind::Recapture);
    EXPECT_EQ(first.year, 1);
    EXPECT_EQ(first.state, 1);
    EXPECT_EQ(first.total, 2);
    EXPECT_THAT(first.cells, ElementsAre(0, 1, 1, 0, 0));  // the implied last cell added
    EXPECT_EQ(first.sourceLine, 3);
    // The fourth cohort line opens release year 2, after the three states of year 1. With one year
    // left it has two written cells instead of four, and its total 1 less 0 + 0 leaves 1 for the
    // implied cell.
    EXPECT_EQ(in.cohorts[3].year, 2);
    EXPECT_THAT(in.cohorts[3].cells, ElementsAre(0, 0, 1));
    EXPECT_EQ(in.cohorts[6].kind, LineKind::WithinBreeder);
    // The same rule holds within a year: 2 - (1 + 1 + 0 + 0) = 0 is added as the fifth cell.
    EXPECT_THAT(in.cohorts[6].cells, ElementsAre(1, 1, 0, 0, 0));
    EXPECT_EQ(in.cohorts[11].kind, LineKind::WithinNonBreeder);
    EXPECT_EQ(in.cohorts[11].year, 3);
    EXPECT_EQ(in.cohorts[11].sourceLine, 16);

    // PIM entries are kept as written: indices from 1 name design rows, and 0 stays 0 rather than
    // being shifted.
    EXPECT_THAT(in.pim[PsiCC], ElementsAre(0, 0));
    EXPECT_THAT(in.pim[PiOrAlpha], ElementsAre(4, 5));
    EXPECT_THAT(in.pim[Dlt2C], ElementsAre(8, 8, 8));
    EXPECT_EQ(in.pimSourceLine[Dlt2C], 30);
    EXPECT_TRUE(in.identity);
    EXPECT_EQ(in.designRows, 8);
    EXPECT_EQ(in.designCols, 8);
    // The word "identity" still yields the full matrix, 8 x 8 = 64 entries stored row by row, so
    // entry (r, c) is at r * cols + c.
    ASSERT_EQ(in.design.size(), 64u);
    EXPECT_EQ(in.design[0 * 8 + 0], 1);
    EXPECT_EQ(in.design[2 * 8 + 2], 1);
    EXPECT_EQ(in.design[2 * 8 + 3], 0);
    // Probabilities for the first six columns; the others start at logit(0.5) = 0.
    ASSERT_EQ(in.initialBeta.size(), 8u);
    // With an identity design the file gives probabilities, and the parser stores them on the
    // logit scale.
    EXPECT_DOUBLE_EQ(in.initialBeta[0], logit(.95));
    EXPECT_DOUBLE_EQ(in.initialBeta[5], logit(.1));
    EXPECT_EQ(in.initialBeta[6], 0);
    EXPECT_EQ(in.initialBeta[7], 0);
}

// Title and name are free text, so quotes, semicolons and comment marks inside them must not be
// read as syntax.
TEST(Parser, KeepsTheTitleAndNameRawAndReadsNothingAfterProcStop) {
    struct Case {
        std::string titleLine, estimateLine, expectedTitle, expectedName;
    };
    const Case cases[] = {
        {"proc title 'Mary's /* whales */';", "PROC ESTIMATE NAME=a;b 'c' /* d;", "Mary's /* whales */", "a;b 'c' /* d"},
        {"PROC TITLE  plain words ;", "proc estimate novar name=;", "plain words", ""},
        {"Proc Title \"double\" ;", "PROC ESTIMATE NAME= spaced name ;", "double", " spaced name "},
    };
    for (const Case& c : cases) {
        // The text after PROC STOP opens a quote and a comment that are never closed, which would
        // be an error anywhere earlier. The apostrophe in the comment on the PROC STOP line must
        // do no harm either.
        std::string text = withLines({{1, c.titleLine},
                                      {18, c.estimateLine},
                                      {33, "PROC STOP /* MODELNAME='it's ok' */;"}}) +
                           "text that is not parsed: ' /* ;\r\n";
        ParseOutcome out = parseInput(text, "in");
        ASSERT_TRUE(out.ok()) << c.titleLine << ": " << formatInputError(out.errors.front());
        EXPECT_EQ(out.input.title, c.expectedTitle);
        EXPECT_EQ(out.input.name, c.expectedName);
        // The 33 base lines plus the trailing one: text that is not parsed is still kept in the
        // source lines.
        ASSERT_EQ(out.input.sourceLines.size(), 34u);
        EXPECT_EQ(out.input.sourceLines[32], "PROC STOP /* MODELNAME='it's ok' */;");
    }
}

// Also covers bare newlines as line ends, several statements on one line, and a PROC STOP without
// a semicolon.
TEST(Parser, AcceptsAnyCaseCommentsAndNumberForms) {
    std::string text =
        "/* a comment\n spanning lines */ proc model addcell strata=2 nyrs=1 npar=6;\n"
        "cohort=+1e1 : 2.5 .5 2 0;\n"
        "Cohort = 4 : 1 1 /* two */ ;\n"
        "proc estimate maxfn=100 nsig=7 name=m;\n"
        "pim; psi-cc;; srv-c;; psi-nc;; srv-n;; pi;;\n"
        "p1-c; 4; P2-c; 4; p1-N; 4; P2-N; 4; dlt1-c; 5; Dlt2-C; 6;\n"
        "Design Matrix Rows=6 Cols=6 Identity;\n"
        "proc stop\n";
    ParseOutcome out = parseInput(text, "in");
    ASSERT_TRUE(out.ok()) << formatInputError(out.errors.front());
    const EngineInput& in = out.input;
    EXPECT_EQ(in.years, 1);
    EXPECT_FALSE(in.novar);
    EXPECT_EQ(in.maxfn, 100);
    EXPECT_EQ(in.nsig, 7);
    // One year leaves no later year for recaptures, so only the two within-year lines, breeders
    // and non-breeders, are expected.
    ASSERT_EQ(in.cohorts.size(), 2u);
    EXPECT_EQ(in.cohorts[0].total, 10);
    // The total "+1e1" is 10 and the written cells sum to 2.5 + .5 + 2 + 0 = 5, which leaves 5 for
    // the implied cell.
    EXPECT_THAT(in.cohorts[0].cells, ElementsAre(2.5, .5, 2, 0, 5));
    EXPECT_EQ(in.cohorts[1].sourceLine, 4);
    EXPECT_THAT(in.cohorts[1].cells, ElementsAre(1, 1, 2));
    // A transition row has one entry per pair of successive years. With a single year that is
    // none, so "psi-cc;;" is a complete, empty row.
    EXPECT_TRUE(in.pim[PsiCC].empty());
    EXPECT_THAT(in.pim[Dlt2C], ElementsAre(6));
    EXPECT_EQ(in.initialBeta, std::vector<double>(6, 0.0));  // no initial statement: logit(0.5)
}

TEST(Parser, ImpliedCellToleratesRoundingOfTwoDecimalCounts) {
    // Four written cells and the total, each rounded: the sum may exceed the total by 0.025.
    ParseOutcome ok = parseInput(withLines({{3, "COHORT=1.99:0.50 0.50 0.50 0.51 ;"}}), "in");
    ASSERT_TRUE(ok.ok()) << formatInputError(ok.errors.front());
    // The cells sum to 2.01, which is 0.02 over the total of 1.99 and within the tolerance. The
    // implied cell is then set to 0, not -0.02.
    EXPECT_EQ(ok.input.cohorts[0].cells.back(), 0);
    // Here the sum exceeds the total by 0.04, more than rounding of five numbers by up to 0.005
    // each can explain.
    ParseOutcome tooMuch = parseInput(withLines({{3, "COHORT=1.97:0.50 0.50 0.50 0.51 ;"}}), "in");
    ASSERT_EQ(tooMuch.errors.size(), 1u);
    EXPECT_EQ(tooMuch.errors[0].line, 3);
}

// With a general design a column need not stand for a single probability, so initial values are
// taken as they are. The -1 and 2.5 here would be refused under an identity design.
TEST(Parser, GeneralDesignTakesLinkScaleInitialValues) {
    std::vector<std::string> lines = kStandard3;
    lines[30] = "design matrix rows=8 cols=3;";
    // One element holds three lines of text: matrix rows may share a line or run over several, as
    // the semicolon ends a row.
    lines[31] = "1 0 0; 1 1 0; 0 1 0; 0 1 1;\n0 0 1; 1 0 1; .5 -1 2e-1; 0 0 0;\ninitial; -1 2.5 0 7 8;";
    ParseOutcome out = parseInput(join(lines), "in");
    ASSERT_TRUE(out.ok()) << formatInputError(out.errors.front());
    const EngineInput& in = out.input;
    EXPECT_FALSE(in.identity);
    EXPECT_EQ(in.designRows, 8);
    EXPECT_EQ(in.designCols, 3);
    ASSERT_EQ(in.design.size(), 24u);
    // Row 7, columns 1 and 3 of the row-by-row storage, written as ".5" and "2e-1".
    EXPECT_EQ(in.design[6 * 3 + 0], .5);
    EXPECT_EQ(in.design[6 * 3 + 2], .2);
    // The design has three columns, so the 7 and 8 at the end of the statement are dropped.
    EXPECT_THAT(in.initialBeta, ElementsAre(-1, 2.5, 0));
    // npar differs from the columns, and two values lie beyond them: notes, not errors.
    ASSERT_EQ(in.notes.size(), 2u);
    EXPECT_THAT(in.notes[0], HasSubstr("npar=8"));
    EXPECT_THAT(in.notes[1], HasSubstr("ignored"));
}

// Column names are quoted, so that ":", "(", blanks, ";" and comment marks stay in them.
TEST(Parser, DesignNamesAreReadRaw) {
    std::vector<std::string> lines = kStandard3;
    lines[30] = "design matrix rows=8 cols=3;";
    // A doubled quote stands for one quote inside a name. Names may be separated by blanks, tabs,
    // newlines or comments, and a comment is skipped only outside the quotes.
    lines[31] = "1 0 0; 1 1 0; 0 1 0; 0 1 1;\n0 0 1; 1 0 1; 1 0 0; 0 0 0;\n"
                "design NAMES 'SRV-C:(Intercept)' /* a comment */\n 'it''s; /* x */ a name'\t'PSI-NC:lag(prey,1)';\n"
                "initial; -1 2.5 0;";
    ParseOutcome out = parseInput(join(lines), "in");
    ASSERT_TRUE(out.ok()) << formatInputError(out.errors.front());
    EXPECT_THAT(out.input.designNames,
                ElementsAre("SRV-C:(Intercept)", "it's; /* x */ a name", "PSI-NC:lag(prey,1)"));
    // Raw reading must stop at the end of the names statement, or the initial values after it
    // would be lost.
    EXPECT_THAT(out.input.initialBeta, ElementsAre(-1, 2.5, 0));

    // Without the statement there are no names.
    EXPECT_TRUE(parseInput(join(kStandard3), "in").input.designNames.empty());
}

TEST(Parser, DesignNamesErrorsNameTheirLine) {
    struct Case {
        std::string names;
        std::string says;
    };
    // The second and third cases have eight items, matching the eight columns, so a wrong count
    // cannot be what is reported. The last case has five quotes, an odd number, so one of them
    // stays open.
    const std::vector<Case> cases = {
        {"design names 'a' 'b';", "2 names for 8 design columns"},
        {"design names 'a' b 'c' 'd' 'e' 'f' 'g' 'h';", "design column name 'b' must be in single quotes"},
        {"design names 'a' '' 'c' 'd' 'e' 'f' 'g' 'h';", "is empty"},
        {"design names 'a 'b' 'c';", "not closed on its line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        std::vector<std::string> lines = kStandard3;
        // The names follow the matrix statement on the same line, which makes 31 the expected line
        // for every case.
        lines[30] = "design matrix rows=8 cols=8 identity; " + c.names;
        ParseOutcome out = parseInput(join(lines), "in");
        ASSERT_FALSE(out.errors.empty());
        EXPECT_EQ(out.errors[0].line, 31);
        EXPECT_THAT(out.errors[0].message, HasSubstr(c.says));
    }
    // After "initial" the statement is out of place.
    std::vector<std::string> lines = kStandard3;
    lines[31] += " design names 'a' 'b' 'c' 'd' 'e' 'f' 'g' 'h';";
    ParseOutcome late = parseInput(join(lines), "in");
    ASSERT_FALSE(late.errors.empty());
    EXPECT_THAT(late.errors[0].message, HasSubstr("'design names' statement is out of place"));
}

// In this data type one line per year covers breeders and non-breeders together, with seven
// written cells and one implied. ALPHA takes the place of PI and has an entry for each of the
// three years, where PI has two.
TEST(Parser, NoKnownNonBreedersDataAreNamedByAlpha) {
    std::vector<std::string> lines = kStandard3;
    lines[10] = "COHORT=4:1 1 0 0 0 1 0 /* CC CN NC C0 0C NN N0 0N */;";
    lines[11] = "COHORT=2:1 0 0 0 0 0 0 /* CC CN NC C0 0C NN N0 0N */;";
    lines[12] = "COHORT=2:0 0 0 1 0 1 0 /* CC CN NC C0 0C NN N0 0N */;";
    // Three within-year lines are enough here, so the other three are blanked: 6 recapture lines +
    // 3 make the 9 cohorts expected below.
    lines[13] = lines[14] = lines[15] = "";
    lines[23] = "ALPHA; 4 5 6;";
    lines[30] = "design matrix rows=9 cols=9 identity;";
    ParseOutcome out = parseInput(join(lines), "in");
    ASSERT_TRUE(out.ok()) << formatInputError(out.errors.front());
    EXPECT_EQ(out.input.type, DataType::NoKnownNonBreeders);
    ASSERT_EQ(out.input.cohorts.size(), 9u);
    EXPECT_EQ(out.input.cohorts[6].kind, LineKind::WithinAll);
    // The written cells already sum to the total of 2, so the implied eighth cell is 0.
    EXPECT_THAT(out.input.cohorts[8].cells, ElementsAre(0, 0, 0, 1, 0, 1, 0, 0));
    EXPECT_THAT(out.input.pim[PiOrAlpha], ElementsAre(4, 5, 6));
}

// Parse, then the checks that need the model, as the Engine does.
std::vector<Error> allErrors(const std::string& text) {
    ParseOutcome out = parseInput(text, "modelinp.007");
    // A Model is built only from input that parsed, so parse errors and model errors never appear
    // in one list.
    if (!out.ok()) return out.errors;
    Model model(out.input);
    return checkModel(out.input, model);
}

TEST(Parser, ReportsBrokenInputWithItsLine) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> changes;
        long line;
        // When this is empty, only the file, the line and the formatted text are checked.
        std::vector<std::string> words;  // each must appear in the message
    };
    const std::vector<Case> cases = {
        {"count on a recapture line", {{5, "COHORT=2:1 0 0 ;"}}, 5,
         {"release year 1, state 3", "4 counts expected", "3 found"}},
        {"count on a within-year line", {{13, "COHORT=1:1 0 0 0 0 /* CC CN NC C0 0C */;"}}, 13,
         {"year 2, breeders", "within-year", "4 counts expected", "5 found"}},
        {"missing PIM row", {{22, ""}}, 23, {"missing PIM row 'PSI-NC'"}},
        {"misspelt PIM row", {{26, "P2-X; 6 6 6;"}}, 26, {"'P2-C' expected", "'P2-X'"}},
        {"PIM entry count", {{25, "P1-C; 6 6;"}}, 25, {"'P1-C' has 2 entries", "3 expected"}},
        {"index above D", {{30, "DLT2-C; 8 9 8;"}}, 30, {"'DLT2-C', entry 2", "index 9", "D = 8"}},
        {"malformed number", {{7, "COHORT=1:0 0x ;"}}, 7, {"'0x' is not a number"}},
        {"malformed exponent", {{8, "COHORT=1:0 1e ;"}}, 8, {"'1e' is not a number"}},
        {"unterminated comment", {{29, "DLT1-C; 7 /* 7 7;"}}, 29, {"unterminated comment"}},
        {"total below the cells", {{3, "COHORT=1:0 1 1 0 ;"}}, 3, {"total 1 is below the sum of its cells, 2"}},
        {"negative count", {{4, "COHORT=0:0 -1 0 0 ;"}}, 4, {"negative"}},
        {"initial value of 1", {{32, "initial; .95 1 .95 .4 .5 .1;"}}, 32, {"column 2", "strictly between 0 and 1"}},
        {"initial value of 0", {{32, "initial; 0;"}}, 32, {"column 1", "strictly between 0 and 1"}},
        {"no years", {{2, "proc model addcell strata=2 nyrs=0 npar=5;"}}, 2, {"nyrs=0"}},
        {"strata", {{2, "proc model addcell strata=3 nyrs=3 npar=8;"}}, 2, {"strata must be 2"}},
        {"no addcell", {{2, "proc model strata=2 nyrs=3 npar=8;"}}, 2, {"addcell"}},
        {"unknown statement", {{17, "proc fit now;"}}, 17, {"unexpected statement 'proc'"}},
        {"statement out of place", {{17, "proc model addcell strata=2 nyrs=3;"}}, 17, {"out of place"}},
        {"missing estimate statement", {{18, ""}}, 19, {"missing estimate statement"}},
        {"no PROC STOP", {{33, ""}}, 33, {"ends without PROC STOP"}},
        {"identity not square", {{31, "design matrix rows=8 cols=9 identity;"}}, 31, {"square"}},
        {"design row too short", {{31, "design matrix rows=2 cols=2;"}, {32, "1 0; 1;"}}, 32,
         {"design matrix row 2", "2 numbers expected, 1 found"}},
        {"too many cohort lines", {{17, "COHORT=0:0 0 ;"}}, 17, {"12 cohort lines expected", "13 found"}},
        // Found by the model: a breeder seen with her calf the next year while PSI-CC is fixed at 0.
        {"impossible cell", {{3, "COHORT=2:1 1 0 0 ;"}}, 3, {}},
        // Both capture probabilities of year 1 fixed at 0 while breeders were seen that year.
        {"zero denominator", {{25, "P1-C; 0 6 6;"}, {26, "P2-C; 0 6 6;"}}, 11, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Error> errors = allErrors(withLines(c.changes));
        ASSERT_FALSE(errors.empty());
        // One mistake may lead to further errors, so only the first is compared.
        const Error& e = errors.front();
        EXPECT_EQ(e.file, "modelinp.007");
        EXPECT_EQ(e.line, c.line) << e.message;
        for (const std::string& w : c.words) EXPECT_THAT(e.message, HasSubstr(w));
        EXPECT_EQ(formatInputError(e), "modelinp.007:" + std::to_string(c.line) + ": error: " + e.message);
    }
}

// A bad statement must not stop the parser or upset the statements after it: "P2-X" still fills
// the place of P2-C, so the rows below it raise no errors. The changes are listed out of order,
// but withLines places each by its number.
TEST(Parser, CollectsEveryErrorInLineOrder) {
    ParseOutcome out = parseInput(withLines({{32, "initial; .95 1.5;"},
                                             {7, "COHORT=1:0 x ;"},
                                             {26, "P2-X; 6 6 6;"},
                                             {13, "COHORT=1:1 0 0 /* CC CN NC C0 0C */;"}}),
                                  "f");
    std::vector<long> lines;
    for (const Error& e : out.errors) lines.push_back(e.line);
    // Matches the whole list, so a follow-up error from any of the four mistakes would fail the
    // test too.
    EXPECT_THAT(lines, ElementsAre(7, 13, 26, 32));
}

// The open comment swallows the rest of the input, PROC STOP included. None of the statements lost
// this way may be reported as missing, and the line given is where the comment opens.
TEST(Parser, UnterminatedCommentIsTheOnlyErrorItCauses) {
    ParseOutcome out = parseInput(withLines({{20, "PSI-CC; 0 0; /* forgot to close"}}), "f");
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0].line, 20);
}

TEST(Parser, RefusesSizesThatWouldExhaustMemory) {
    // An identity matrix is stored in full, so these sizes would ask for ten billion entries. The
    // size has to be refused before the matrix is allocated.
    ParseOutcome big = parseInput(withLines({{31, "design matrix rows=100000 cols=100000 identity;"}}), "f");
    ASSERT_FALSE(big.ok());
    EXPECT_THAT(big.errors[0].message, HasSubstr("too large"));
    // Twenty nines do not fit in 64 bits, so the number must be refused as too large and not wrap
    // round to a small year count.
    ParseOutcome years = parseInput(withLines({{2, "proc model addcell strata=2 nyrs=99999999999999999999;"}}), "f");
    ASSERT_FALSE(years.ok());
    EXPECT_THAT(years.errors[0].message, HasSubstr("too large"));
}

TEST(Parser, EmptyInputSaysWhatIsMissing) {
    ParseOutcome out = parseInput("", "empty.inp");
    ASSERT_FALSE(out.ok());
    // Other errors may come before this one, so the last is taken. Empty text still gets a line
    // number, 1.
    EXPECT_EQ(formatInputError(out.errors.back()), "empty.inp:1: error: the input ends without PROC STOP");
}

TEST(ParseNumber, FollowsTheLanguage) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // The whole text must be a decimal number with at least one digit. Forms that the C library's
    // strtod accepts, such as "0x10" and "nan", are refused, and so is "1e999", which is beyond
    // the range of a double.
    const Case cases[] = {{"12", 12},     {"-3.5", -3.5}, {".95", .95},       {"+2", 2},      {"1e3", 1000},
                          {"2.5E-1", .25}, {"5.", 5},     {"", std::nullopt}, {".", std::nullopt},
                          {"1e", std::nullopt}, {"1.2.3", std::nullopt}, {"0x10", std::nullopt},
                          {"1e999", std::nullopt}, {"nan", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(parseNumber(c.text), c.value) << c.text;
    // Leading zeros do not switch to octal, which would give 34. The second argument is an upper
    // limit, and a value above it gives no result instead of being cut down to it.
    EXPECT_EQ(parseWholeNumber("0042", 100), 42);
    EXPECT_EQ(parseWholeNumber("101", 100), std::nullopt);
    EXPECT_EQ(parseWholeNumber("-1", 100), std::nullopt);
    // Too long for any built-in integer type of 64 bits, so the limit must hold even where plain
    // accumulation would overflow.
    EXPECT_EQ(parseWholeNumber("99999999999999999999999", 1000), std::nullopt);
}

}  // namespace
}  // namespace kv::fit
