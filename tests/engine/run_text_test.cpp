/*
 * Pins down how a model's name gets into a command text, by comparing whole output texts. Two
 * places in the text matter: the value after a blank and NAME=, which the new name replaces, and
 * PROC STOP, from where the rest gives way to a marker holding the same name. The first must come
 * before the second, and a text lacking either is refused with an error instead of being half
 * edited. The listing reader is run on one result to show that the marker can be read back.
 * Default names, the confirmation wording and the marker itself are checked separately.
 */
#include <gtest/gtest.h>

#include "engine/listing.h"
#include "engine/run_text.h"
#include "common/textfile.h"

namespace kv {
namespace {

const std::string kConverted =
    "proc title 'test';\r\n"
    "proc model addcell strata=2 nyrs=3 npar=8;\r\n"
    "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1;\r\n"
    "PIM;\r\n"
    "PROC STOP;\r\n";

// The marker is a comment set between PROC STOP and its semicolon, so the statement still ends as
// before. All other lines come through byte for byte, CRLF included.
TEST(RunText, PutsTheNameAfterNameEqualsAndTheMarkerAfterProcStop) {
    auto text = prepareRunText(kConverted, "m1");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "proc title 'test';\r\n"
              "proc model addcell strata=2 nyrs=3 npar=8;\r\n"
              "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=m1;\r\n"
              "PIM;\r\n"
              "PROC STOP /* MODELNAME='m1' */;\r\n");
    // The prepared text already ends in CRLF, so the input file closes with one empty line.
    EXPECT_EQ(runInputFileText(*text), *text + "\r\n");
    // The listing reader gives back the name that went into the marker.
    EXPECT_EQ(ReadModelName(splitLines(*text)), "m1");
}

TEST(RunText, OldNameGivesWayUpToItsEnd) {
    struct Case { const char* what; const char* text; const char* name; const char* expected; };
    // The old name runs to a blank, a semicolon or a line end, so "my model" loses only "my" and
    // becomes "x model". Everything from PROC STOP on is replaced, which is why the results end in
    // CRLF even where the text did not. A new name holding PROC STOP is the case for order: a
    // search from the start of the text, made once the name is in, would cut it at "A NAME=x ". If
    // the bytes of the accented letter ended the old name, they would be left behind after "n".
    const Case cases[] = {
        {"old name ends at ;", "A NAME=old;\r\nPROC STOP;", "new", "A NAME=new;\r\nPROC STOP /* MODELNAME='new' */;\r\n"},
        {"old name with a blank: only its first word goes", "A NAME=my model;\r\nPROC STOP;", "x",
         "A NAME=x model;\r\nPROC STOP /* MODELNAME='x' */;\r\n"},
        {"old name ends at the line end", "A NAME=old\r\nPROC STOP;", "n", "A NAME=n\r\nPROC STOP /* MODELNAME='n' */;\r\n"},
        {"empty new name", "A NAME=old;\r\nPROC STOP;", "", "A NAME=;\r\nPROC STOP /* MODELNAME='' */;\r\n"},
        {"text after PROC STOP is dropped", "A NAME=a;\r\nPROC STOP; /* note */\r\nmore;\r\n", "b",
         "A NAME=b;\r\nPROC STOP /* MODELNAME='b' */;\r\n"},
        {"an old marker gives way to the new one", "A NAME=a;\r\nPROC STOP /* MODELNAME='a' */;\r\n\r\n", "b",
         "A NAME=b;\r\nPROC STOP /* MODELNAME='b' */;\r\n"},
        {"only the first NAME= is changed", "A NAME=a; B NAME=a;\r\nPROC STOP;", "b",
         "A NAME=b; B NAME=a;\r\nPROC STOP /* MODELNAME='b' */;\r\n"},
        {"a name holding PROC STOP does not move the marker", "A NAME=a;\r\nPROC STOP;", "x PROC STOP y",
         "A NAME=x PROC STOP y;\r\nPROC STOP /* MODELNAME='x PROC STOP y' */;\r\n"},
        {"a byte above 127 is part of the old name", "A NAME=caf\xc3\xa9;\r\nPROC STOP;", "n",
         "A NAME=n;\r\nPROC STOP /* MODELNAME='n' */;\r\n"},
    };
    for (const auto& c : cases) {
        auto text = prepareRunText(c.text, c.name);
        ASSERT_TRUE(text) << c.what;
        EXPECT_EQ(*text, c.expected) << c.what;
    }
}

TEST(RunText, RefusesATextItCannotName) {
    const char* bad[] = {
        "PROC ESTIMATE\tNAME=x;\r\nPROC STOP;",  // NAME= without the blank before it
        "A NAME=x;\r\n",                        // no PROC STOP
        "A name=x;\r\nproc stop;",              // case matters
        "PROC STOP;\r\nA NAME=x;",              // the name would be dropped with the rest
        "",
    };
    // The check that needs no name and the edit itself must agree on what is refused.
    for (const char* text : bad) {
        EXPECT_FALSE(checkRunText(text)) << text;
        auto r = prepareRunText(text, "m");
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().message.find("Nothing was run."), std::string::npos);
    }
    EXPECT_TRUE(checkRunText(kConverted));
    // Either step also refuses by itself when its own place in the text is absent.
    EXPECT_FALSE(putModelName("no name here", "x"));
    EXPECT_FALSE(putNameMarker("no stop here", "x"));
}

TEST(RunText, CommandTextAndNames) {
    EXPECT_EQ(runConfirmationText("/opt/k dir/Varnholt", "/home/x/p", "modelinp.001", "modelout.001"),
              "Varnholt fits the model in /home/x/p:\n\n  /opt/k dir/Varnholt\n\n"
              "reading \"i=modelinp.001 l=modelout.001\" on its standard input.");
    EXPECT_EQ(confirmationTitle("/home/x/p"), "Current directory=/home/x/p");
    // Numbers are padded to at least three digits and never cut: 7 gives 007, 1234 stays whole.
    EXPECT_EQ(defaultModelName(7), "model007");
    EXPECT_EQ(defaultModelName(1234), "model1234");
    EXPECT_EQ(nameMarker("a b"), "PROC STOP /* MODELNAME='a b' */;");
}

}  // namespace
}  // namespace kv
