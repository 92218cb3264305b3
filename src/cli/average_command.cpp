/*
 * Averages estimates over a project's models and prints them as a table or CSV, with notes and an
 * exit status. The options are read into one AverageRequest, which steers the printing, the notes
 * and the status. The selection table is computed from the loaded project and the average from
 * both, so these steps cannot change places. Selection rows and the average refer to models by
 * index into the project's model list, so that list must not change in between.
 */
#include "cli/average_command.h"

#include <ostream>

#include "project/project_settings.h"
#include "results/model_average.h"
#include "results/results_csv.h"
#include "cli/selection_preamble.h"
#include "cli/exit_codes.h"

namespace kv {

namespace {

// A missing value prints as "-". Callers test an averaged estimate first and print "not sure" for
// it instead.
std::string cell(std::optional<double> v) { return v ? formatFixed(*v, 6) : "-"; }

// An entry without an estimate keeps its row, reading "not sure", and such an entry also makes
// averageExitStatus report that something was left out.
void printAverage(std::ostream& out, const ModelAverage& a, std::optional<long> firstYear) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"parameter", "entry", "years", "estimate", "SE", "lcl", "ucl", "models", "note"});
    for (const AveragedEstimate& e : a.estimates) {
        std::string note = e.note;
        // The word goes before a note already there: "x" becomes "fixed; x", and an empty note
        // becomes "fixed". Without an estimate there is no value to call fixed, so the note stays
        // as it is.
        if (e.fixedEverywhere && e.estimate) note = note.empty() ? "fixed" : "fixed; " + note;
        rows.push_back({e.parameter, std::to_string(e.entry), yearsText(e.entry, e.year, firstYear),
                        e.estimate ? cell(e.estimate) : "not sure", cell(e.se), cell(e.lcl), cell(e.ucl),
                        std::to_string(e.models), note});
    }
    // One flag per column in the order of the header row: true for parameter and note, false for
    // the rest. A new column needs its header, its cell and its flag at the same position.
    printAligned(out, rows, {true, false, false, false, false, false, false, false, true});
}

// Unlike a real parameter, a derived quantity may have no entry number, which prints as "-".
void printDerived(std::ostream& out, const ModelAverage& a, std::optional<long> firstYear) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"quantity", "entry", "years", "estimate", "SE", "lcl", "ucl", "scale", "models", "note"});
    for (const AveragedDerived& e : a.derived)
        rows.push_back({e.quantity, e.entry ? std::to_string(*e.entry) : "-", derivedYearsText(e.entry, e.year, firstYear),
                        e.estimate ? cell(e.estimate) : "not sure", cell(e.se), cell(e.lcl), cell(e.ucl),
                        intervalScaleName(e.scale), std::to_string(e.models), e.note});
    printAligned(out, rows, {true, false, false, false, false, false, false, true, false, true});
}

void printCoefficients(std::ostream& out, const ModelAverage& a) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"term", "estimate", "SE", "lcl", "ucl", "models", "weight", "note"});
    for (const AveragedCoefficient& c : a.coefficients)
        rows.push_back({c.term, c.estimate ? cell(c.estimate) : "not sure", cell(c.se), cell(c.lcl), cell(c.ucl),
                        std::to_string(c.models), formatFixed(c.termWeight, 4), c.note});
    printAligned(out, rows, {true, false, false, false, false, false, false, true});
}

