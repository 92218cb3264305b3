/*
 * Feeds short descriptions to parseModelDescription, expandAlternatives and factorCovariates and
 * compares what they read with what a user would expect. A description has one formula a line,
 * with row names on the left and terms on the right; the parsed lines are checked field by field
 * or through text(), which writes them back in one normal form. Faulty input is checked by the
 * line, the word and a part of the message of the resulting errors. expandAlternatives turns
 * formulas separated by '|' into whole descriptions, which parseModelDescription can read again.
 */
#include <gtest/gtest.h>

#include "formula/model_description.h"

namespace kv {
namespace {

// The seven input lines mix CRLF ends, a comment line, a trailing comment, an empty line, both
// letter cases and uneven blanks; five formulas must remain.
TEST(ModelDescription, ReadsEveryForm) {
    DescriptionParse p = parseModelDescription(
        "# survival\r\n"
        "srv-c, SRV-N ~ state + time   # additive\r\n"
        "\r\n"
        "PSI-NC~lag(prey, 2)+trend+1\r\n"
        "alpha ~ ice\r\n"
        "DLT2-C ~ same(dlt1-c)\r\n"
        "PSI-CC = 0\r\n");
    // The streamed part is evaluated only when the check fails, so errors[0] is not touched while
    // errors is empty.
    ASSERT_TRUE(p.ok()) << p.errors[0].message;
    const auto& lines = p.description.lines;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].line, 2);
    // Row names are matched without regard to case and stored as numbers in the order written:
    // srv-c gives 1 and SRV-N gives 3.
    EXPECT_EQ(lines[0].rows, (std::vector<int>{1, 3}));
    EXPECT_EQ(lines[1].terms[0].kind, FormulaTerm::Kind::Covariate);
    EXPECT_EQ(lines[1].terms[0].lag, 2);
    EXPECT_EQ(lines[2].rows, (std::vector<int>{4}));
    EXPECT_EQ(lines[3].kind, FormulaLine::Kind::Same);
    EXPECT_EQ(lines[3].sameAs, 9);
    EXPECT_EQ(lines[4].kind, FormulaLine::Kind::Zero);
    // The normal form puts row names in upper case, drops comments and blanks inside a formula,
    // and joins the formulas with one blank.
    EXPECT_EQ(p.description.text(),
              "SRV-C,SRV-N~state+time PSI-NC~lag(prey,2)+trend+1 ALPHA~ice DLT2-C~same(DLT1-C) PSI-CC=0");
    // Covariates come in the order they first appear, without their lag; the built-in state, time
    // and trend are not among them.
    EXPECT_EQ(p.description.covariates(), (std::vector<std::string>{"prey", "ice"}));
}

// factor(), ':' and '*' read as R reads them: x*y is x + y + x:y, by degree; a term the
// expansion makes again is kept once.
TEST(ModelDescription, ReadsFactorsAndInteractions) {
    // In the fourth case prey*ice makes prey, ice and prey:ice, and the prey already there is not
    // added again. In the fifth, a*b:c is a times the interaction b:c, hence a, b:c and a:b:c.
    const std::pair<const char*, const char*> cases[] = {
        {"SRV-C ~ factor(site)", "SRV-C~factor(site)"},
        {"SRV-C ~ prey:injury", "SRV-C~prey:injury"},
        {"SRV-C ~ prey*factor(site)", "SRV-C~prey+factor(site)+prey:factor(site)"},
        {"SRV-C ~ prey + prey*ice", "SRV-C~prey+ice+prey:ice"},
        {"SRV-C ~ a*b:c", "SRV-C~a+b:c+a:b:c"},
        {"SRV-C ~ trend:lag(prey, 1)", "SRV-C~trend:lag(prey,1)"},
    };
    for (const auto& [text, expected] : cases) {
        DescriptionParse p = parseModelDescription(text);
        ASSERT_TRUE(p.ok()) << text << ": " << p.errors[0].message;
        EXPECT_EQ(p.description.text(), expected) << text;
    }
    // A covariate inside factor() is listed under its bare name, also when it is part of an
    // interaction.
    EXPECT_EQ(parseModelDescription("SRV-C ~ a:factor(b)").description.covariates(),
              (std::vector<std::string>{"a", "b"}));
    // This works on raw text that may hold alternatives: '|' and line ends are passed over, FACTOR
    // matches in capitals, the comment is left out, and site comes once though written twice.
    EXPECT_EQ(factorCovariates("SRV-C ~ factor(site) | FACTOR( age ) # factor(not)\nPI ~ x:factor(site)"),
              (std::vector<std::string>{"site", "age"}));
}

