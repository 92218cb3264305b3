// The opening every command goes through (openCommand, by each command's description in the
// table of runCli): the cases the commands' own tests leave out, over every command at once.
#include "cli/run_cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kv {
namespace {

using Args = std::vector<std::string>;

struct Refused {
    Args args;
    std::string message;  // the whole of standard error
};

int run(const Args& args, std::string& out, std::string& err) {
    std::ostringstream o, e;
    const int status = runCli(args, o, e, 1);
    out = o.str();
    err = e.str();
    return status;
}

// An option given twice, and one whose value is missing, for every command; each command keeps
// the reading it was published with (WordRules).
TEST(CommandOpening, OptionTwiceOrWithoutItsValue) {
    const Refused cases[] = {
        // Strict: twice is an error; "--" starts an option, so it is no value.
        {{"import", "s.csv", "--id", "a", "--id=b"}, "import: --id is given twice"},
        {{"build", "in.inp", "--novar", "--novar"}, "build: --novar is given twice"},
        {{"model-set", "in.inp", "--vary", "PI", "--vary", "P1-C"}, "model-set: --vary is given twice"},
        {{"import", "s.csv", "--id"}, "import: --id: a value is missing"},
        {{"build", "in.inp", "--model", "--output", "o"}, "build: --model: a value is missing"},
        {{"model-set", "in.inp", "--project", "d", "--vary"}, "model-set: --vary: a value is missing"},
        {{"collect", "DIR", "--project", "d"}, "collect: unknown option \"--project\""},
        // LastCounts: every value is read, the last counts; the message names the option alone.
        {{"simulate", "--pc", "x", "--pc", ".5", "--output", "o"}, "--pc: \"x\" is not a number"},
        {{"simulate", "--output", "o", "--years"}, "--years: a value is missing"},
        {{"convert", "a", "b", "--years", "2", "--years", "x"}, "--years: \"x\" is not a number"},
        {{"convert", "a", "b", "--years", "--weights"}, "--years: a value is missing"},
        // Selection: a value is the next word whatever it is.
        {{"table", "DIR", "--chat", "2", "--chat", "0"}, "table: --chat: c-hat must be above 0, got \"0\""},
        {{"table", "DIR", "--chat", "--csv"}, "table: --chat: \"--csv\" is not a number"},
        {{"average", "DIR", "--delta", "1", "--delta", "2"}, "average: give either --delta or --confidence, not both"},
        {{"average", "DIR", "--se-form"}, "average: --se-form: a value is missing"},
    };
    for (const Refused& c : cases) {
        std::string out, err;
        EXPECT_EQ(run(c.args, out, err), kCliBadInput) << c.message;
        EXPECT_EQ(err, "kelvandrost-cli: " + c.message + "\n");
        EXPECT_EQ(out, "");
    }
}

// The words a command takes, a flag given a value and --help, by each command's rules.
TEST(CommandOpening, WordsFlagsAndHelp) {
    const Refused cases[] = {
        {{"simulate", "out.txt", "--output", "o"}, "simulate: unknown option \"out.txt\""},
        {{"simulate", "--output", "o", "x=1", "--bogus"}, "simulate: unknown option \"x=1\""},
        {{"convert", "a", "-b", "--years", "2"}, "convert: unknown option \"-b\""},
        {{"collect", "a", "b"}, "collect: expected one folder DIR, got 2"},
        {{"import", "--id", "i", "--calf", "c", "--output", "o"}, "import: expected one SIGHTINGS file, got 0"},
        {{"build", "a", "b", "--model", "m", "--output", "o"}, "build: expected one INPUT file, got 2"},
        {{"build", "in.inp", "--model", "m", "--output="}, "build: --model FILE and --output OUT are required"},
        {{"average", "DIR", "-"}, "average: expected one PROJECTDIR (--help)"},
        {{"fit", "in.inp", "--novar=yes"}, "fit: --novar takes no value"},
        {{"convert", "a", "b", "--years", "2", "--no-known-nonbreeders=1"},
         "convert: unknown option \"--no-known-nonbreeders\""},
        {{"table", "DIR", "--csv=1"}, "table: unknown option \"--csv=1\""},
        {{"average", "DIR", "--help=1"}, "average: unknown option \"--help=1\""},
        {{"build", "--bogus", "--help"}, "build: unknown option \"--bogus\""},
    };
    for (const Refused& c : cases) {
        std::string out, err;
        EXPECT_EQ(run(c.args, out, err), kCliBadInput) << c.message;
        EXPECT_EQ(err, "kelvandrost-cli: " + c.message + "\n");
    }
    // --help wins over what is missing, after the words of a command that takes some.
    for (const CommandDescription& command : cliCommands()) {
        std::string out, err;
        const std::string name(command.name);
        const Args args = command.words > 0 ? Args{name, "some-word", "--help"} : Args{name, "--help"};
        EXPECT_EQ(run(args, out, err), kCliOk) << name;
        EXPECT_EQ(out, command.help) << name;
        EXPECT_TRUE(out.starts_with("usage: kelvandrost-cli " + name)) << name;
        EXPECT_EQ(err, "");
    }
}

// The general help names every command of the table.
TEST(CommandOpening, TheGeneralHelpNamesEveryCommand) {
    std::string out, err;
    ASSERT_EQ(run({"--help"}, out, err), kCliOk);
    for (const CommandDescription& command : cliCommands())
        EXPECT_NE(out.find("kelvandrost-cli " + std::string(command.name) + " "), std::string::npos) << command.name;
}

}  // namespace
}  // namespace kv