// Lists each model's own derived quantities; the average only supplies the yes or no of the
// averaged column. Models come in project order, whatever the order of the selection table.
void printPerModelDerived(std::ostream& out, const ProjectResults& project, const SelectionTable& table,
                          const ModelAverage& average, std::optional<long> firstYear) {
    // Turns the selection rows into a lookup by model index: a row whose model is 2 lands in
    // rowOf[2]. A model without a row keeps nullptr, and its difference and weight print as "-".
    // The pointers refer into table.rows, so the table must not change while they are in use.
    std::vector<const SelectionRow*> rowOf(project.models.size(), nullptr);
    for (const SelectionRow& row : table.rows) rowOf[row.model] = &row;
    std::vector<bool> averaged(project.models.size(), false);
    for (std::size_t i : average.models) averaged[i] = true;
    auto fixed4 = [](std::optional<double> v) { return v ? formatFixed(*v, 4) : "-"; };
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"#", "model", table.quasi ? "dQAICc" : "dAICc", "weight", "averaged", "quantity", "entry",
                    "years", "method", "estimate", "SE", "lcl", "ucl", "note"});
    for (std::size_t i = 0; i < project.models.size(); ++i) {
        const ModelEntry& m = project.models[i];
        // A model without results has nothing to list, while one with results but no selection row
        // is still shown.
        if (!m.results) continue;
        const SelectionRow* row = rowOf[i];
        for (const DerivedEstimate& e : m.results->derived)
            rows.push_back({std::to_string(m.number), m.name, fixed4(row ? row->delta : std::nullopt),
                            fixed4(row ? row->weight : std::nullopt), averaged[i] ? "yes" : "no", e.quantity,
                            e.entry ? std::to_string(*e.entry) : "-", derivedYearsText(e.entry, e.year, firstYear),
                            e.method, cell(e.estimate), cell(e.se), cell(e.lcl), cell(e.ucl), e.note});
    }
    printAligned(out, rows,
                 {false, true, false, false, true, true, false, false, true, false, false, false, false, true});
}

void printPerModel(std::ostream& out, const ProjectResults& project, const SelectionTable& table,
                   const ModelAverage& average, std::optional<long> firstYear) {
    std::vector<const SelectionRow*> rowOf(project.models.size(), nullptr);
    for (const SelectionRow& row : table.rows) rowOf[row.model] = &row;
    std::vector<bool> averaged(project.models.size(), false);
    for (std::size_t i : average.models) averaged[i] = true;
    auto fixed4 = [](std::optional<double> v) { return v ? formatFixed(*v, 4) : "-"; };
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"#", "model", table.quasi ? "dQAICc" : "dAICc", "weight", "averaged", "parameter", "entry",
                    "years", "estimate", "SE", "lcl", "ucl", "mark"});
    for (std::size_t i = 0; i < project.models.size(); ++i) {
        const ModelEntry& m = project.models[i];
        if (!m.results) continue;
        const SelectionRow* row = rowOf[i];
        for (const RealEstimate& e : m.results->reals) {
            // The first case that holds gives the mark, so an entry both fixed and at a boundary
            // reads "fixed". An estimable entry that is neither has an empty mark.
            std::string mark = e.fixed ? "fixed" : e.atBoundary ? "at boundary" : !e.estimable ? "not estimable" : "";
            // The SE and the limits shown come from entryInterval, while the estimate is e's own.
            const EntryInterval shown = entryInterval(e);
            rows.push_back({std::to_string(m.number), m.name, fixed4(row ? row->delta : std::nullopt),
                            fixed4(row ? row->weight : std::nullopt), averaged[i] ? "yes" : "no", e.parameter,
                            std::to_string(e.entry), yearsText(e.entry, e.year, firstYear), cell(e.estimate),
                            cell(shown.se), cell(shown.lcl), cell(shown.ucl), mark});
        }
    }
    printAligned(out, rows, {false, true, false, false, true, true, false, false, false, false, false, false, true});
}

// What the options ask for, their values read.
struct AverageRequest {
    ChatChoice chat;
    AveragingOptions options;
    std::optional<long> firstYear;
    // With perModel, derived and beta all false, the averaged real estimates are printed. perModel
    // and derived may be combined, beta with neither; csv goes with each of these choices.
    bool csv = false, perModel = false, derived = false, beta = false;
};

