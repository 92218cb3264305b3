/*
 * Loads a project, computes its selection table and prints it as aligned text or CSV. The c-hat
 * choice is parsed first, since loadProjectForCli turns it into the c-hat that computeSelection
 * takes. Input errors return before anything is printed to out, and the exit status is counted
 * from the ranked rows after printing.
 */
#include "cli/table_command.h"

#include <ostream>

#include "results/results_csv.h"
#include "cli/selection_preamble.h"
#include "cli/exit_codes.h"

namespace kv {

namespace {

// A missing value prints as "-", so it cannot be mistaken for a zero.
std::string cell(std::optional<double> v, int decimals) { return v ? formatFixed(*v, decimals) : "-"; }

void printTable(std::ostream& out, const SelectionTable& t) {
    auto title = [&](SelectionColumn c) { return selectionColumnTitle(c, t.quasi); };
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"rank", title(SelectionColumn::Name), title(SelectionColumn::Number),
                    title(SelectionColumn::Verdict), title(SelectionColumn::K),
                    title(SelectionColumn::Minus2LnL), title(SelectionColumn::Aic), title(SelectionColumn::Criterion),
                    title(SelectionColumn::Delta), title(SelectionColumn::Weight),
                    title(SelectionColumn::CumulativeWeight), "note"});
    for (const SelectionRow& r : t.rows) {
        rows.push_back({r.ranked() ? std::to_string(r.rank) : "-", r.name, std::to_string(r.number), r.verdict,
                        r.k ? std::to_string(*r.k) : "-", cell(r.minus2lnL, 4), cell(r.aic, 4),
                        cell(r.criterion, 4), cell(r.delta, 4), cell(r.weight, 4), cell(r.cumulativeWeight, 4),
                        r.note});
    }
    // One flag for each of the 12 columns: name, verdict and note are left-aligned. The header,
    // the row cells and this list must keep the same order.
    printAligned(out, rows, {false, true, false, true, false, false, false, false, false, false, false, true});
}

}  // namespace

int runTableCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext&) {
    auto fail = [&](const std::string& message) {
        err << kProgram << ": table: " << message << "\n";
        return kCliBadInput;
    };
    ChatChoice chat;
    // The last choice replaces the earlier one whole, so "--chat 2 --chat offered" keeps no trace
    // of the 2, but a bad earlier one still fails.
    for (const auto& given : options.values) {  // --chat, each time it is given
        auto c = parseChatChoice(given.second);
        if (!c) return fail(c.error().describe());
        chat = *c;
    }
    const bool csv = options.flag("--csv");
    auto loaded = loadProjectForCli(options.positional[0], chat);
    if (!loaded) return fail(loaded.error().describe());
    SelectionTable table = computeSelection(loaded->project, loaded->cHat);
    std::vector<std::string> notes = loaded->notes;
    notes.insert(notes.end(), table.notes.begin(), table.notes.end());
    if (csv) {
        // Notes go to err here so that out holds nothing but CSV.
        out << selectionCsv(table);
        printNotes(err, notes);
    } else {
        printTable(out, table);
        printNotes(out, notes);
    }
    std::size_t ranked = 0;
    for (const SelectionRow& r : table.rows) ranked += r.ranked() ? 1 : 0;
    // Tested first, because no ranked row would also pass the test below; an empty table ends here
    // too.
    if (ranked == 0) return kCliNothingTaken;
    return ranked < table.rows.size() ? kCliSomethingLeftOut : kCliOk;
}

}  // namespace kv
