#include "cli/average_command.h"

#include <ostream>

#include "results/model_average.h"
#include "results/results_csv.h"
#include "cli/selection_preamble.h"
#include "cli/exit_codes.h"

namespace kv {

namespace {

std::string cell(std::optional<double> v) { return v ? formatFixed(*v, 6) : "-"; }

void printAverage(std::ostream& out, const ModelAverage& a) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"parameter", "entry", "year", "estimate", "SE", "lcl", "ucl", "models", "note"});
    for (const AveragedEstimate& e : a.estimates) {
        rows.push_back({e.parameter, std::to_string(e.entry), e.year ? std::to_string(*e.year) : "-",
                        e.estimate ? cell(e.estimate) : "not sure", cell(e.se), cell(e.lcl), cell(e.ucl),
                        std::to_string(e.models), e.note});
    }
    printAligned(out, rows, {true, false, false, false, false, false, false, false, true});
}

void printPerModel(std::ostream& out, const ProjectResults& project) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"#", "model", "parameter", "entry", "year", "estimate", "SE", "lcl", "ucl", "mark"});
    for (const ModelEntry& m : project.models) {
        if (!m.results) continue;
        for (const RealEstimate& e : m.results->reals) {
            std::string mark = e.fixed ? "fixed" : e.atBoundary ? "at boundary" : !e.estimable ? "not estimable" : "";
            rows.push_back({std::to_string(m.number), m.name, e.parameter, std::to_string(e.entry),
                            e.year ? std::to_string(*e.year) : "-", cell(e.estimate), cell(e.se), cell(e.lcl),
                            cell(e.ucl), mark});
        }
    }
    printAligned(out, rows, {false, true, true, false, false, false, false, false, false, true});
}

}  // namespace

int runAverageCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto fail = [&](const std::string& message) {
        err << kProgram << ": average: " << message << "\n";
        return kCliBadInput;
    };
    std::vector<std::string> folders;
    ChatChoice chat;
    AveragingOptions options;
    bool csv = false, perModel = false, restricted = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        if ((name == "--help" || name == "-h") && !inlineValue) {
            out << kAverageHelp;
            return kCliOk;
        } else if ((name == "--csv" || name == "--per-model") && !inlineValue) {
            (name == "--csv" ? csv : perModel) = true;
        } else if (name == "--chat" || name == "--delta" || name == "--confidence") {
            auto text = value();
            if (!text) return fail(name + ": a value is missing");
            if (name == "--chat") {
                auto c = parseChatChoice(*text);
                if (!c) return fail(c.error().describe());
                chat = *c;
                continue;
            }
            if (restricted) return fail("give either --delta or --confidence, not both");
            restricted = true;
            auto v = parseCliNumber(name, *text);
            if (!v) return fail(v.error().describe());
            if (name == "--delta") {
                if (*v < 0) return fail("--delta: D must be 0 or more, got \"" + *text + "\"");
                options.set = AveragingOptions::Set::DeltaCutoff;
                options.delta = *v;
            } else {
                if (!(*v > 0 && *v <= 1)) return fail("--confidence: W must lie in (0, 1], got \"" + *text + "\"");
                options.set = AveragingOptions::Set::ConfidenceSet;
                options.confidence = *v;
            }
        } else if (name.starts_with("-") && name != "-") {
            return fail("unknown option \"" + args[i] + "\"");
        } else {
            folders.push_back(name);
        }
    }
    if (folders.size() != 1) return fail("expected one PROJECTDIR (--help)");
    auto loaded = loadProjectForCli(folders[0], chat);
    if (!loaded) return fail(loaded.error().describe());
    if (perModel) {
        if (csv) {
            out << modelEstimatesCsv(loaded->project);
        } else {
            printPerModel(out, loaded->project);
        }
        return kCliOk;
    }
    SelectionTable table = computeSelection(loaded->project, loaded->cHat);
    ModelAverage average = averageModels(loaded->project, table, options);
    std::vector<std::string> notes = loaded->notes;
    notes.push_back("averaged over " + std::to_string(average.models.size()) + " of " +
                    std::to_string(loaded->project.models.size()) + " models");
    notes.insert(notes.end(), table.notes.begin(), table.notes.end());
    notes.insert(notes.end(), average.notes.begin(), average.notes.end());
    if (csv) {
        out << averagedEstimatesCsv(average);
        printNotes(err, notes);
    } else {
        printAverage(out, average);
        printNotes(out, notes);
    }
    return kCliOk;
}

}  // namespace kv
