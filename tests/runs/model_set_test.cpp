/*
 * Checks how one converter input is turned into a set of models, when two inputs count as the same
 * model, how a set is placed in a project folder, and how progress texts, shell commands and
 * command-line refusals read. Most inputs are kInput with a statement changed by replaced(), so
 * the expected indices, line numbers and counts follow from its exact text. generateModelSet
 * supplies models that the structure tests compare with kInput and that a placement test writes to
 * disk as project runs. The two placement tests each work in a folder under the system's temporary
 * directory, named by process, and remove it at the end.
 */
#include "enginefiles/model_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "common/textfile.h"
#include "formula/model_compiler.h"
#include "runs/engine_process.h"
#include "runs/model_set_run.h"
#include "runs/project_run.h"
#include "cli/run_cli.h"

#include <sstream>

namespace kv {
namespace {

// The converter's input for three years (LF line ends; the set is written with CR LF).
const std::string kInput =
    "proc title 'three years';\n"
    "proc model addcell strata=2 nyrs=3 npar=8;\n"
    "COHORT=2:0 1 1 0 ;\n"
    "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1 old;\n"
    "PIM;\n"
    "PSI-CC; 0 0;\n"
    "SRV-C; 1 1;\n"
    "PSI-NC; 2 2;\n"
    "SRV-N; 3 3;\n"
    "PI; 4 5;\n"
    "P1-C; 6 6 6;\n"
    "P2-C; 6 6 6;\n"
    "P1-N; 6 6 6;\n"
    "P2-N; 6 6 6;\n"
    "DLT1-C; 7 7 7;\n"
    "DLT2-C; 8 8 8;\n"
    "design matrix rows=8 cols=8 identity;\n"
    "initial; .95 .6 .95 .4 .5 .1;\n"
    "PROC STOP;\n";

// Changes the first occurrence alone. If the pattern is absent, find gives npos and
// std::string::replace throws std::out_of_range, so a case whose pattern no longer matches kInput
// fails instead of quietly testing the unchanged text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// Whether two input texts are one model (both must have a readable structure).
bool sameModelText(const std::string& a, const std::string& b) {
    // An unreadable side is recorded as a failure and then gives false without touching the empty
    // optional. A caller that expects "not the same" therefore still fails when one of its texts
    // could not be read.
    const auto x = readModelStructure(a), y = readModelStructure(b);
    EXPECT_TRUE(x && y);
    return x && y && sameModel(*x, *y);
}

// The input with its design replaced by a general one (rows; columns are the row's numbers).
std::string withDesign(const std::string& input, const std::vector<std::string>& rows, int cols) {
    // The row count comes from the list, but cols is taken on trust from the caller and must match
    // the numbers in each row's string.
    std::string design = "design matrix rows=" + std::to_string(rows.size()) + " cols=" + std::to_string(cols) + ";\n";
    for (const std::string& r : rows) design += r + ";\n";
    return replaced(input, "design matrix rows=8 cols=8 identity;\n", design);
}

// The input compiled from a model description over it.
std::string compiled(const std::string& input, const std::string& description) {
    // A description that does not compile is reported here and gives an empty text. ADD_FAILURE is
    // used because the ASSERT macros return without a value and so cannot stand in a function that
    // returns a string.
    CompileOutcome out = compileModelText(input, "in.inp", description, nullptr);
    for (const FormulaError& e : out.errors) ADD_FAILURE() << description << ": " << e.message;
    return out.ok() ? out.model->text : std::string();
}

// The lines of a model's text from "PIM;" to the initial line.
std::vector<std::string> pimBlock(const SetModel& m) {
    std::vector<std::string> lines = splitLines(m.text);
    const auto pim = std::find(lines.begin(), lines.end(), "PIM;");
    // Fourteen lines are "PIM;", kInput's eleven rows, the design and the initial line, so index
    // 12 is the design. This holds for a one-line identity design followed by an initial line. If
    // "PIM;" is not found the distance is 0 and the result is empty.
    if (lines.end() - pim < 14) return {};
    return std::vector<std::string>(pim, pim + 14);
}

// The rows are named out of order and in mixed case, yet the model names use the input's spelling
// and PIM order. The later row changes fastest, so PI flips between (.) and (t) before SRV-C does.
TEST(ModelSet, TwoRowsGiveFourModelsConstantFirstInPimOrder) {
    auto set = generateModelSet(kInput, {"PI", "srv-c"}, "in.inp");
    ASSERT_TRUE(set.ok()) << set.error().describe();
    // The vectors hold the two varied rows and some rows after them, because freeing a row moves
    // the indices of all free rows below it. With SRV-C(t) its entries become 1 2, so PSI-NC moves
    // from 2 to 3 and DLT2-C from 7 to 8 while PI stays constant.
    struct Expected {
        std::string name;
        long long parameters;
        std::vector<long long> srvC, psiNC, pi, p2N, dlt2C;
    };
    const std::vector<Expected> expected = {
        {"SRV-C(.) PI(.)", 7, {1, 1}, {2, 2}, {4, 4}, {5, 5, 5}, {7, 7, 7}},
        {"SRV-C(.) PI(t)", 8, {1, 1}, {2, 2}, {4, 5}, {6, 6, 6}, {8, 8, 8}},
        {"SRV-C(t) PI(.)", 8, {1, 2}, {3, 3}, {5, 5}, {6, 6, 6}, {8, 8, 8}},
        {"SRV-C(t) PI(t)", 9, {1, 2}, {3, 3}, {5, 6}, {7, 7, 7}, {9, 9, 9}},
    };
    ASSERT_EQ(set->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const SetModel& m = (*set)[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(m.name, e.name);
        EXPECT_EQ(m.parameters, e.parameters);
        // Entries fixed at 0 take no parameter, so this row stays 0 0 in all four models and
        // numbering starts with SRV-C at 1.
        EXPECT_EQ(m.pim[0], (std::vector<long long>{0, 0}));
        EXPECT_EQ(m.pim[1], e.srvC);
        EXPECT_EQ(m.pim[2], e.psiNC);
        EXPECT_EQ(m.pim[4], e.pi);
        EXPECT_EQ(m.pim[8], e.p2N);
        EXPECT_EQ(m.pim[10], e.dlt2C);
        const std::string size = std::to_string(e.parameters);
        // The identity design is rewritten as a square of the new parameter count, one column for
        // each index in use.
        EXPECT_EQ(pimBlock(m)[12], "design matrix rows=" + size + " cols=" + size + " identity;");
    }
}

// The counts add up from 9: kInput's 8 indices, plus one because P1-C leaves the index it shared.
// PSI-NC(t) adds 1 for its second entry, while P1-C(t) and DLT2-C(t) add 2 each for three entries.
// With all three varying that is 9 + 1 + 2 + 2 = 14.
TEST(ModelSet, ThreeRowsGiveEightModelsEachVariedRowWithParametersOfItsOwn) {
    auto set = generateModelSet(kInput, {"p1-c", "DLT2-C", "PSI-NC"}, "in.inp");
    ASSERT_TRUE(set.ok()) << set.error().describe();
    const std::vector<std::pair<std::string, long long>> expected = {
        {"PSI-NC(.) P1-C(.) DLT2-C(.)", 9},  {"PSI-NC(.) P1-C(.) DLT2-C(t)", 11},
        {"PSI-NC(.) P1-C(t) DLT2-C(.)", 11}, {"PSI-NC(.) P1-C(t) DLT2-C(t)", 13},
        {"PSI-NC(t) P1-C(.) DLT2-C(.)", 10}, {"PSI-NC(t) P1-C(.) DLT2-C(t)", 12},
        {"PSI-NC(t) P1-C(t) DLT2-C(.)", 12}, {"PSI-NC(t) P1-C(t) DLT2-C(t)", 14},
    };
    ASSERT_EQ(set->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*set)[i].name, expected[i].first);
        EXPECT_EQ((*set)[i].parameters, expected[i].second) << expected[i].first;
    }