struct ErrorCase {
    const char* text;
    long line;
    // Row names are given as typed (srv-c), but a term in its normal form: lag(prey, 1) is
    // reported as lag(prey,1).
    const char* word;
    // Only a part of the message, so the wording around it may change.
    const char* says;
};

TEST(ModelDescription, ErrorsNameTheLineAndTheWord) {
    // Where the text ends too early the word is the operator left hanging, as '+' in "time +", or
    // empty when there is none, as in "SRV-C".
    const ErrorCase cases[] = {
        {"SRV-X ~ 1", 1, "SRV-X", "unknown row 'SRV-X'"},
        {"SRV-C ~ 1\n# x\nsrv-c ~ time", 3, "srv-c", "the row 'srv-c' was named already on line 1"},
        {"P1-C, P1-C ~ 1", 1, "P1-C", "named twice on this line"},
        {"SRV-C ~ state", 1, "state", "this line has one row"},
        {"SRV-C ~ time * trend", 1, "time", "cannot be in an interaction"},
        {"SRV-C ~ time + time", 1, "time", "written twice"},
        {"SRV-C ~ prey:ice + prey:ice", 1, "prey:ice", "written twice"},
        {"SRV-C ~ prey:lag(prey, 1)", 1, "lag(prey,1)", "twice in one interaction"},
        {"SRV-C ~ prey:1", 1, "1", "cannot be in an interaction"},
        {"SRV-C ~ prey:", 1, ":", "a term is expected after ':'"},
        {"SRV-C ~ factor(site", 1, "factor", "')' is expected after factor(site"},
        {"SRV-C ~ factor", 1, "factor", "needs its parentheses"},
        {"SRV-C = 1", 1, "1", "'= 0' is the only fixed value"},
        {"SRV-C, SRV-N ~ same(SRV-N)", 1, "SRV-N", "a row of its own line"},
        {"SRV-C ~ same(SRV-Q)", 1, "SRV-Q", "unknown row 'SRV-Q' in same()"},
        {"SRV-C ~ lag(prey, x)", 1, "x", "whole number"},
        {"SRV-C ~ 2x", 1, "2x", "unknown term '2x'"},
        {"SRV-C ~ 0 + time", 1, "0", "without its intercept"},
        {"SRV-C time", 1, "time", "'~' or '=' is expected after the row names, not 'time'"},
        {"SRV-C", 1, "", "'~' or '=' is expected"},
        {"SRV-C ~ time +", 1, "+", "a term is expected after '+'"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        DescriptionParse p = parseModelDescription(c.text);
        // Exactly one error: a mistake must not bring follow-on complaints about the same line.
        ASSERT_EQ(p.errors.size(), 1u);
        EXPECT_EQ(p.errors[0].line, c.line);
        EXPECT_EQ(p.errors[0].word, c.word);
        EXPECT_NE(p.errors[0].message.find(c.says), std::string::npos) << p.errors[0].message;
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with its line number.
        EXPECT_EQ(p.errors[0].message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
    }
}

TEST(ModelDescription, EveryLineIsChecked) {
    DescriptionParse p = parseModelDescription("SRV-X ~ 1\nPI ~ trend\nP1-C ~ time + time\n");
    ASSERT_EQ(p.errors.size(), 2u);
    EXPECT_EQ(p.errors[0].line, 1);
    EXPECT_EQ(p.errors[1].line, 3);
    ASSERT_EQ(p.description.lines.size(), 1u);  // the good line is read
}

TEST(ModelDescription, AlternativesGiveEveryCombinationNamedByItsFormulas) {
    // Two, one and three alternatives give 2 x 1 x 3 = 6 models, with the last line changing
    // fastest.
    AlternativesParse a = expandAlternatives("# set\nPSI-NC ~ 1 | prey\nSRV-C, SRV-N ~ state + time\nPI ~ 1 | time | same(PSI-NC)\n");
    ASSERT_TRUE(a.ok()) << a.errors[0].message;
    std::vector<std::string> names;
    for (const AlternativeModel& m : a.models) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "PSI-NC~1 SRV-C,SRV-N~state+time PI~1",
                         "PSI-NC~1 SRV-C,SRV-N~state+time PI~time",
                         "PSI-NC~1 SRV-C,SRV-N~state+time PI~same(PSI-NC)",
                         "PSI-NC~prey SRV-C,SRV-N~state+time PI~1",
                         "PSI-NC~prey SRV-C,SRV-N~state+time PI~time",
                         "PSI-NC~prey SRV-C,SRV-N~state+time PI~same(PSI-NC)",
                     }));
    // The lines keep their numbers, so an error in a model points into the file.
    EXPECT_EQ(parseModelDescription(a.models[4].description).description.lines[2].line, 4);

    // The second line has two mistakes: "tim e" is two words with no operator between, and nothing
    // follows the last '|'.
    AlternativesParse bad = expandAlternatives("PSI-NC ~ 1 | prey\nPI ~ time | tim e | \n");
    ASSERT_EQ(bad.errors.size(), 2u);
    EXPECT_EQ(bad.errors[0].line, 2);
    EXPECT_EQ(bad.errors[0].word, "e");
    EXPECT_NE(bad.errors[1].message.find("a formula is expected after '~'"), std::string::npos);
    // One faulty alternative withholds all models, also those the good alternatives could have
    // made.
    EXPECT_TRUE(bad.models.empty());

    // Three lines of two alternatives make 2 x 2 x 2 = 8 models, one above the limit passed here.
    AlternativesParse many = expandAlternatives("PSI-NC ~ 1 | time\nPI ~ 1 | time\nSRV-C ~ 1 | time", 7);
    ASSERT_FALSE(many.ok());
    EXPECT_NE(many.errors[0].message.find("more than 7 models"), std::string::npos);
}

