#pragma once
// What the command-line "table" and "average" commands share: reading a number argument, the
// c-hat option and the project with its results.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/exit_codes.h"
#include "common/result.h"
#include "results/selection.h"

namespace kv {

// The --chat choice: a number, or "offered" for the c-hat the project offers (offerChat).
struct ChatChoice {
    std::optional<double> value;  // nothing: 1, no adjustment
    bool offered = false;
};

// A whole argument that reads as a finite decimal number; errors name the option.
Result<double> parseCliNumber(std::string_view option, std::string_view text);

// "--chat C": C > 0, or "offered".
Result<ChatChoice> parseChatChoice(std::string_view text);

// The project's rows and results, the c-hat to use and the first calendar year (the
// --first-year given, else the project's setting); notes on how c-hat was chosen go to `notes`.
// Error when the project file or its settings cannot be read, or "offered" was asked of a
// project that offers none.
struct LoadedProject {
    ProjectResults project;
    double cHat = 1;
    std::optional<long> firstYear;
    std::vector<std::string> notes;
};
Result<LoadedProject> loadProjectForCli(const std::string& folder, const ChatChoice& chat,
                                        std::optional<long> firstYear = std::nullopt);

// A text table with columns padded to their widest cell (bytes), two blanks between columns;
// the columns in `leftAligned` are padded on the right, the others on the left (numbers).
void printAligned(std::ostream& os, const std::vector<std::vector<std::string>>& rows,
                  const std::vector<bool>& leftAligned);

// Notes as lines "note: TEXT".
void printNotes(std::ostream& os, const std::vector<std::string>& notes);

}  // namespace kv