    // P1-C(.) no longer shares index 6 with the other capture rows; the start values follow the
    // old indices (6 gave .1; 7 and 8 had none, so .5).
    const SetModel& m = (*set)[5];
    // A start value is written once for each new index made from an old one. Old index 2 becomes 2
    // and 3, so .6 stands twice; old index 6 becomes 7 for P1-C and 8 for the other capture rows,
    // so .1 stands twice; old 7 becomes 9 and old 8 becomes 10, 11 and 12, each at .5.
    const std::vector<std::string> block = {
        "PIM;",
        "PSI-CC; 0 0;",
        "SRV-C; 1 1;",
        "PSI-NC; 2 3;",
        "SRV-N; 4 4;",
        "PI; 5 6;",
        "P1-C; 7 7 7;",
        "P2-C; 8 8 8;",
        "P1-N; 8 8 8;",
        "P2-N; 8 8 8;",
        "DLT1-C; 9 9 9;",
        "DLT2-C; 10 11 12;",
        "design matrix rows=12 cols=12 identity;",
        "initial; .95 .6 .6 .95 .4 .5 .1 .1 .5 .5 .5 .5;",
    };
    EXPECT_EQ(pimBlock(m), block);
    // The rest stays byte for byte but NPAR= (the new size) and NOVAR (left out, with a comment
    // line saying so), the old name (blank and all) gives way to an empty one, and the lines end
    // in CR LF.
    const std::vector<std::string> lines = splitLines(m.text);
    const std::vector<std::string> old = splitLines(kInput);
    // The one extra line is the comment about NOVAR. It stands before PROC ESTIMATE, so from there
    // on a line's index is one higher than in the old text.
    ASSERT_EQ(lines.size(), old.size() + 1);
    EXPECT_EQ(lines[0], old[0]);
    EXPECT_EQ(lines[1], "proc model addcell strata=2 nyrs=3 npar=12;");
    EXPECT_EQ(lines[2], old[2]);
    EXPECT_EQ(lines[3], kNovarLeftOutComment);
    EXPECT_EQ(lines[4], "PROC ESTIMATE MAXFN=64000 NSIG=9 NAME=;");
    EXPECT_EQ(lines.back(), "PROC STOP;");
    // Looked for in the raw text, since splitLines has already taken the line ends off the lines
    // compared above.
    EXPECT_NE(m.text.find("PIM;\r\nPSI-CC; 0 0;\r\n"), std::string::npos);
    EXPECT_TRUE(m.novarLeftOut);

