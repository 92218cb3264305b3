/*
 * Checks how the words after the program's name become a batch preset, and how the program's
 * folder is derived from its path. The arguments are joined into one text, which is read as items
 * between commas; a preset needs exactly three of them. Both preset readers tell three outcomes
 * apart: nothing given, a preset, or an error that carries the usage line. They differ in the year
 * item, where the loose one accepts a number with letters after it and the strict one does not.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "enginefiles/run_text.h"

namespace kv {
namespace {

using Items = std::vector<std::string>;

TEST(SplitCommandLine, SplitsAtCommasAndTrimsNothing) {
    struct Case { const char* text; Items items; };
    // A comma ends an item, and what follows the last comma counts only if it is not empty. So ","
    // is one empty item and ",," is two.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"data.txt,modelinp.001,5", {"data.txt", "modelinp.001", "5"}},
        {"a,b,c,", {"a", "b", "c"}},     // a last comma adds no empty item
        {"a,,5", {"a", "", "5"}},        // adjacent commas give an empty item
        {",", {""}},
        {",,", {"", ""}},
        {" a , b", {" a ", " b"}},       // blanks kept
    };
    for (const auto& c : cases) EXPECT_EQ(splitCommandLine(c.text), c.items) << '"' << c.text << '"';
}

TEST(ReadBatchPreset, NeedsExactlyThreeItems) {
    auto none = readBatchPreset("");
    // Two levels: the outer result says whether the text could be read, the inner one whether it
    // held a preset. Empty text is no error.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    auto preset = readBatchPreset("data.txt,modelinp.001,5");
    ASSERT_TRUE(preset && preset->has_value());
    EXPECT_EQ((*preset)->dataFile, "data.txt");
    EXPECT_EQ((*preset)->modelInputFile, "modelinp.001");
    EXPECT_EQ((*preset)->yearCount, 5);

    // Four leniencies in one text: the blank before "in" is kept, the empty file name is accepted,
    // the number ends at the "x", and the last comma adds no fourth item.
    auto loose = readBatchPreset(" in,,12x,");
    ASSERT_TRUE(loose && loose->has_value());
    EXPECT_EQ((*loose)->dataFile, " in");
    EXPECT_EQ((*loose)->modelInputFile, "");
    EXPECT_EQ((*loose)->yearCount, 12);

    // A lone comma is refused, unlike empty text, because it already counts as one item.
    for (const char* bad : {"a,b", "a,b,c,d", "a", ","}) {
        auto r = readBatchPreset(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message, "usage: kelvandrost infile,outfile,nyrs");
    }
}

TEST(ReadBatchPresetStrict, TheYearItemIsANumberAsAWhole) {
    auto preset = readBatchPresetStrict("data.txt,out.inp, 5 ");
    ASSERT_TRUE(preset && preset->has_value());
    EXPECT_EQ((*preset)->yearCount, 5);
    EXPECT_EQ((*preset)->dataFile, "data.txt");
    auto none = readBatchPresetStrict("");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    struct Case { const char* arguments; const char* message; };
    // The line about nyrs is added only when there are three items; "a,b" gets the usage alone.
    // Blanks around a number are allowed, but blanks alone count as empty.
    const Case cases[] = {
        {"a,b,abc", "usage: kelvandrost infile,outfile,nyrs\nnyrs: \"abc\" is not a number"},
        {"a,b,12x", "usage: kelvandrost infile,outfile,nyrs\nnyrs: \"12x\" is not a number"},
        {"a,b, ", "usage: kelvandrost infile,outfile,nyrs\nnyrs: the text is empty, not a number"},
        {"a,b", "usage: kelvandrost infile,outfile,nyrs"},
    };
    for (const auto& c : cases) {
        auto r = readBatchPresetStrict(c.arguments);
        ASSERT_FALSE(r) << c.arguments;
        EXPECT_EQ(r.error().message, c.message);
    }
}

TEST(ArgumentText, JoinsArgumentsWithBlanks) {
    EXPECT_EQ(argumentText({}), "");
    // The blank falls inside the middle item, so a file name such as "out x" that the shell has
    // split is whole again.
    EXPECT_EQ(argumentText({"in.txt,out", "x,3"}), "in.txt,out x,3");
}

TEST(ProgramDir, CutsAtTheLastSeparatorOfEitherKind) {
    struct Case { const char* path; const char* dir; };
    const Case cases[] = {
        {"C:\\Apps\\kelvandrost.exe", "C:\\Apps"},
        {"C:\\kelvandrost.exe", "C:"},
        {"C:\\Program Files\\K\\kelvandrost.exe", "C:\\Program Files\\K"},
        {"/usr/local/bin/kelvandrost", "/usr/local/bin"},
        {"C:/mixed\\dir/kelvandrost.exe", "C:/mixed\\dir"},
        {"C:\\dir\\\\kelvandrost.exe", "C:\\dir\\"},  // only one separator is dropped
        {"", "d:\\y\\kelpa\\src4"},
        {"1234", "d:\\y\\kelpa\\src4"},                // a number value: no separator
        {"/kelvandrost", "d:\\y\\kelpa\\src4"},         // nothing left before the separator
    };
    for (const auto& c : cases) EXPECT_EQ(programDirFromPath(c.path), c.dir) << c.path;
    // The second argument replaces the built-in folder given for paths with nothing to cut.
    EXPECT_EQ(programDirFromPath("kelvandrost", "/opt/k"), "/opt/k");
}

TEST(ProgramDir, QuotedOnlyWhenItHoldsABlank) {
    EXPECT_EQ(quoteProgramDir("C:\\Program Files\\K"), "\"C:\\Program Files\\K\"");
    EXPECT_EQ(quoteProgramDir("C:\\Apps"), "C:\\Apps");
}

}  // namespace
}  // namespace kv
