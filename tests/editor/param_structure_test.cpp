#include <gtest/gtest.h>

#include "editor/param_structure.h"

namespace kv {
namespace {

using enum ParamCommand;

// The caret given as the position of a "|" in the text, which is taken out before the command.
ParamEdit apply(std::string textWithCaret, ParamCommand command) {
    std::size_t caret = textWithCaret.find('|');
    textWithCaret.erase(caret, 1);
    return applyParamCommand(textWithCaret, caret, command);
}

TEST(ParamStructure, RewritesTheRowTheCaretStandsIn) {
    struct Case { const char* text; ParamCommand command; const char* expected; };
    const Case cases[] = {
        {"SRV-C; 5 6| 7 8;", Constant, "SRV-C; 5 5 5 5;"},
        {"SRV-C; 5 6 7 8|;", Time, "SRV-C; 5 6 7 8;"},
        {"SRV-C; 5 |5 5 5;", Time, "SRV-C; 5 6 7 8;"},
        {"SRV-C; 5 6 7 |8;", Increment, "SRV-C; 6 7 8 9;"},
        {"PSI-CC; 10| 3 3 3;", Time, "PSI-CC; 10 11 12 13;"},
        {"X; 05 |06;", Constant, "X; 5 5;"},            // leading zeros vanish
        {"X; |7;", Constant, "X; 7;"},
        {"X; 7|;", Time, "X; 7;"},
        {"X; 007|;", Time, "X; 7;"},
        {"X; 7|;", Increment, "X; 8;"},
        {"X; 9 99|;", Increment, "X; 10 100;"},
        {"X;   1    2  |  3 ;", Constant, "X; 1 1 1;"},     // several blanks read as one
        {"X;| 1 2;", Increment, "X; 2 3;"},             // caret right after the opening ";"
        {"X; 1 2|;", Increment, "X; 2 3;"},             // caret before the closing ";"
        {"PSI-CC;1 |2;", Constant, "PSI-CC;11 1;"},     // a digit right after ";" stays in place
        {"X; 99999999999999999999| 0;", Increment, "X; 100000000000000000000 1;"},  // any length
        {"X; 99999999999999999999| 0;", Time, "X; 99999999999999999999 100000000000000000000;"},
        {"A; 1 2;\r\nB; 3 |4 5;\r\nC; 6;", Constant, "A; 1 2;\r\nB; 3 3 3;\r\nC; 6;"},  // only that row
    };
    for (const auto& c : cases) {
        ParamEdit edit = apply(c.text, c.command);
        EXPECT_EQ(edit.text, c.expected) << c.text;
    }
}

TEST(ParamStructure, LeavesTheTextAloneWhenTheScanFindsNoStatement) {
    struct Case { const char* what; const char* text; };
    const Case cases[] = {
        {"caret at the very start", "|SRV-C; 5 6;"},
        {"no ; before the caret", "SRV|-C 5 6;"},
        {"no ; after the caret", "SRV-C; 5 |6"},
        {"body without digits", "A; 1;\r\nS|RV-C; 5 6;"},  // the body is the line break and the name
        {"empty body", "A;|;"},
        {"empty text", "|"},
        {"caret after the last ;", "SRV-C; 5 5 5 5;|"},
    };
    for (const auto& c : cases) {
        for (ParamCommand command : {Constant, Time, Increment}) {
            ParamEdit edit = apply(c.text, command);
            std::string plain = c.text;
            plain.erase(plain.find('|'), 1);
            EXPECT_FALSE(edit.changed) << c.what;
            EXPECT_EQ(edit.text, plain) << c.what;
        }
    }
    // A caret beyond the end of the text is taken as the end.
    EXPECT_EQ(applyParamCommand("X; 1 2;", 99, Increment).text, "X; 1 2;");
}

// A command never reaches past the caret's line nor into a parameter name: the converter's PIM
// rows, with the caret at every place where there is no index list to rewrite.
TEST(ParamStructure, StaysInsideTheRowOfTheCaret) {
    const std::string rows = "PIM;\r\nSRV-C; 5 6 7 8;\r\nP1-C; 9 9 9;\r\nDLT2-C; 3 4;\r\n";
    struct Case { const char* what; const char* text; };
    const Case cases[] = {
        {"after a row's closing ;", "PIM;\r\nSRV-C; 5 6 7 8;|\r\nP1-C; 9 9 9;\r\nDLT2-C; 3 4;\r\n"},
        {"after the closing ; before a CR", "PIM;\r\nSRV-C; 5 6 7 8;\r|\nP1-C; 9 9 9;\r\nDLT2-C; 3 4;\r\n"},
        {"at the start of a row", "PIM;\r\nSRV-C; 5 6 7 8;\r\n|P1-C; 9 9 9;\r\nDLT2-C; 3 4;\r\n"},
        {"inside a name with a digit", "PIM;\r\nSRV-C; 5 6 7 8;\r\nP1|-C; 9 9 9;\r\nDLT2-C; 3 4;\r\n"},
        {"after the digit of a name", "PIM;\r\nSRV-C; 5 6 7 8;\r\nP1-C; 9 9 9;\r\nDLT2|-C; 3 4;\r\n"},
        {"before a name's ;", "PIM;\r\nSRV-C; 5 6 7 8;\r\nP1-C|; 9 9 9;\r\nDLT2-C; 3 4;\r\n"},
        {"after PIM;", "PIM;|\r\nSRV-C; 5 6 7 8;\r\nP1-C; 9 9 9;\r\nDLT2-C; 3 4;\r\n"},
        {"at the end", "PIM;\r\nSRV-C; 5 6 7 8;\r\nP1-C; 9 9 9;\r\nDLT2-C; 3 4;\r\n|"},
        {"two rows on one line", "SRV-C; 5 6;| P1-C; 7 8;"},
        {"a row with LF line ends", "SRV-C; 5 6;|\nP1-C; 7 8;"},
        {"a list cut by a line end", "SRV-C; 5 |6\r\n7;"},
    };
    for (const auto& c : cases) {
        for (ParamCommand command : {Constant, Time, Increment}) {
            ParamEdit edit = apply(c.text, command);
            std::string plain = c.text;
            plain.erase(plain.find('|'), 1);
            EXPECT_FALSE(edit.changed) << c.what;
            EXPECT_EQ(edit.text, plain) << c.what;
        }
    }
    // Inside each list the row itself changes, and only it.
    EXPECT_EQ(applyParamCommand(rows, rows.find("9 9") + 1, Time).text,
              "PIM;\r\nSRV-C; 5 6 7 8;\r\nP1-C; 9 10 11;\r\nDLT2-C; 3 4;\r\n");
    EXPECT_EQ(applyParamCommand(rows, rows.find("3 4;") + 3, Increment).text,
              "PIM;\r\nSRV-C; 5 6 7 8;\r\nP1-C; 9 9 9;\r\nDLT2-C; 4 5;\r\n");
}

TEST(ParamStructure, KeepsTheCaretWithTheTextAroundIt) {
    // The caret stands inside the row; it stays where it was, at most at the end of the new list.
    EXPECT_EQ(apply("X;| 10 20;", Increment).caret, 2u);
    EXPECT_EQ(apply("X; 1 2|;", Increment).caret, std::string("X; 2 3").size());
    EXPECT_EQ(apply("X; 1    2    |3;", Constant).caret, std::string("X; 1 1 1").size());
}

// A model text as the converter writes it, with the PIM rows given.
std::string model(const std::string& rows, const std::string& design = "design matrix rows=10 cols=10 identity;",
                  const std::string& initial = "initial; .95 .6 .95 .4 .5 .1;") {
    return "proc model addcell strata=2 nyrs=3 npar=10;\r\nPIM;\r\n" + rows + design + "\r\n" + initial +
           "\r\nPROC STOP;\r\n";
}

const std::string kRows =
    "PSI-CC; 0 0;\r\nSRV-C; 1 1;\r\nPSI-NC; 2 2;\r\nSRV-N; 3 3;\r\nPI; 4 5;\r\nP1-C; 8 8 8;\r\nP2-C; 8 8 8;\r\n";

TEST(ParamStructure, ReadsThePimRowsUpToTheDesign) {
    auto rows = indexRows(model("PSI-CC; 0 0;\r\n\r\nSRV-C;1 01;\r\n"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "PSI-CC");
    EXPECT_EQ(rows[1].indices, (std::vector<std::string>{"1", "1"}));
    EXPECT_TRUE(indexRows("SRV-C; 1 2;\r\n").empty()) << "rows count only after a PIM line";
}

TEST(ParamStructure, FindsSharingACommandHasJustMade) {
    const std::string before = model(kRows);
    // Time on SRV-C (1 1 -> 1 2) takes PSI-NC's index 2; P1-C and P2-C shared 8 before already.
    const std::string after = applyParamCommand(before, before.find("SRV-C; 1") + 8, Time).text;
    auto shared = newlySharedRows(before, after);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].first, "SRV-C");
    EXPECT_EQ(shared[0].second, "PSI-NC");
    EXPECT_EQ(shared[0].indices, std::vector<std::string>{"2"});
    EXPECT_NE(sharingWarning(shared).find("SRV-C and PSI-NC: index 2"), std::string::npos);
    // Index 0 is no parameter: two fixed rows share nothing.
    EXPECT_TRUE(newlySharedRows(model("A; 1 1;\r\nB; 2 2;\r\n"), model("A; 0 0;\r\nB; 0 0;\r\n")).empty());
    EXPECT_TRUE(newlySharedRows(before, before).empty());
}

TEST(ParamStructure, RenumberGivesEveryRowIndicesOfItsOwn) {
    auto renumbered = renumberParameters(model(kRows + "P1-N; 3 9 9;\r\n"));
    ASSERT_TRUE(renumbered.ok()) << renumbered.error().message;
    // Sharing inside a row stays; between rows it goes; no gaps; the design and the starting
    // values follow (the old index 8 of P1-C and P2-C had none; P1-N's old 3 takes SRV-N's .95).
    EXPECT_EQ(*renumbered, model("PSI-CC; 0 0;\r\nSRV-C; 1 1;\r\nPSI-NC; 2 2;\r\nSRV-N; 3 3;\r\nPI; 4 5;\r\n"
                                 "P1-C; 6 6 6;\r\nP2-C; 7 7 7;\r\nP1-N; 8 9 9;\r\n",
                                 "design matrix rows=9 cols=9 identity;",
                                 "initial; .95 .6 .95 .4 .5 0.5 0.5 .95;"));
    EXPECT_TRUE(newlySharedRows(*renumbered, *renumbered).empty());
    // A second renumbering changes nothing.
    EXPECT_EQ(*renumberParameters(*renumbered), *renumbered);
}

TEST(ParamStructure, RenumberRefusesWhatItCannotDoSafely) {
    const std::string general = model("A; 1 2;\r\nB; 2 1;\r\n", "design matrix rows=2 cols=2;\r\n1 0;\r\n0 1;", "");
    for (const std::string& text : {std::string("PROC STOP;\r\n"), general}) {
        auto out = renumberParameters(text);
        ASSERT_FALSE(out.ok());
        EXPECT_FALSE(out.error().message.empty());
    }
    EXPECT_NE(renumberParameters(general).error().message.find("identity"), std::string::npos);
}

}  // namespace
}  // namespace kv

