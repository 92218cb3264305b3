#pragma once
// The command-line tool kelvandrost-cli: runCli finds the command in the table of commands
// (cliCommands, each row a CommandDescription of cli/command_options.h), opens it and runs it. Parsing and running live in the core so that
// tests drive them as functions; the program's main only passes argv and streams.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_options.h"
#include "cli/convert_command.h"
#include "cli/exit_codes.h"
#include "cli/simulate_command.h"
#include "common/result.h"

namespace kv {

// Every command of the tool, in the order of the general help.
const std::vector<CommandDescription>& cliCommands();

// What parseCliArguments gives: the help asked for, or the settings of simulate or convert,
// read without running them.
struct CliCommand {
    enum class Kind { Help, Simulate, Convert } kind = Kind::Help;
    std::string helpText;  // for Kind::Help: the usage of the command asked about
    CliSimulate simulate;
    CliConvert convert;
};

// Parses the arguments after the program name: the general --help and --version, simulate and
// convert. Errors name the offending argument: unknown command or option, missing value, a
// number that does not read whole as a number.
Result<CliCommand> parseCliArguments(const std::vector<std::string>& args);

// Runs the command: help goes to out, messages and calf warnings ("record N: TEXT") to err.
// clockSeed seeds the simulation and fit's bootstrap when no --seed is given. Gives the exit
// status.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           std::uint64_t clockSeed);

}  // namespace kv
