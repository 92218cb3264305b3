/*
 * Checks that a run's options are read alike from one command line and from a list of separate
 * words, that bad values are refused with a message quoting the offending word, and that the help
 * text mentions the options. Two tables of cases drive the first two tests: a row's line is
 * parsed, then its fields or its error text are compared with the rest of the row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fitter/invocation.h"

namespace kv::fit {
namespace {

using ::testing::HasSubstr;
using Profile = FitOptions::Profile;

TEST(Invocation, OptionsBesideInputAndListingInBothForms) {
    struct Case {
        std::string line;
        int starts;
        std::uint64_t seed;
        bool seedGiven;
        long reps;
        Profile profile;
        // The default lets rows that say nothing about peaks leave the field out, and so also
        // states that the search is on unless peaks=off is given.
        bool peakSearch = true;
    };
    // The third row mixes upper and lower case in keys and values, changes the order, and has a
    // leading blank and a trailing carriage return. Its seed is 2^63 - 1 and its starts the upper
    // limit, 1000. An explicit b=0 must give the same as no b= at all.
    const Case cases[] = {
        {"i=a l=b", 1, 0, false, 0, Profile::Auto},
        {"i=a l=b starts=8 s=42 b=1000 profile=off", 8, 42, true, 1000, Profile::Off},
        {" B=5 S=9223372036854775807 l=b i=a PROFILE=On STARTS=1000\r", 1000, 9223372036854775807ull, true, 5,
         Profile::On},
        {"i=a l=b b=0 profile=auto", 1, 0, false, 0, Profile::Auto},
        {"i=a l=b peaks=off", 1, 0, false, 0, Profile::Auto, false},
        {"PEAKS=On i=a l=b", 1, 0, false, 0, Profile::Auto, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Splitting at white space drops the carriage return here, so only parseInvocationLine has
        // to cope with it.
        std::istringstream words(c.line);
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        for (const Result<Invocation>& inv : {parseInvocationLine(c.line), parseArguments(args)}) {
            ASSERT_TRUE(inv.ok()) << inv.error().message;
            EXPECT_EQ(inv->input, "a");
            EXPECT_EQ(inv->listing, "b");
            EXPECT_EQ(inv->starts, c.starts);
            EXPECT_EQ(inv->seed, c.seed);
            EXPECT_EQ(inv->seedGiven, c.seedGiven);
            EXPECT_EQ(inv->bootstrapReps, c.reps);
            EXPECT_EQ(inv->profile, c.profile);
            EXPECT_EQ(inv->peakSearch, c.peakSearch);
        }
    }
}

TEST(Invocation, BadOptionValuesAreNamedInTheMessage) {
    struct Case {
        std::string line;
        std::string message;
    };
    // Both neighbours of the starts range are tried, 0 and 1001. The long seed has twenty digits
    // and exceeds 2^64 - 1, so it must be refused and not wrapped round.
    const Case cases[] = {
        {"i=a l=b starts=0", "starts=0: a whole number from 1 to 1000 expected"},
        {"i=a l=b starts=1001", "starts=1001: a whole number from 1 to 1000 expected"},
        {"i=a l=b starts=", "starts=: a whole number from 1 to 1000 expected"},
        {"i=a l=b starts=2.5", "starts=2.5: a whole number"},
        {"i=a l=b b=-1", "b=-1: a whole number from 0 to 1000000 expected"},
        {"i=a l=b b=1e3", "b=1e3: a whole number"},
        {"i=a l=b s=x7", "s=x7: the seed must be a whole number from 0 to"},
        {"i=a l=b s=99999999999999999999", "s=99999999999999999999: the seed"},
        {"i=a l=b profile=yes", "profile=yes: on, off or auto expected"},
        {"i=a l=b peaks=auto", "peaks=auto: on or off expected"},
        {"i=a l=b b=10 b=20", "b= is given twice"},
        {"i=a l=b seed=3", "unexpected word 'seed=3'"},
        {"i=a l=b profile", "unexpected word 'profile'"},
    };
    for (const Case& c : cases) {
        Result<Invocation> inv = parseInvocationLine(c.line);
        ASSERT_FALSE(inv.ok()) << c.line;
        EXPECT_THAT(inv.error().message, HasSubstr(c.message));
        EXPECT_THAT(inv.error().message, HasSubstr("usage: Varnholt i=INPUT l=LISTING"));
    }
}

TEST(Invocation, HelpDocumentsEveryOption) {
    const std::string help = helpText();
    for (const char* word : {"i=INPUT", "l=LISTING", "starts=N", "s=SEED", "b=REPS", "profile=on|off|auto", "peaks=on|off", "MiB"})
        EXPECT_THAT(help, HasSubstr(word));
}

}  // namespace
}  // namespace kv::fit
