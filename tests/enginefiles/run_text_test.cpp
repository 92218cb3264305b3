/*
 * Checks how an input text is prepared for a run: the model name goes in twice, after the
 * estimate's NAME= and in a marker behind PROC STOP, from which the listing reader gets it back.
 * NAME= and PROC STOP inside comments do not count, and the name must come ahead of the stop,
 * because the text behind PROC STOP is dropped. A text without both places is refused with a
 * message that nothing was run. The last test pins the wording of the confirmation, the default
 * names and the marker.
 */
#include <gtest/gtest.h>

#include "enginefiles/input_places.h"
#include "enginefiles/listing.h"
#include "enginefiles/run_text.h"
#include "common/textfile.h"

namespace kv {
namespace {

const std::string kConverted =
    "proc title 'test';\r\n"
    "proc model addcell strata=2 nyrs=3 npar=8;\r\n"
    "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1;\r\n"
    "PIM;\r\n"
    "PROC STOP;\r\n";

TEST(RunText, PutsTheNameAfterNameEqualsAndTheMarkerAfterProcStop) {
    auto text = prepareRunText(kConverted, "m1");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "proc title 'test';\r\n"
              "proc model addcell strata=2 nyrs=3 npar=8;\r\n"
              "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=m1;\r\n"
              "PIM;\r\n"
              "PROC STOP /* MODELNAME='m1' */;\r\n");
    // The input file gets one line end more than the prepared text, which already ends in one, so
    // it closes with an empty line.
    EXPECT_EQ(runInputFileText(*text), *text + "\r\n");
    // The listing reader gives back the name that went into the marker.
    EXPECT_EQ(ReadModelName(splitLines(*text)), "m1");
}

// The name runs to the last ";" of its line: a PROC STOP on the NAME= line moves to a line of
// its own, or the marker's ";" would make it part of the name.
TEST(RunText, ProcStopOnTheNameLineMovesToALineOfItsOwn) {
    auto text = prepareRunText("PROC ESTIMATE NAME=;PROC STOP", "m1");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "PROC ESTIMATE NAME=m1;\r\nPROC STOP /* MODELNAME='m1' */;\r\n");
    // Both places must still be found in the result, so that a prepared text can be given another
    // name later.
    const InputPlaces places = findInputPlaces(*text);
    EXPECT_TRUE(places.nameBegin && places.stopBegin);
}

