#pragma once
// The exit statuses of kelvandrost-cli and the prefix of its messages, shared by every command.
#include <string_view>

namespace kv {

// The program's name, which starts every message on standard error ("kelvandrost-cli: ...").
inline constexpr std::string_view kProgram = "kelvandrost-cli";

inline constexpr int kCliOk = 0;
inline constexpr int kCliFailed = 1;         // an output file could not be written, or the Engine wrote no listing
inline constexpr int kCliBadInput = 2;       // bad arguments, unreadable or unusable input
inline constexpr int kCliInterrupted = 130;  // stopped by an interrupt (128 + SIGINT)

// Exit statuses of "table" and "average" beyond 0 (everything of the project taken) and 2 (bad
// arguments or input): the output was written, but part of the project is missing from it.
inline constexpr int kCliSomethingLeftOut = 3;  // a model not ranked or not averaged, or an
                                                // averaged entry without an estimate ("not sure")
inline constexpr int kCliNothingTaken = 4;      // no model ranked, or none averaged

}  // namespace kv
