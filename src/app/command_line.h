#pragma once
// The start-up command line "infile,outfile,nyrs" and the program directory.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "project/session.h"  // BatchPreset

namespace kv {

// The reason given (on standard error, before the usage) when the preset is not three items.
inline constexpr std::string_view kUsageMessage = "usage: kelvandrost infile,outfile,nyrs";

// Where the program looks for the Engine and its settings file when no registered path is known.
inline constexpr std::string_view kFallbackProgramDir = "d:\\y\\kelpa\\src4";

// The program's arguments as one text, the way the command line reaches a Windows program:
// the arguments after the program name, joined by single blanks.
std::string argumentText(const std::vector<std::string>& arguments);

// Splits the argument text into items at commas, left to right. A comma that is the last
// character adds no empty item; two adjacent commas give an empty item; nothing is trimmed.
// An empty text gives no items.
std::vector<std::string> splitCommandLine(std::string_view argumentText);

// No preset (nullopt) for an empty argument text; the preset for exactly three items; any
// other number of items is an Error whose message is kUsageMessage.
Result<std::optional<BatchPreset>> readBatchPreset(std::string_view argumentText);

// The same, with item 3 read strictly: it must be a number as a whole (blanks around it allowed,
// "." as the point), so "abc" or "12x" is an Error whose message is kUsageMessage, then a line
// feed and what the item reads ("nyrs: \"abc\" is not a number"), instead of 0 or 12 years.
Result<std::optional<BatchPreset>> readBatchPresetStrict(std::string_view argumentText);

// The program directory from the registered path of the program file: the text up to its last
// path separator ("\" or "/"), without that separator; `fallback` when that leaves nothing (no
// separator, an empty path, or a file in the root "/"). Off Windows the caller passes a
// fallback of its own. This unquoted directory is the one the settings file lives in.
std::string programDirFromPath(std::string_view registeredPath,
                               std::string_view fallback = kFallbackProgramDir);

}  // namespace kv