// Reads the values in the order given: the first bad one is named, and the last of an option
// counts. The error's message follows "average: ".
Result<AverageRequest> readAverageRequest(const CommandOptions& given) {
    auto fail = [](std::string message) { return Error{std::move(message), "", 0}; };
    AverageRequest r;
    bool restricted = false;
    for (const auto& [name, text] : given.values) {
        if (name == "--se-form") {
            auto form = seFormOfName(text);
            if (!form) return fail("--se-form: \"" + text + "\" is neither root-of-sum nor sum-of-roots");
            r.options.seForm = *form;
        } else if (name == "--first-year") {
            auto year = parseFirstYear(text);
            if (!year) return fail("--first-year: " + year.error().message);
            r.firstYear = *year;
        } else if (name == "--chat") {
            auto c = parseChatChoice(text);
            if (!c) return fail(c.error().describe());
            r.chat = *c;
        } else {  // --delta or --confidence
            if (restricted) return fail("give either --delta or --confidence, not both");
            restricted = true;
            auto v = parseCliNumber(name, text);
            if (!v) return fail(v.error().describe());
            if (name == "--delta") {
                if (*v < 0) return fail("--delta: D must be 0 or more, got \"" + text + "\"");
                r.options.set = AveragingOptions::Set::DeltaCutoff;
                r.options.delta = *v;
            } else {
                // 0 is refused and 1 is allowed. Written as a negated range, the test would also
                // turn away a NaN, for which both comparisons are false.
                if (!(*v > 0 && *v <= 1)) return fail("--confidence: W must lie in (0, 1], got \"" + text + "\"");
                r.options.set = AveragingOptions::Set::ConfidenceSet;
                r.options.confidence = *v;
            }
        }
    }
    // The flags are read after the values, so a bad value is reported before a clash between
    // flags.
    r.options.includeNotConverged = given.flag("--include-not-converged");
    r.csv = given.flag("--csv");
    r.perModel = given.flag("--per-model");
    r.derived = given.flag("--derived");
    r.beta = given.flag("--beta");
    if (r.beta && r.derived) return fail("give either --beta or --derived, not both");
    if (r.beta && r.perModel)
        return fail("--beta averages; every model's own coefficients are in its results file (beta[])");
    return r;
}

// The notes after the output: how c-hat was chosen, the subset, the selection's and the
// average's notes, and why an asked-for part is empty.
std::vector<std::string> averageNotes(const LoadedProject& loaded, const SelectionTable& table,
                                      const ModelAverage& average, const AverageRequest& r) {
    std::vector<std::string> notes = loaded.notes;
    notes.push_back("averaged over " + std::to_string(average.models.size()) + " of " +
                    std::to_string(loaded.project.models.size()) + " models (" + subsetRuleText(r.options) + ")");
    notes.insert(notes.end(), table.notes.begin(), table.notes.end());
    notes.insert(notes.end(), average.notes.begin(), average.notes.end());
    if (!average.notConvergedLeftOut.empty())
        notes.push_back("--include-not-converged averages the fits that did not converge too");
    if (loaded.firstYear) notes.push_back("years are calendar years; study year 1 is " + std::to_string(*loaded.firstYear));
    bool anyDerived = false;
    // Looks at every model, averaged or not, so the note below can tell quantities held only by
    // models outside the average from quantities held by none.
    for (const ModelEntry& m : loaded.project.models) anyDerived = anyDerived || (m.results && !m.results->derived.empty());
    if (r.derived && !average.models.empty() && average.derived.empty())
        notes.push_back(anyDerived ? "no averaged model's results file holds derived quantities"
                                   : "no results file holds derived quantities; fits by an older Engine give none");
    if (r.beta) {
        notes.push_back(kCoefficientCaveat);
        if (!average.models.empty() && average.coefficients.empty())
            notes.push_back("no averaged model's results file names its design columns; models built from formulas "
                            "name them");
    }
    return notes;
}

