/*
 * Turns the c-hat argument and a project folder into one LoadedProject, and prints text tables and
 * notes. parseChatChoice reads the argument through parseCliNumber, and loadProjectForCli then
 * weighs that choice against what offerChat finds in the loaded results. The notes gathered on the
 * way are handed back, so the caller decides which stream printNotes writes them to.
 */
#include "cli/selection_preamble.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <ostream>

#include "project/project_settings.h"
#include "results/results_csv.h"

namespace kv {

Result<double> parseCliNumber(std::string_view option, std::string_view text) {
    double value = 0;
    // from_chars stops at the first character it cannot use, so "1.5x" is caught by the ptr test;
    // it also reads "inf" and "nan", which only isfinite turns away.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || !std::isfinite(value))
        return Error{std::string(option) + ": \"" + std::string(text) + "\" is not a number", "", 0};
    return value;
}

Result<ChatChoice> parseChatChoice(std::string_view text) {
    ChatChoice choice;
    if (text == "offered") {
        choice.offered = true;
        return choice;
    }
    auto v = parseCliNumber("--chat", text);
    if (!v) return v.error();
    if (!(*v > 0)) return Error{"--chat: c-hat must be above 0, got \"" + std::string(text) + "\"", "", 0};
    choice.value = *v;
    return choice;
}

Result<LoadedProject> loadProjectForCli(const std::string& folder, const ChatChoice& chat,
                                        std::optional<long> firstYear) {
    auto project = loadProjectResults(folder);
    if (!project) return project.error();
    LoadedProject out;
    out.project = std::move(*project);
    // A year given by the caller wins, and the project settings are then not read at all.
    if (firstYear) {
        out.firstYear = firstYear;
    } else {
        auto settings = readProjectSettings(folder);
        if (!settings) return settings.error();
        out.firstYear = settings->firstYear;
    }
    // The offer is worked out even when a number was given, because its otherBootstraps notes are
    // added in every case.
    auto offer = offerChat(out.project);
    if (chat.offered) {
        if (!offer) return Error{"--chat offered: no converged model with results gives a c-hat", folder, 0};
        out.cHat = offer->value;
        out.notes.push_back("c-hat " + formatShortest(offer->value) + ": the " + offer->description);
    } else if (chat.value) {
        out.cHat = *chat.value;
    } else if (offer) {
        out.notes.push_back("c-hat offered: " + formatShortest(offer->value) + ", the " + offer->description +
                            " (use --chat C or --chat offered to adjust for it)");
    }
    if (offer)
        for (const std::string& other : offer->otherBootstraps) out.notes.push_back(other);
    return out;
}

void printAligned(std::ostream& os, const std::vector<std::vector<std::string>>& rows,
                  const std::vector<bool>& leftAligned) {
    // Widths are complete before anything is printed, so width[c] - row[c].size() below cannot go
    // under zero; rows may differ in length.
    std::vector<std::size_t> width;
    for (const auto& row : rows) {
        if (width.size() < row.size()) width.resize(row.size(), 0);
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            bool left = c < leftAligned.size() && leftAligned[c];
            std::string pad(width[c] - row[c].size(), ' ');
            if (c > 0) line += "  ";
            bool last = c + 1 == row.size();
            line += left ? row[c] + (last ? "" : pad) : pad + row[c];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        os << line << "\n";
    }
}

void printNotes(std::ostream& os, const std::vector<std::string>& notes) {
    for (const auto& n : notes) os << "note: " << n << "\n";
}

}  // namespace kv