TEST(RunText, OldNameGivesWayUpToItsEnd) {
    struct Case { const char* what; const char* text; const char* name; const char* expected; };
    // The old name reaches from NAME= to the last ";" of its line, so "a; b" goes as a whole;
    // without a ";" it reaches to the line end, and none is added. The marker replaces everything
    // behind PROC STOP, while the statement keeps its own spelling, as "proc stop" shows. A stop
    // inside the new name must not attract the marker.
    const Case cases[] = {
        {"old name ends at ;", "PROC ESTIMATE NAME=old;\r\nPROC STOP;", "new", "PROC ESTIMATE NAME=new;\r\nPROC STOP /* MODELNAME='new' */;\r\n"},
        {"old name with blanks (a model set's) goes whole", "PROC ESTIMATE NAME=SRV-C(.) SRV-N(.) PI(.);\r\nPROC STOP;", "best",
         "PROC ESTIMATE NAME=best;\r\nPROC STOP /* MODELNAME='best' */;\r\n"},
        {"the old name runs to the line's last ;, as the Engine reads it", "PROC ESTIMATE NAME=a; b;\r\nPROC STOP;", "b",
         "PROC ESTIMATE NAME=b;\r\nPROC STOP /* MODELNAME='b' */;\r\n"},
        {"old name ends at the line end", "PROC ESTIMATE NAME=old\r\nPROC STOP;", "n", "PROC ESTIMATE NAME=n\r\nPROC STOP /* MODELNAME='n' */;\r\n"},
        {"empty new name", "PROC ESTIMATE NAME=old;\r\nPROC STOP;", "", "PROC ESTIMATE NAME=;\r\nPROC STOP /* MODELNAME='' */;\r\n"},
        {"text after PROC STOP is dropped", "PROC ESTIMATE NAME=a;\r\nPROC STOP; /* note */\r\nmore;\r\n", "b",
         "PROC ESTIMATE NAME=b;\r\nPROC STOP /* MODELNAME='b' */;\r\n"},
        {"an old marker gives way to the new one", "PROC ESTIMATE NAME=a;\r\nPROC STOP /* MODELNAME='a' */;\r\n\r\n", "b",
         "PROC ESTIMATE NAME=b;\r\nPROC STOP /* MODELNAME='b' */;\r\n"},
        {"only the estimate's NAME= is changed", "proc title 'NAME=a';\r\nPROC ESTIMATE NAME=a;\r\nPROC STOP;", "b",
         "proc title 'NAME=a';\r\nPROC ESTIMATE NAME=b;\r\nPROC STOP /* MODELNAME='b' */;\r\n"},
        {"PROC STOP in a comment is not the end", "/* PROC STOP */ PROC ESTIMATE NAME=a;\r\nproc stop;", "b",
         "/* PROC STOP */ PROC ESTIMATE NAME=b;\r\nproc stop /* MODELNAME='b' */;\r\n"},
        {"a name holding PROC STOP does not move the marker", "PROC ESTIMATE NAME=a;\r\nPROC STOP;", "x PROC STOP y",
         "PROC ESTIMATE NAME=x PROC STOP y;\r\nPROC STOP /* MODELNAME='x PROC STOP y' */;\r\n"},
        {"a byte above 127 is part of the old name", "PROC ESTIMATE NAME=caf\xc3\xa9;\r\nPROC STOP;", "n",
         "PROC ESTIMATE NAME=n;\r\nPROC STOP /* MODELNAME='n' */;\r\n"},
    };
    for (const auto& c : cases) {
        auto text = prepareRunText(c.text, c.name);
        ASSERT_TRUE(text) << c.what;
        EXPECT_EQ(*text, c.expected) << c.what;
    }
}

TEST(RunText, RefusesATextItCannotName) {
    const char* bad[] = {
        "PROC ESTIMATE NAME=x;\r\n",                 // no PROC STOP
        "A NAME=x;\r\nPROC STOP;",                   // NAME= outside the estimate statement
        "PROC ESTIMATE /* NAME=x */;\r\nPROC STOP;",  // NAME= only in a comment
        "PROC ESTIMATE NAME=x;\r\n/* PROC STOP; */",  // PROC STOP only in a comment
        "PROC STOP;\r\nPROC ESTIMATE NAME=x;",       // the name would be dropped with the rest
        "",
    };
    for (const char* text : bad) {
        // The check takes no name, yet it has to refuse the same texts as the preparation.
        EXPECT_FALSE(checkRunText(text)) << text;
        auto r = prepareRunText(text, "m");
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().message.find("Nothing was run."), std::string::npos);
    }
    EXPECT_TRUE(checkRunText(kConverted));
    // The two single steps refuse on their own as well, one for want of NAME=, the other for want
    // of PROC STOP.
    EXPECT_FALSE(putModelName("no name here", "x"));
    EXPECT_FALSE(putNameMarker("no stop here", "x"));
}

TEST(RunText, CommandTextAndNames) {
    EXPECT_EQ(runConfirmationText("/opt/k dir/Varnholt", "/home/x/p", "modelinp.001", "modelout.001"),
              "Varnholt fits the model in /home/x/p:\n\n  /opt/k dir/Varnholt\n\n"
              "reading \"i=modelinp.001 l=modelout.001\" on its standard input.");
    EXPECT_EQ(confirmationTitle("/home/x/p"), "Current directory=/home/x/p");
    // The number is padded to three digits but not cut: 7 becomes 007, and 1234 keeps its four.
    EXPECT_EQ(defaultModelName(7), "model007");
    EXPECT_EQ(defaultModelName(1234), "model1234");
    EXPECT_EQ(nameMarker("a b"), "PROC STOP /* MODELNAME='a b' */;");
}

}  // namespace
}  // namespace kv