// The part asked for (coefficients, derived quantities, reals; averaged or per model), as text
// or CSV.
void printAverageOutput(std::ostream& out, const LoadedProject& loaded, const SelectionTable& table,
                        const ModelAverage& average, const AverageRequest& r) {
    const ProjectResults& project = loaded.project;
    // beta can be tested first because readAverageRequest refuses it together with derived or
    // perModel. The combined test of derived and perModel must stand before the two single ones,
    // or one of the flags would be ignored.
    if (r.beta) {
        if (r.csv)
            out << averagedCoefficientsCsv(average);
        else
            printCoefficients(out, average);
    } else if (r.derived && r.perModel) {
        if (r.csv)
            out << modelDerivedCsv(project, table, average, loaded.firstYear);
        else
            printPerModelDerived(out, project, table, average, loaded.firstYear);
    } else if (r.derived) {
        if (r.csv)
            out << averagedDerivedCsv(average, loaded.firstYear);
        else
            printDerived(out, average, loaded.firstYear);
    } else if (r.perModel) {
        if (r.csv)
            out << modelEstimatesCsv(project, table, average, loaded.firstYear);
        else
            printPerModel(out, project, table, average, loaded.firstYear);
    } else if (r.csv) {
        out << averagedEstimatesCsv(average, loaded.firstYear);
    } else {
        printAverage(out, average, loaded.firstYear);
    }
}

// 4 when nothing asked for was averaged, 3 when a model was left out (other than by the subset
// rule) or an entry is "not sure", else 0.
int averageExitStatus(const SelectionTable& table, const ModelAverage& average, const AverageRequest& r) {
    // The tests for nothing averaged come first, so 4 wins over 3 when models were also left out.
    if (average.models.empty()) return kCliNothingTaken;
    // Per-model derived output is exempt, as it lists each model's own quantities and needs no
    // average of them.
    if (r.derived && !r.perModel && average.derived.empty()) return kCliNothingTaken;
    if (r.beta && average.coefficients.empty()) return kCliNothingTaken;
    // A model the subset rule leaves out was left out as asked; any other model not averaged
    // (no results, not ranked, not converged) was not.
    std::size_t leftOut = 0;
    for (const SelectionRow& row : table.rows)
        if (!row.ranked()) ++leftOut;
    // A model counted in both places does no harm, as the sum is only compared with 0.
    leftOut += average.notConvergedLeftOut.size();
    bool unsure = false;
    // Only the averaged part that was printed is searched for missing estimates. Per-model output
    // shows no averaged entries, so there only left-out models can lead to 3.
    if (!r.perModel && !r.derived && !r.beta)
        for (const AveragedEstimate& e : average.estimates) unsure = unsure || !e.estimate;
    if (!r.perModel && r.derived)
        for (const AveragedDerived& e : average.derived) unsure = unsure || !e.estimate;
    if (r.beta)
        for (const AveragedCoefficient& c : average.coefficients) unsure = unsure || !c.estimate;
    return leftOut > 0 || unsure ? kCliSomethingLeftOut : kCliOk;
}

}  // namespace

// The caller must pass at least one positional argument, which names the project. Options that
// cannot be used and a project that does not load both end the command before anything is written
// to out.
int runAverageCommand(const CommandOptions& given, std::ostream& out, std::ostream& err, const CliContext&) {
    auto fail = [&](const std::string& message) {
        err << kProgram << ": average: " << message << "\n";
        return kCliBadInput;
    };
    auto request = readAverageRequest(given);
    if (!request) return fail(request.error().describe());
    // From here on the c-hat and the first year are taken from loaded, not from the request.
    auto loaded = loadProjectForCli(given.positional[0], request->chat, request->firstYear);
    if (!loaded) return fail(loaded.error().describe());
    const SelectionTable table = computeSelection(loaded->project, loaded->cHat);
    const ModelAverage average = averageModels(loaded->project, table, request->options);
    printAverageOutput(out, *loaded, table, average, *request);
    // With CSV the notes go to err, so that out holds only the CSV and can be read by another
    // program.
    printNotes(request->csv ? err : out, averageNotes(*loaded, table, average, *request));
    return averageExitStatus(table, average, *request);
}

}  // namespace kv
