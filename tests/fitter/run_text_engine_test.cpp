// The steps that write a model name into an input (Run, fit, model-set) find NAME= and PROC STOP
// where the Engine's parser finds them: each rewritten input is read back by the parser.
#include <gtest/gtest.h>

#include <string>

#include "common/textfile.h"
#include "enginefiles/input_places.h"
#include "enginefiles/model_set.h"
#include "enginefiles/run_text.h"
#include "fitter/parser.h"

namespace kv::fit {
namespace {

// Line ends are brought to CRLF whatever the example file uses, because the replacements and
// checks below spell out "\r\n".
std::string standardInput() {
    auto text = readFile(std::string(KV_TEST_DATA_DIR) + "/fitter/standard3.inp");
    EXPECT_TRUE(text);
    return joinLinesCrlf(splitLines(*text));
}

// Changes the first occurrence only. If the text to replace is missing, the expectation names it
// and replace then throws, so a case cannot run on an input that was never altered.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// These three must match the lines of standard3.inp character for character, since replaced looks
// for them literally.
const std::string kTitle = "proc title 'simulated data for MULTI-STATE CAP/RECAP W/ MIS-CLASSIFIED STATES';";
const std::string kEstimate = "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1;";
const std::string kStop = "PROC STOP /* MODELNAME='MOD1' */;";

// Each case moves, hides or respells the places where the name belongs. The rewritten text then
// goes through the Engine's parser, which must find the new name and an unchanged title.
TEST(RunTextAsTheEngineReadsIt, TheNameGoesWhereTheEngineLooksAndNowhereElse) {
    const std::string base = standardInput();
    struct Case { const char* what; std::string text; std::string title; };
    const Case cases[] = {
        {"as the converter writes it", base, "simulated data for MULTI-STATE CAP/RECAP W/ MIS-CLASSIFIED STATES"},
        {"NAME= and PROC STOP in the title", replaced(base, kTitle, "proc title 'A NAME=x; PROC STOP';"),
         "A NAME=x; PROC STOP"},
        {"PROC STOP and NAME= in a comment before the estimate",
         replaced(base, kEstimate, "/* old: NAME=M0; PROC STOP; */\r\n" + kEstimate),
         "simulated data for MULTI-STATE CAP/RECAP W/ MIS-CLASSIFIED STATES"},
        {"lower case, a blank before =", replaced(base, kEstimate, "proc estimate novar name =MOD1;"),
         "simulated data for MULTI-STATE CAP/RECAP W/ MIS-CLASSIFIED STATES"},
        {"a tab before NAME=", replaced(base, kEstimate, "PROC ESTIMATE\tNAME=MOD1;"),
         "simulated data for MULTI-STATE CAP/RECAP W/ MIS-CLASSIFIED STATES"},
        {"PROC STOP split by a comment, in lower case", replaced(base, kStop, "proc /* end */ stop;"),
         "simulated data for MULTI-STATE CAP/RECAP W/ MIS-CLASSIFIED STATES"},
    };
    for (const auto& c : cases) {
        // The input must parse before it is rewritten, so a later failure can only come from the
        // rewriting.
        ASSERT_TRUE(parseInput(c.text, "in").ok()) << c.what;
        auto prepared = prepareRunText(c.text, "new name");
        ASSERT_TRUE(prepared) << c.what << ": " << prepared.error().describe();
        ParseOutcome read = parseInput(runInputFileText(*prepared), "in");
        ASSERT_TRUE(read.ok()) << c.what << ": " << read.errors[0].describe() << "\n" << *prepared;
        EXPECT_EQ(read.input.name, "new name") << c.what;
        // A rewrite that took the NAME= inside the title for the real one would show up here as a
        // changed title.
        EXPECT_EQ(read.input.title, c.title) << c.what;
        // The text must still hold a closing quote and comment end as in kStop, even in the last
        // case, whose own PROC STOP carries no model name.
        EXPECT_NE(prepared->find("' */;\r\n"), std::string::npos) << c.what;
    }
}

TEST(RunTextAsTheEngineReadsIt, TextsTheEngineWouldNotNameAreRefused) {
    const std::string base = standardInput();
    const std::string noName[] = {
        replaced(base, kEstimate, "PROC ESTIMATE NOVAR /* NAME=MOD1 */;"),
        replaced(base, kTitle, "proc title 'NAME=x';") + "",
    };
    // A NAME= inside a comment does not count, so there is no place to write the name and the text
    // is refused.
    EXPECT_FALSE(checkRunText(noName[0]));
    EXPECT_FALSE(findInputPlaces(noName[0]).nameBegin);
    // A title holding NAME= does not hide the real one.
    EXPECT_TRUE(checkRunText(noName[1]));
    // PROC STOP only in a comment: no end the Engine would find.
    const std::string commentedStop = replaced(base, kStop, "/* PROC STOP; */");
    // The check made before a run and the parser must agree that a commented PROC STOP ends
    // nothing.
    EXPECT_FALSE(checkRunText(commentedStop));
    EXPECT_FALSE(parseInput(commentedStop, "in").ok());
}

// The title holds both NAME= and a semicolon inside its quotes, so neither may be taken for the
// real name or the end of the statement.
TEST(RunTextAsTheEngineReadsIt, ModelSetInputsNameTheirModelsWithATitleHoldingNameEquals) {
    const std::string text = replaced(standardInput(), kTitle, "proc title 'PI by time; NAME=x;';");
    auto models = generateModelSet(text, {"PI"}, "in.inp");
    ASSERT_TRUE(models) << models.error().describe();
    // Varying PI alone gives two models.
    ASSERT_EQ(models->size(), 2u);
    for (const SetModel& m : *models) {
        auto prepared = prepareRunText(m.text, m.name);
        ASSERT_TRUE(prepared) << prepared.error().describe();
        ParseOutcome read = parseInput(runInputFileText(*prepared), "in");
        ASSERT_TRUE(read.ok()) << read.errors[0].describe() << "\n" << *prepared;
        // Each model's name must survive the same rewriting and parsing as a name typed by the
        // user.
        EXPECT_EQ(read.input.name, m.name);
        EXPECT_EQ(read.input.title, "PI by time; NAME=x;");
    }
}

}  // namespace
}  // namespace kv::fit