    // Kept when asked.
    auto kept = generateModelSet(kInput, {"p1-c", "DLT2-C", "PSI-NC"}, "in.inp", NovarChoice::Keep);
    ASSERT_TRUE(kept.ok());
    const std::vector<std::string> keptLines = splitLines((*kept)[5].text);
    // With NOVAR kept no comment line is added, so the line count equals the input's and PROC
    // ESTIMATE is back at index 3.
    ASSERT_EQ(keptLines.size(), old.size());
    EXPECT_EQ(keptLines[3], "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=;");
    EXPECT_EQ(keptLines[1], "proc model addcell strata=2 nyrs=3 npar=12;");
    EXPECT_FALSE((*kept)[5].novarLeftOut);
    // The NOVAR choice leaves the PIM rows, the design and the start values as they were.
    EXPECT_EQ(pimBlock((*kept)[5]), block);
}

TEST(ModelSet, EntriesFixedAtZeroStayFixedAndNoInitialLineStaysWithout) {
    std::string input = replaced(kInput, "P1-C; 6 6 6;", "P1-C; 6 0 6;");
    input = replaced(input, "initial; .95 .6 .95 .4 .5 .1;\n", "");
    auto set = generateModelSet(input, {"P1-C"}, "in.inp");
    ASSERT_TRUE(set.ok()) << set.error().describe();
    ASSERT_EQ(set->size(), 2u);
    // P1-C gets index 6 to itself in the constant model. When it varies, the second free entry
    // takes the next number, 7, and the zero between them uses none up.
    EXPECT_EQ((*set)[0].pim[5], (std::vector<long long>{6, 0, 6}));
    EXPECT_EQ((*set)[1].pim[5], (std::vector<long long>{6, 0, 7}));
    // An input without start values gives a set without them: no initial line is made up from
    // default values.
    EXPECT_EQ((*set)[1].text.find("initial"), std::string::npos);
}

TEST(ModelSet, InitialValuesAreReplacedOrWrittenAfterTheDesign) {
    const std::string general = replaced(kInput, "design matrix rows=8 cols=8 identity;\n",
                                         "design matrix rows=8 cols=2;\n1 0;\n0 1;\n1 0;\n0 1;\n1 0;\n0 1;\n1 0;\n0 1;\n");
    // The expected texts also fix the line ends. A replaced line keeps the input's LF, while a new
    // one is put in as CR LF plus the statement straight after the design's last ";", so that the
    // LF already there ends it. The first case also shows that two values are accepted for eight
    // columns; kInput itself has six.
    struct Case {
        const char* what;
        std::string input;
        std::string expected;  // the text that must follow the design's statement(s)
    } cases[] = {
        {"an initial line is replaced", kInput, "identity;\ninitial; 0.25 1e-07;\nPROC STOP"},
        {"a missing one is written after an identity design",
         replaced(kInput, "initial; .95 .6 .95 .4 .5 .1;\n", ""), "identity;\r\ninitial; 0.25 1e-07;\nPROC STOP"},
        {"and after a general design's last row", replaced(general, "initial; .95 .6 .95 .4 .5 .1;\n", ""),
         "0 1;\r\ninitial; 0.25 1e-07;\nPROC STOP"},
        // Cells that name an individual covariate are cells of a row: the initial line after the
        // last row is found and replaced.
        {"a design whose cells name a covariate", replaced(general, "cols=2;\n1 0;\n", "cols=2;\n1 0.5*injury;\n"),
         "0.5*injury;\n0 1;\n1 0;\n0 1;\n1 0;\n0 1;\n1 0;\n0 1;\ninitial; 0.25 1e-07;\nPROC STOP"},
    };
    for (const Case& c : cases) {
        auto text = withInitialValues(c.input, {0.25, 1e-7});
        ASSERT_TRUE(text) << c.what;
        EXPECT_NE(text->find(c.expected), std::string::npos) << c.what << ":\n" << *text;
        // Only the start changes: the same model.
        EXPECT_TRUE(sameModelText(*text, c.input)) << c.what;
    }
    // Without a design there is no place to write the values, so nothing is returned rather than
    // the text unchanged.
    EXPECT_FALSE(withInitialValues("PROC STOP;\n", {0.5}));
}

TEST(ModelSet, RefusesWhatCannotMakeASet) {
    struct Case {
        std::string input;
        std::vector<std::string> vary;
        std::string message;
    };
    // Row names are matched without regard to case, so PI and pi are one row named twice. "PI; 0
    // 5;" is refused because with a single free entry the constant and the varying version would
    // have the same indices, and the set would hold one model twice.
    const std::vector<Case> cases = {
        {kInput, {"SRV-X"}, "the input has no PIM row \"SRV-X\" (its rows: PSI-CC, SRV-C,"},
        {kInput, {"PI", "pi"}, "the PIM row PI is named twice"},
        {kInput, {"PSI-CC"}, "the PIM row PSI-CC has fewer than two entries that are not fixed at 0"},
        {replaced(kInput, "PI; 4 5;", "PI; 0 5;"), {"PI"}, "the PIM row PI has fewer than two"},
        {kInput, {}, "no PIM row to vary was named"},
        {replaced(kInput, "rows=8 cols=8 identity;", "rows=8 cols=8;"), {"PI"}, "a model set needs an identity design"},
        {replaced(kInput, "PIM;", "PIMS;"), {"PI"}, "the PIM statement does not follow PROC ESTIMATE"},
        {replaced(kInput, "PI; 4 5;", "PI; 4 x;"), {"PI"}, "PIM row PI: \"x\" is not an index"},
    };
    for (const Case& c : cases) {
        auto set = generateModelSet(c.input, c.vary, "in.inp");
        ASSERT_FALSE(set.ok()) << c.message;
        EXPECT_EQ(set.error().file, "in.inp");
        // Just the start of each message is compared, so a case may leave out the tail, such as
        // the rest of the list of row names.
        EXPECT_EQ(set.error().message.substr(0, c.message.size()), c.message);
    }
    auto bad = generateModelSet(replaced(kInput, "PI; 4 5;", "PI; 4 x;"), {"PI"}, "in.inp");
    // Lines are counted from 1 in the whole input, not from the PIM statement: four statements,
    // "PIM;" and four rows come before PI.
    EXPECT_EQ(bad.error().line, 10);
}

// Column names belong to the design they name: a set's new identity design drops them, and
// the reader of an input's model part takes them raw, quotes and ";" included.
TEST(ModelSet, DesignNamesAreReadAndDroppedWithTheirDesign) {
    const std::string named = replaced(kInput, "identity;\n",
                                       "identity;\ndesign names 'a' 'b;c' 'it''s' 'd' 'e' 'f' 'g' 'h';\n");
    // A ";" inside quotes does not end the statement and a doubled quote stands for one, so 'b;c'
    // and 'it''s' count as one name each and the eight names fit the eight columns.
    auto model = readInputModel(named, "in.inp");
    ASSERT_TRUE(model.ok()) << model.error().describe();
    EXPECT_EQ(model->columnNames, (std::vector<std::string>{"a", "b;c", "it's", "d", "e", "f", "g", "h"}));
    EXPECT_EQ(model->initialValues.size(), 6u);
    // pimBegin and stopBegin are offsets into the very text that was passed in, so they must be
    // used with that text and not with a changed copy.
    EXPECT_EQ(named.substr(model->pimBegin, 4), "PIM;");
    EXPECT_EQ(named.substr(model->stopBegin), "PROC STOP;\n");

    auto set = generateModelSet(named, {"PI"}, "in.inp");
    ASSERT_TRUE(set.ok()) << set.error().describe();
    for (const SetModel& m : *set) {
        // The set's new design may have another number of columns, which the old names would no
        // longer fit. The initial line follows the design directly, so the names statement goes
        // together with its line end.
        EXPECT_EQ(m.text.find("design names"), std::string::npos);
        EXPECT_NE(m.text.find("identity;\r\ninitial;"), std::string::npos) << m.text;
    }

    // Dropping 'h' leaves seven names for eight columns, which is refused instead of leaving the
    // last column unnamed.
    auto wrong = readInputModel(replaced(named, " 'h';", ";"), "in.inp");
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().message.find("one quoted name per column"), std::string::npos);
}

