// Inputs written for analysis: NOVAR left out with a comment the Engine reads as one, the name
// and the model's structure kept; NPAR= set to the design's size.
#include <gtest/gtest.h>

#include "common/textfile.h"
#include "enginefiles/analysis_input.h"
#include "enginefiles/input_places.h"
#include "enginefiles/model_set.h"
#include "enginefiles/run_text.h"

namespace kv {
namespace {

// The expected notice carries its own CRLF, so PROC ESTIMATE starts on a fresh line after it.
const std::string kComment = std::string(kNovarLeftOutComment) + "\r\n";

// Three functions are held to one answer for the same text: withoutNovar returns nothing exactly
// where saysNovar is false, and analysisText then hands the text back unchanged.
TEST(AnalysisInput, NovarOfTheEstimateStatementIsLeftOutWithACommentBeforeIt) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> expected;  // nothing: the text says no NOVAR
    };
    // A removed NOVAR takes one neighbouring blank or tab with it, so "NOVAR\tNOVAR NAME=a" leaves
    // a single blank before NAME=. The notice goes directly before PROC ESTIMATE, even in the
    // middle of a line, and not at the start of that line. The name reaches to the semicolon, so a
    // NOVAR in "NAME=NOVAR run" belongs to it.
    const Case cases[] = {
        {"a converted input's statement", "COHORT=1:0 0;\r\nPROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1;\r\nPIM;",
         "COHORT=1:0 0;\r\n" + kComment + "PROC ESTIMATE MAXFN=64000 NSIG=9 NAME=MOD1;\r\nPIM;"},
        {"lower case, last before NAME=", "proc estimate maxfn=10 novar name=a;\r\n",
         kComment + "proc estimate maxfn=10 name=a;\r\n"},
        {"twice, and a tab after it", "PROC ESTIMATE NOVAR\tNOVAR NAME=a;", kComment + "PROC ESTIMATE NAME=a;"},
        {"the statement after others on its line", "COHORT=1:0 0; PROC ESTIMATE NOVAR NAME=a;",
         "COHORT=1:0 0; " + kComment + "PROC ESTIMATE NAME=a;"},
        {"NOVAR in the name is the name's", "PROC ESTIMATE NAME=NOVAR run;", std::nullopt},
        {"NOVAR in a comment or the title says nothing",
         "proc title 'NOVAR';\r\n/* PROC ESTIMATE NOVAR */ PROC ESTIMATE /* NOVAR */ NAME=a;", std::nullopt},
        {"a word that holds NOVAR is another word", "PROC ESTIMATE NOVARX NAME=a;", std::nullopt},
        {"no NOVAR", "PROC ESTIMATE MAXFN=10 NAME=a;", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(withoutNovar(c.text), c.expected);
        EXPECT_EQ(saysNovar(c.text), c.expected.has_value());
        // Starts as true so that Keep has to write false; a flag left untouched would fail the
        // check below.
        bool leftOut = true;
        EXPECT_EQ(analysisText(c.text, NovarChoice::Keep, &leftOut), c.text);
        EXPECT_FALSE(leftOut);
        EXPECT_EQ(analysisText(c.text, NovarChoice::LeaveOut, &leftOut), c.expected.value_or(c.text));
        EXPECT_EQ(leftOut, c.expected.has_value());
    }
}

// What reads an input afterwards finds the same name, the same PROC STOP and the same model.
TEST(AnalysisInput, TheNameAndTheModelStructureStayAsTheyWere) {
    // The sample must say NOVAR in its estimate statement, or the edit returns nothing and the
    // test stops at the assertion after it.
    auto text = readFile(std::string(KV_TEST_DATA_DIR) + "/fitter/standard3.inp");
    ASSERT_TRUE(text.ok());
    auto edited = withoutNovar(*text);
    ASSERT_TRUE(edited);
    EXPECT_FALSE(saysNovar(*edited));
    const auto editedModel = readModelStructure(*edited);
    const auto model = readModelStructure(*text);
    ASSERT_TRUE(editedModel && model);
    EXPECT_TRUE(sameModel(*editedModel, *model));
    EXPECT_EQ(editedModel->key, model->key);
    auto rows = readPimRows(*edited, "edited");
    ASSERT_TRUE(rows.ok()) << rows.error().describe();
    auto before = readPimRows(*text, "text");
    ASSERT_TRUE(before.ok());
    // The sizes are asserted first because the loop uses one index for both lists.
    ASSERT_EQ(rows->size(), before->size());
    for (std::size_t r = 0; r < rows->size(); ++r) EXPECT_EQ((*rows)[r].indices, (*before)[r].indices);
    // The notice stands ahead of the statement that holds NAME=, so naming has to pass over it.
    // The check below wants the notice whole and the new name in the statement after it.
    auto named = prepareRunText(*edited, "PI(t)");
    ASSERT_TRUE(named.ok());
    EXPECT_NE(named->find(kComment + "PROC ESTIMATE MAXFN=64000 NSIG=9 NAME=PI(t);\r\n"), std::string::npos);
    EXPECT_NE(named->find("PROC STOP /* MODELNAME='PI(t)' */;"), std::string::npos);
    // Leaving it out again changes nothing.
    EXPECT_FALSE(withoutNovar(*edited));
}

// The second argument is an offset that bounds the search: 20 is where PROC ESTIMATE begins in the
// second text, so the "npar=2" in the name is out of reach. Blanks around the equals sign stay,
// and the number may change its length, as from 8 to 12. A statement with no NPAR=, or with one
// whose value is not a number, comes back as it was. In the last text the offset 60 lies beyond
// its 54 characters, which must be accepted as well.
TEST(AnalysisInput, NparTakesTheCountInTheModelStatementOnly) {
    const std::string text = "proc model addcell strata=2 nyrs=3 npar = 8;\r\nPROC ESTIMATE NAME=npar=2;";
    const std::size_t estimate = text.find("PROC ESTIMATE");
    EXPECT_EQ(withNpar(text, estimate, 12), "proc model addcell strata=2 nyrs=3 npar = 12;\r\nPROC ESTIMATE NAME=npar=2;");
    EXPECT_EQ(withNpar("proc model nyrs=3;\r\nPROC ESTIMATE NAME=npar=2;", 20, 5), "proc model nyrs=3;\r\nPROC ESTIMATE NAME=npar=2;");
    EXPECT_EQ(withNpar("proc model npar=x;", 18, 5), "proc model npar=x;");
    // Read as the Engine reads it: an NPAR= in the title or a comment is not the statement's.
    EXPECT_EQ(withNpar("proc title 'npar=3';\r\nproc model /* npar=4 */ npar=10;", 60, 7),
              "proc title 'npar=3';\r\nproc model /* npar=4 */ npar=7;");
}

}  // namespace
}  // namespace kv