// Alternatives that read as one formula ("1 | 1", or the same terms spaced differently) give one
// model, with a note; the others keep their order.
TEST(ModelDescription, IdenticalAlternativesAreFittedOnce) {
    // Four alternatives shrink to two and two shrink to one, so 2 x 1 = 2 models remain instead of
    // 4 x 2 = 8.
    AlternativesParse a = expandAlternatives("PSI-NC ~ 1 | 1 | time | time\nPI ~ prey+ice | prey + ice\n");
    ASSERT_TRUE(a.ok()) << a.errors[0].message;
    std::vector<std::string> names;
    for (const AlternativeModel& m : a.models) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"PSI-NC~1 PI~prey+ice", "PSI-NC~time PI~prey+ice"}));
    // One note for each line with repeats, however many formulas were repeated on it.
    ASSERT_EQ(a.notes.size(), 2u);
    EXPECT_NE(a.notes[0].find("line 1: the alternative PSI-NC~1, PSI-NC~time is written more than once"),
              std::string::npos);
    EXPECT_NE(a.notes[1].find("line 2:"), std::string::npos);
}

// Hostile descriptions give a bounded answer: a word of megabytes is quoted by an excerpt, and
// thousands of mistakes give the first ones and a count of the rest.
TEST(ModelDescription, LongWordsAndManyErrorsGiveShortMessages) {
    const std::string longWord(1 << 20, 'x');
    DescriptionParse word = parseModelDescription("PSI-NC ~ " + longWord + "\n");
    ASSERT_EQ(word.errors.size(), 1u);
    EXPECT_NE(word.errors[0].message.find("a word of 1048576 bytes"), std::string::npos);
    EXPECT_LT(word.errors[0].message.size(), 300u);

    std::string many;
    for (int k = 0; k < 30; ++k) many += "NOROW" + std::to_string(k) + " ~ 1\n";
    for (const std::vector<FormulaError>& errors :
         {parseModelDescription(many).errors, expandAlternatives(many).errors}) {
        // Thirty bad lines give the first 20 errors and one closing entry that counts the other
        // 10, so 21 in all.
        ASSERT_EQ(errors.size(), kMaxFormulaErrors + 1);
        EXPECT_EQ(errors[0].line, 1);
        EXPECT_EQ(errors[kMaxFormulaErrors - 1].line, static_cast<long>(kMaxFormulaErrors));
        EXPECT_EQ(errors.back().message, "and 10 more errors (the first 20 are shown)");
    }

    // Builds 3000 different terms, a0 to a2999; the a17 added at the end must still be found as a
    // repeat.
    std::string terms = "PSI-NC ~ a0";
    for (int k = 1; k < 3000; ++k) terms += " + a" + std::to_string(k);
    DescriptionParse wide = parseModelDescription(terms + " + a17\n");
    ASSERT_EQ(wide.errors.size(), 1u);
    EXPECT_NE(wide.errors[0].message.find("the term 'a17' is written twice"), std::string::npos);
}

}  // namespace
}  // namespace kv