TEST(ModelSet, ReadsThePimRowsForAChooser) {
    auto rows = readPimRows(kInput, "in.inp");
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 11u);
    EXPECT_EQ((*rows)[4].name, "PI");
    EXPECT_EQ((*rows)[4].indices, (std::vector<long long>{4, 5}));
    EXPECT_FALSE((*rows)[0].varies());
    // varies() is about whether a row can be varied, not whether it varies now: P1-C is 6 6 6, one
    // index throughout, but has three free entries. PSI-CC above has none.
    EXPECT_TRUE((*rows)[5].varies());
    // Each named row is either constant or varying, so the size doubles with each row: 2 to the
    // power 10 is 1024.
    EXPECT_EQ(modelSetSize(10), 1024u);
}

TEST(ModelStructure, SameDataAndSpaceOfRealsWhateverTheNamesNumbersOptionsAndParametrisation) {
    ASSERT_TRUE(readModelStructure(kInput).has_value());
    // kInput's design spelled out: one column per index, here reordered and scaled.
    const std::vector<std::string> shuffled = {"0 0 0 0 0 0 0 2", "0 0 0 0 0 0 -1 0", "0 0 0 0 0 3 0 0",
                                               "0 0 0 0 .5 0 0 0", "0 0 0 1 0 0 0 0", "0 0 1 0 0 0 0 0",
                                               "0 7 0 0 0 0 0 0", "1 0 0 0 0 0 0 0"};
    struct Case {
        const char* what;
        std::string text;
        bool same;
    };
    // Two inputs are the same model when their data agree and their designs allow the same values
    // of the real parameters. Renumbering indices, or reordering and scaling design columns,
    // leaves that space alone; tying two entries, as in "PI; 4 4;", makes it smaller. The names of
    // PIM rows count as data, so renaming PI makes another model.
    const Case cases[] = {
        {"other name, title, options, NPAR and start values",
         replaced(replaced(replaced(replaced(kInput, "NAME=MOD1 old", "NAME=x"), "'three years'", "'t'"),
                           "NOVAR MAXFN=64000", "MAXFN=100"),
                  "npar=8", "npar=12"),
         true},
        {"indices swapped within a row", replaced(kInput, "PI; 4 5;", "PI; 5 4;"), true},
        {"indices exchanged between rows",
         replaced(replaced(kInput, "SRV-C; 1 1;", "SRV-C; 7 7;"), "DLT1-C; 7 7 7;", "DLT1-C; 1 1 1;"), true},
        {"the same count written otherwise", replaced(kInput, "COHORT=2:0 1 1 0 ;", "COHORT=2.0:0 1 1.00 0 /* x */;"), true},
        {"another PIM", replaced(kInput, "PI; 4 5;", "PI; 4 4;"), false},
        {"two rows sharing", replaced(kInput, "DLT2-C; 8 8 8;", "DLT2-C; 7 7 7;"), false},
        {"other data", replaced(kInput, "COHORT=2:0 1 1 0 ;", "COHORT=3:0 1 1 0 ;"), false},
        {"a general design of the same columns, reordered and scaled", withDesign(kInput, shuffled, 8), true},
        // PI's two entries by an intercept and the second year's difference: the same reals.
        {"PI by its own indices and PI ~ time", compiled(kInput, "PI ~ time\n"), true},
        {"PI ~ trend over two years is PI ~ time", compiled(kInput, "PI ~ trend\n"), true},
        {"PI ~ 1 is not the input's PI by year", compiled(kInput, "PI ~ 1\n"), false},
        {"P1-C by year of its own against P1-C shared with the other capture rows",
         replaced(replaced(kInput, "P1-C; 6 6 6;", "P1-C; 9 10 11;"), "rows=8 cols=8", "rows=11 cols=11"), false},
        {"an entry fixed at 0 against a free one",
         replaced(replaced(kInput, "PSI-CC; 0 0;", "PSI-CC; 0 9;"), "rows=8 cols=8", "rows=9 cols=9"), false},
        {"PI named ALPHA (other data)", replaced(kInput, "PI; 4 5;", "ALPHA; 4 5;"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // compiled() gives an empty text when a description fails, and comparing that would only
        // blur the cause.
        ASSERT_FALSE(c.text.empty());
        EXPECT_EQ(sameModelText(c.text, kInput), c.same);
    }
    // P1-C runs over three years: a line through them is not a value for each.
    const std::string byYear = replaced(replaced(kInput, "P1-C; 6 6 6;", "P1-C; 9 10 11;"), "rows=8 cols=8", "rows=11 cols=11");
    // Describing P1-C gives it parameters of its own, apart from the index 6 it shares in kInput.
    // byYear spells that out as indices 9, 10 and 11, which is why its design grows from 8 to 11.
    EXPECT_TRUE(sameModelText(compiled(kInput, "P1-C ~ time\n"), byYear));
    EXPECT_FALSE(sameModelText(compiled(kInput, "P1-C ~ trend\n"), byYear));
    EXPECT_FALSE(sameModelText(compiled(kInput, "P1-C ~ trend\n"), compiled(kInput, "P1-C ~ time\n")));

    // A text without a model gives an empty optional, with no error to inspect.
    EXPECT_FALSE(readModelStructure("PROC TITLE 'x';\nPROC STOP;\n").has_value());
    EXPECT_FALSE(readModelStructure(replaced(kInput, "DLT2-C; 8 8 8;", "DLT2-C; 9 9 9;")).has_value())
        << "an index beyond the design";
    // A set's renumbered model reads as the input it was made from.
    auto set = generateModelSet(kInput, {"SRV-C", "PI"}, "in.inp");
    ASSERT_TRUE(set.ok());
    // SRV-C and PI share no index with other rows in kInput, so SRV-C(.) PI(t) repeats the pattern
    // 1 1 and 4 5 exactly. The changed NPAR=, name and NOVAR do not count. Model 0 ties PI's two
    // entries and so is a smaller model.
    EXPECT_TRUE(sameModelText((*set)[1].text, kInput));  // SRV-C(.) PI(t)
    EXPECT_FALSE(sameModelText((*set)[0].text, kInput));
}

// Add alternatives may offer one model twice: PI ~ 1 + time is PI ~ time. The set fits it
// once and says so.
TEST(ModelStructure, OneModelTwiceInASetIsFittedOnce) {
    // Beyond name and text the fields are left empty, so the match has to come from reading each
    // text. Over two years a trend is an intercept and a slope, two numbers for two values, which
    // is the same space as PI ~ time.
    SetModel a{"PI~time", compiled(kInput, "PI ~ time\n"), {}, {}, 0};
    SetModel b{"PI~1", compiled(kInput, "PI ~ 1\n"), {}, {}, 0};
    SetModel c{"PI~trend", compiled(kInput, "PI ~ trend\n"), {}, {}, 0};
    const std::vector<SetModel> set = {a, b, c};
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kv_twice_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<SetModelPlace> places = placeModelSet(folder, set, {});
    EXPECT_EQ(places[0].state, SetModelPlace::State::New);
    EXPECT_EQ(places[1].state, SetModelPlace::State::New);
    // The first of two equal models keeps its place as new and the later one points back to it;
    // sameAs is an index into the set, not a run number.
    EXPECT_EQ(places[2].state, SetModelPlace::State::SameInSet);
    EXPECT_EQ(places[2].sameAs, 0u);
    EXPECT_EQ(alreadyFittedText(set, places),
              "1 model of the set is another of its models in another parametrisation (the same space of real "
              "parameters) and is fitted once: PI~trend is PI~time");
    // Only two inputs are written, and a held model is found in either parametrisation.
    auto commands = writeModelSetInputs(folder, "/bin/Varnholt", set, ProjectRows{});
    ASSERT_TRUE(commands.ok()) << commands.error().describe();
    // There is one command for each model to be fitted, so PI~trend gets none.
    EXPECT_EQ(commands->size(), 2u);
    std::filesystem::remove_all(folder);
}

// The road: a set fitted, then a larger one over the same rows. The project's models
// are recognised by structure although their names differ from the new set's.
TEST(ModelStructure, AnOverlappingSetFindsTheModelsTheProjectHolds) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kv_place_" + std::to_string(::getpid()));
    // A run that stopped at an ASSERT never reaches the removal at the end, and process numbers
    // come round again. Old run inputs left here would be found as models the project holds.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto first = generateModelSet(kInput, {"SRV-C", "PI"}, "in.inp");
    ASSERT_TRUE(first.ok());
    std::vector<TableRow> rows;
    for (std::size_t i = 0; i < first->size(); ++i) {
        // Run numbers start at 1, which leaves 0 free below to mean "not held". The number ties a
        // table row, through its last cell, to the input file that writeRunInput puts in the
        // folder.
        const ProjectRun run = projectRun(static_cast<long long>(i + 1), (*first)[i].name);
        ASSERT_TRUE(writeRunInput(folder, run, (*first)[i].text).ok());
        rows.push_back({run.name, "-1.0000", "2.0000", "1", "1.0000", "1", "1.0000", std::to_string(i + 1)});
    }
    // A model whose input is gone counts by its name.
    rows.push_back({"SRV-C(t) PI(t) DLT1-C(t)", "-1.0000", "2.0000", "1", "1.0000", "1", "1.0000", "9"});
    auto second = generateModelSet(kInput, {"SRV-C", "PI", "DLT1-C"}, "in.inp");
    ASSERT_TRUE(second.ok());
    const std::vector<SetModelPlace> places = placeModelSet(folder, *second, rows);
    // DLT1-C changes fastest, so every second model has DLT1-C(.) and matches runs 1 to 4 in turn
    // by structure. The last one, with all three rows varying, matches run 9 by name because no
    // input was written for it. The other three are held by neither.
    std::vector<long long> held;
    for (const SetModelPlace& p : places)
        held.push_back(p.state == SetModelPlace::State::InProject ? p.run.number : 0);
    // DLT1-C(.) is the input's own DLT1-C: those four are the first set's models.
    EXPECT_EQ(held, (std::vector<long long>{1, 0, 2, 0, 3, 0, 4, 9}));
    // The last argument limits how many matches are spelled out: five are counted, two are listed,
    // and "..." stands for the rest.
    EXPECT_EQ(alreadyFittedText(*second, places, 2),
              "5 of 8 models are fitted already (the project holds a model of the same data and the same space of "
              "real parameters): "
              "SRV-C(.) PI(.) DLT1-C(.) is #1 \"SRV-C(.) PI(.)\"; SRV-C(.) PI(t) DLT1-C(.) is #2 \"SRV-C(.) PI(t)\"; ...");
    EXPECT_EQ(alreadyFittedText(*first, placeModelSet(folder, *first, {})), "");
    std::filesystem::remove_all(folder);
}

TEST(EngineOutput, BootstrapProgressIsTheLastWholeLine) {
    struct Case {
        const char* output;
        long long done, replicates;  // 0 of 0: none
    };
    // Output may be read while the engine is still writing, so "bootstrap: 2" without a line end
    // is ignored and the 10 before it stands. A count that is not a number, or 7 of 3, is no
    // progress at all.
    const Case cases[] = {
        {"", 0, 0},
        {"bootstrap: 10 of 1000 replicates\nbootstrap: 20 of 1000 replicates\n", 20, 1000},
        {"bootstrap: 10 of 1000 replicates\r\nbootstrap: 2", 10, 1000},
        {"bootstrap: 5 of x replicates\nbootstrap: 7 of 3 replicates\nother\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const auto p = lastBootstrapProgress(c.output);
        EXPECT_EQ(p.has_value(), c.replicates > 0);
        if (p) {
            EXPECT_EQ(p->done, c.done);
            EXPECT_EQ(p->replicates, c.replicates);
        }
    }
}

TEST(ModelSetText, ProgressAndShellQuoting) {
    // The time left is the elapsed time scaled by models left over models done: 10 s for 256
    // leaves 768, hence 30 s, and 3725 s for one of three leaves 7450 s, or 2:04:10. With none
    // done there is nothing to scale, and with all done nothing is left, so both texts omit it.
    EXPECT_EQ(modelSetProgressText(0, 1024, 0, 0.4), "0/1024 models, 0:00 elapsed");
    EXPECT_EQ(modelSetProgressText(256, 1024, 2, 10), "256/1024 models, 2 failed, 0:10 elapsed, about 0:30 left");
    EXPECT_EQ(modelSetProgressText(1, 3, 0, 3725), "1/3 models, 1:02:05 elapsed, about 2:04:10 left");
    EXPECT_EQ(modelSetProgressText(4, 4, 0, 61), "4/4 models, 1:01 elapsed");

    EXPECT_EQ(shellQuote("/tmp/a b"), "'/tmp/a b'");
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote is written, and the quoting is opened again.
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuote(""), "''");
    // The run's files are named relative to the folder, so the command changes there first, and &&
    // keeps the engine from starting if that fails. The run number is padded to three digits, 7
    // giving 007.
    EXPECT_EQ(engineShellCommand("/p/set 1", "/bin/Varnholt", projectRun(7, "x")),
              "cd '/p/set 1' && '/bin/Varnholt' i=modelinp.007 l=modelout.007 profile=off");
}

TEST(ModelSetCommands, BadArgumentsAreRefusedWithTheirReason) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // "--project a" and "--project=b" are two spellings of one option, so together they count as
    // given twice. A flag such as --print-commands refuses a value even when it reads "yes".
    const std::vector<Case> cases = {
        {{"fit"}, "fit: expected one INPUT file, got 0"},
        {{"fit", "in.inp", "--project"}, "fit: --project: a value is missing"},
        {{"fit", "in.inp", "--project", "a", "--project=b"}, "fit: --project is given twice"},
        {{"fit", "in.inp", "--bogus"}, "fit: unknown option \"--bogus\""},
        {{"fit", "in.inp"}, "fit: --project DIR is required"},
        {{"model-set", "in.inp", "--project", "d"}, "model-set: --vary ROW[,ROW...] and --project DIR are required"},
        {{"model-set", "in.inp", "--vary", "PI", "--project", "d", "--jobs", "0"},
         "model-set: --jobs: \"0\" is not a whole number of at least 1"},
        {{"model-set", "in.inp", "--vary", "PI", "--project", "d", "--print-commands=yes"},
         "model-set: --print-commands takes no value"},
        {{"collect"}, "collect: expected one folder DIR, got 0"},
        {{"collect", "/nonexistent/kv-folder"}, "/nonexistent/kv-folder: cannot list the folder"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(runCli(c.args, out, err, 1), kCliBadInput) << c.message;
        // 17 is the length of the program name with its colon and blank; the comparison stops at
        // the end of the expected message, so more text may follow it.
        EXPECT_EQ(err.str().substr(0, 17 + c.message.size()), "kelvandrost-cli: " + c.message) << err.str();
    }
    std::ostringstream out, err;
    EXPECT_EQ(runCli({"model-set", "--help"}, out, err, 1), kCliOk);
    EXPECT_EQ(out.str().substr(0, 40), "usage: kelvandrost-cli model-set INPUT -");
}

}  // namespace
}  // namespace kv
