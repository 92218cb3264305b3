/*
 * Checks how InputScanner cuts an Engine input into tokens and how findInputPlaces locates the
 * model name and PROC STOP in the same text. scan() runs a scanner to its end and writes the
 * tokens and complaints as short strings, so that a case can list what it expects in plain text.
 * The byte positions are checked by cutting them out of the text, and the two readers are compared
 * on where PROC STOP begins.
 */
#include "language/input_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enginefiles/input_places.h"

namespace kv {
namespace {

// The tokens of a text, one per entry as "KIND:text@line", and the complaints as "line: text".
struct Scanned {
    std::vector<std::string> tokens;
    std::vector<std::string> errors;
    // Set when the reading ended at PROC STOP; stopBegin and stopEnd then bound those two words in
    // bytes, the end not included.
    bool stopped = false;
    std::size_t stopBegin = 0, stopEnd = 0;
};

std::string kindName(InputToken::Kind k) {
    // Without a default label a compiler can warn when a new kind is missing here; the "?" below
    // serves values outside the enum.
    switch (k) {
    case InputToken::Kind::Word: return "W";
    case InputToken::Kind::Title: return "T";
    case InputToken::Kind::Name: return "N";
    case InputToken::Kind::Quoted: return "Q";
    case InputToken::Kind::Semicolon: return ";";
    case InputToken::Kind::End: return "END";
    }
    return "?";
}

Scanned scan(std::string_view text) {
    Scanned out;
    // The scanner reports complaints through this callback while next() runs, so out must exist
    // before the scanner and outlive it.
    InputScanner scanner(text, [&](std::string message, long line) {
        out.errors.push_back(std::to_string(line) + ": " + message);
    });
    for (;;) {
        const InputToken t = scanner.next();
        // The End token is left out of the list, so the cases need not write it.
        if (t.kind == InputToken::Kind::End) break;
        std::string shown = kindName(t.kind);
        // A semicolon has no text worth showing and appears as ";@1", while a word appears as
        // "W:x@1".
        if (t.kind != InputToken::Kind::Semicolon) shown += ":" + t.text;
        out.tokens.push_back(shown + "@" + std::to_string(t.line));
    }
    // Read after the loop, since PROC STOP is known only once the scanner has reached it.
    out.stopped = scanner.stopped();
    out.stopBegin = scanner.stopBegin();
    out.stopEnd = scanner.stopEnd();
    return out;
}

struct ScanCase {
    const char* what;
    const char* text;
    std::vector<std::string> tokens;
    std::vector<std::string> errors;
};

TEST(InputScanner, ReadsWordsRawTextsAndCommentsAsTheEngineDoes) {
    // Three raw forms end differently: an unquoted title at the first ';', the name after NAME= at
    // the last ';' of its line, a quoted column name at its closing quote. When a title or name
    // lacks its ';', a semicolon token is supplied so that the next line starts a new statement.
    // After PROC STOP not even the ';' becomes a token, and the open comment behind it brings no
    // complaint.
    const std::vector<ScanCase> cases = {
        {"blanks, = and : separate words; keywords keep their case",
         "proc model addcell strata=2\tnyrs:3;", {"W:proc@1", "W:model@1", "W:addcell@1", "W:strata@1", "W:2@1",
                                                  "W:nyrs@1", "W:3@1", ";@1"}, {}},
        {"a comment across lines counts its lines and ends a word",
         "PIM/* one\ntwo */;\nx;", {"W:PIM@1", ";@2", "W:x@3", ";@3"}, {}},
        {"a quoted title keeps ';' and quotes of the other kind inside",
         "proc title 'a;b \"c\"' ;\nPIM;", {"W:proc@1", "W:title@1", "T:a;b \"c\"@1", ";@1", "W:PIM@2", ";@2"}, {}},
        {"an unquoted title runs to the first ';'",
         "PROC TITLE  two words ; x;", {"W:PROC@1", "W:TITLE@1", "T:two words@1", ";@1", "W:x@1", ";@1"}, {}},
        {"the model name runs to the last ';' of its line, comment marks included",
         "PROC ESTIMATE NOVAR NAME= a;/*b*/ ;\nPIM;",
         {"W:PROC@1", "W:ESTIMATE@1", "W:NOVAR@1", "W:NAME@1", "N: a;/*b*/ @1", ";@1", "W:PIM@2", ";@2"}, {}},
        {"NAME that is not the last word before = is a word",
         "PROC ESTIMATE NAMES x;", {"W:PROC@1", "W:ESTIMATE@1", "W:NAMES@1", "W:x@1", ";@1"}, {}},
        {"quoted column names keep ';', '/*' and a doubled quote",
         "design names 'a;b' 'it''s /*';", {"W:design@1", "W:names@1", "Q:a;b@1", "Q:it's /*@1", ";@1"}, {}},
        {"a quote outside design names is part of a word",
         "PIM 'a;", {"W:PIM@1", "W:'a@1", ";@1"}, {}},
        {"nothing after PROC STOP is read",
         "x;\nPROC STOP /* MODELNAME='a' */;\ngarbage /*", {"W:x@1", ";@1", "W:PROC@2", "W:STOP@2"}, {}},
        {"an unclosed comment ends the reading at the line it opens",
         "x;\n/* open\n\ny;", {"W:x@1", ";@1"}, {"2: unterminated comment: this '/*' has no closing '*/'"}},
        {"a title and a name without ';' on their line are reported and closed",
         "proc title 'x'\nPROC ESTIMATE NAME=m\nPIM;",
         {"W:proc@1", "W:title@1", "T:x@1", ";@1", "W:PROC@2", "W:ESTIMATE@2", "W:NAME@2", "N:m@2", ";@2",
          "W:PIM@3", ";@3"},
         {"1: the title has no ';' on its line", "2: the model name after NAME= has no ';' on its line"}},
        {"a quoted name not closed on its line is reported",
         "design names 'a\nb;", {"W:design@1", "W:names@1", "Q:a@1", "W:b@2", ";@2"},
         {"1: a design column name opened with ' is not closed on its line"}},
    };
    for (const ScanCase& c : cases) {
        const Scanned got = scan(c.text);
        EXPECT_EQ(got.tokens, c.tokens) << c.what;
        // Compared for correct texts too, which must bring no complaint.
        EXPECT_EQ(got.errors, c.errors) << c.what;
    }
}

TEST(InputScanner, PlacesProcStopAndTheNameByByte) {
    // The CRLF ends and double blanks make byte offsets differ from a count of words or of
    // normalised text.
    const std::string text = "PROC ESTIMATE NAME=ab;c;\r\nPIM;\r\n  proc  stop /* x */;";
    const Scanned got = scan(text);
    ASSERT_TRUE(got.stopped);
    EXPECT_EQ(text.substr(got.stopBegin, got.stopEnd - got.stopBegin), "proc  stop");
    const InputPlaces places = findInputPlaces(text);
    // nameBegin is optional and must be checked before it is dereferenced below.
    ASSERT_TRUE(places.nameBegin);
    // The name contains a ';' and runs up to the last one on its line.
    EXPECT_EQ(text.substr(*places.nameBegin, places.nameEnd - *places.nameBegin), "ab;c");
    ASSERT_TRUE(places.stopBegin);
    EXPECT_EQ(*places.stopBegin, got.stopBegin);
}

// The desktop finds PROC STOP where the Engine does, also after a design column name that holds a
// comment mark (the desktop's own reader once took it for a comment and lost the end).
TEST(InputScanner, InputPlacesReadQuotedColumnNamesAsTheEngine) {
    const std::string text = "PROC ESTIMATE NAME=m;\ndesign names 'x /* y' 'z';\nPROC STOP;";
    const InputPlaces places = findInputPlaces(text);
    ASSERT_TRUE(places.stopBegin);
    EXPECT_EQ(text.substr(*places.stopBegin, 4), "PROC");
}

}  // namespace
}  // namespace kv
