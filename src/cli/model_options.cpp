/*
 * Reads the options that shape an Engine input and compiles model descriptions against that input.
 * The settings and covariate tables are gathered once into a ModelInputs, which the compiling
 * functions then share. Before compiling, they pass the input through a step that swaps its data
 * lines for histories when per-female covariates are given, so the compiler sees the joined text.
 * Results come back as optionals with the messages already on err, so a command that gets nothing
 * only has to stop. The project folder and the covariate lines of a report are handled here too.
 */
#include "cli/model_options.h"

#include <filesystem>
#include <ostream>
#include <set>

#include "cli/exit_codes.h"
#include "common/file_limits.h"
#include "common/numbers.h"
#include "common/text_bytes.h"
#include "common/textfile.h"
#include "enginefiles/pim_layout.h"
#include "language/input_scanner.h"
#include "sightings/sightings_output.h"

namespace kv {

const std::string_view kModelOptionsHelp =
    "  --covariates CSV     year covariates: a header year,NAME,..., one row per year, the\n"
    "                       first column the calendar year; a formula names a column\n"
    "  --first-year Y       the calendar year of study year 1 (default: the CSV's first row)\n"
    "  --raw-covariates     use the covariates as they are (default: standardised to mean 0\n"
    "                       and SD 1 over the study years; the mean and SD are reported)\n"
    "  --novar              keep INPUT's NOVAR (no standard errors); by default it is left\n"
    "                       out, with a comment in the input and a note on standard error\n"
    "  --female-covariates CSV\n"
    "                       per-female covariates (repeatable): id,NAME,... (fixed) or\n"
    "                       id,year,NAME,... (by calendar year); a formula names a column;\n"
    "                       needs --data FILE, whose IDs file (NAME.ids.csv beside it) matches\n"
    "                       the IDs to its lines; standardised unless --raw-covariates; a\n"
    "                       column whose values are not all numbers is a category, for factor()\n"
    "  --fill last          carry a female's last known value forward into a year with none\n"
    "                       (default: a missing value after her first sighting is an error)\n";

const std::string_view kDataOptionsHelp =
    "  --data FILE          the capture-history file INPUT was made from: the input written\n"
    "                       carries the females' histories (HISTORY lines) in place of\n"
    "                       INPUT's cohort lines, fitted by the full-history likelihood.\n"
    "                       FILE is read as convert --individual reads it (years and data\n"
    "                       type from INPUT) and checked first: the cohort lines it gives\n"
    "                       must be INPUT's, else the first line that differs is named\n"
    "  --weights            FILE's last column holds weights, as for convert --weights\n"
    "  --cohort             keep INPUT's cohort lines (the cohort likelihood) with --data\n"
    "                       (FILE is still checked). Without --data, and for an INPUT that\n"
    "                       holds HISTORY lines, INPUT's own data lines are kept\n";

// Packs the three data options into a request and leaves reading and matching to analysisData.
// --weights without --data is refused because it describes the columns of a file that was not
// given, while --cohort without --data is let through, as the input's own lines are then kept
// anyway.
std::optional<AnalysisData> readAnalysisData(const CommandOptions& options, std::string_view command,
                                             std::string_view inputText, std::string_view inputName,
                                             std::ostream& err) {
    AnalysisDataRequest request;
    if (auto data = options.value("--data")) request.dataFile = *data;
    request.weights = options.flag("--weights");
    request.keepCohort = options.flag("--cohort");
    if (request.weights && !request.dataFile) {
        err << kProgram << ": " << command << ": --weights goes with --data FILE\n";
        return std::nullopt;
    }
    auto chosen = analysisData(inputText, inputName, request);
    if (!chosen) {
        err << kProgram << ": " << chosen.error().describe() << "\n";
        // The error's file tells which side it concerns. When that is the input and not the data
        // file, the user is also told that the command can go on without --data.
        if (chosen.error().file == inputName)
            err << kProgram << ": " << command << ": without --data the cohort lines of " << inputName
                << " are used as they stand\n";
        // A count such as 2.5 cannot come from counting whole females, so decimals in the input
        // suggest that it was made with weights and that the mismatch comes from leaving --weights
        // out.
        if (chosen.error().file == inputName && !request.weights && cohortCountsHaveDecimals(inputText))
            err << kProgram << ": " << command << ": the counts of " << inputName
                << " have decimals, as weighted records give: --weights reads the last column of "
                << request.dataFile->string() << " as weights\n";
        return std::nullopt;
    }
    // The likelihood is named along with the note, so the user knows which one the fit will use;
    // an empty note prints nothing.
    if (!chosen->note.empty())
        err << kProgram << ": " << command << ": " << likelihoodText(chosen->likelihood) << ": " << chosen->note
            << "\n";
    return std::move(*chosen);
}

NovarChoice novarChoice(const CommandOptions& options) {
    return options.flag("--novar") ? NovarChoice::Keep : NovarChoice::LeaveOut;
}

void reportNovarLeftOut(std::ostream& err, std::string_view command, std::string_view inputName,
                        std::string_view what) {
    // The wording depends on how the caller's text begins, letter for letter: "the models of the
    // set" gives "their fits have", while "all models" would give "the fit has".
    const bool several = what.starts_with("the models");
    err << kProgram << ": " << command << ": " << inputName << " says NOVAR (no standard errors); " << what
        << " without it, so " << (several ? "their fits have" : "the fit has")
        << " standard errors and intervals (--novar keeps it)\n";
}

// Stops at the first option that is wrong. The covariate files are read and parsed here, but
// matching females to histories has to wait for withFemaleCovariates, which has the input's text
// and so the number of study years.
std::optional<ModelInputs> readModelInputs(const CommandOptions& options, std::string_view command,
                                           std::ostream& err) {
    ModelInputs in;
    in.options.standardise = !options.flag("--raw-covariates");
    in.novar = novarChoice(options);
    if (auto year = options.value("--first-year")) {
        auto v = parseNumberOption("--first-year", *year);
        // Going to a whole number and back drops any fraction, so 1998.5 turns into 1998, differs
        // and is refused, while 1998.0 passes.
        if (!v || *v != static_cast<double>(static_cast<long long>(*v))) {
            err << kProgram << ": " << command << ": --first-year needs a whole number, not \"" << quoteExcerpt(*year)
                << "\"\n";
            return std::nullopt;
        }
        in.options.firstYear = static_cast<long long>(*v);
    }
    // Without this option the table stays empty, which the compiling functions pass on as a null
    // pointer.
    if (auto file = options.value("--covariates")) {
        auto table = readCovariateFile(*file);
        if (!table) {
            err << kProgram << ": " << table.error().describe() << "\n";
            return std::nullopt;
        }
        in.covariates = std::move(*table);
    }
    if (auto fill = options.value("--fill")) {
        if (*fill != "last") {
            err << kProgram << ": " << command << ": --fill takes 'last' (carry the last known value forward), not \""
                << quoteExcerpt(*fill) << "\"\n";
            return std::nullopt;
        }
        in.fillLast = true;
    }
    in.data = options.value("--data");
    // The option can be repeated, so the whole list of values is walked instead of asking for one
    // value. The files keep the order in which that list holds them.
    for (const auto& [name, file] : options.values) {
        if (name != "--female-covariates") continue;
        auto text = readRegularFile(file, kMaxCovariateFileBytes);
        if (!text) {
            err << kProgram << ": " << text.error().describe() << "\n";
            return std::nullopt;
        }
        auto parsed = parseFemaleCovariates(*text, file);
        if (!parsed) {
            err << kProgram << ": " << parsed.error().describe() << "\n";
            return std::nullopt;
        }
        in.femaleCovariates.push_back(std::move(*parsed));
    }
    // withFemaleCovariates dereferences inputs.data whenever there are female covariates, and
    // relies on this check. It stands after the loop, so an unreadable covariate file is reported
    // before a missing --data.
    if (!in.femaleCovariates.empty() && !in.data) {
        err << kProgram << ": " << command
            << ": --female-covariates needs --data FILE, the capture histories whose IDs file matches them\n";
        return std::nullopt;
    }
    // A covariate value belongs to one female, and cohort lines hold counts over many, so they
    // have no place for it.
    if (!in.femaleCovariates.empty() && options.flag("--cohort")) {
        err << kProgram << ": " << command
            << ": --female-covariates needs the females' histories: the cohort lines (--cohort) cannot carry them\n";
        return std::nullopt;
    }
    return in;
}

namespace {

// Where the data lines stand: just after the model statement's ";" and up to PROC ESTIMATE.
std::optional<std::pair<std::size_t, std::size_t>> dataLinesPlace(std::string_view text) {
    // One pass finds both ends as offsets into text. In "proc model a; 1 2; proc estimate;" the
    // first semicolon sets begin to 13, and the result ends at 19, where the second "proc" starts,
    // so neither statement is part of the range.
    InputScanner scanner(text);
    std::optional<std::size_t> begin;
    std::string previous;
    // The end is recognised only at ESTIMATE, but the range must stop before the PROC in front of
    // it, so the start of the previous word is remembered.
    std::size_t previousBegin = 0;
    bool inModel = false;
    for (InputToken t = scanner.next(); t.kind != InputToken::Kind::End; t = scanner.next()) {
        // A semicolon ends the statement, and clearing previous keeps a PROC before it from
        // pairing with a word after it. Once set, begin stays, so a later PROC MODEL does not move
        // it.
        if (t.kind == InputToken::Kind::Semicolon) {
            if (inModel && !begin) begin = t.end;
            inModel = false;
            previous.clear();
            continue;
        }
        if (t.kind != InputToken::Kind::Word) continue;
        const std::string w = lowerAscii(t.text);
        if (lowerAscii(previous) == "proc" && w == "model") inModel = true;
        // An ESTIMATE met before the model statement has ended is passed over, since begin is
        // still empty.
        if (lowerAscii(previous) == "proc" && w == "estimate" && begin) {
            // Keeps the pair in order, so that the caller's two cuts of the text cannot overlap.
            if (previousBegin < *begin) return std::nullopt;
            return std::make_pair(*begin, previousBegin);
        }
        // Updated after both tests, which need the word before the current one.
        previous = t.text;
        previousBegin = t.begin;
    }
    return std::nullopt;
}

}  // namespace

// Builds the new input from three pieces: the text through the model statement, the joined
// histories, and the text from PROC ESTIMATE on. Without female covariates it returns a copy at
// once, so inputs.data may then be empty.
std::optional<std::string> withFemaleCovariates(std::string_view inputText, std::string_view inputName,
                                                const ModelInputs& inputs, std::string_view command,
                                                std::ostream& err, std::string_view descriptionText) {
    if (inputs.femaleCovariates.empty()) return std::string(inputText);
    auto layout = readInputModel(inputText, inputName);
    if (!layout) {
        err << kProgram << ": " << layout.error().describe() << "\n";
        return std::nullopt;
    }
    // The number of study years is the length of the sixth index row; a layout with fewer rows
    // gives 0.
    const int years = static_cast<int>(layout->rows.size() > 5 ? layout->rows[5].indices.size() : 0);
    FemaleCovariateOptions options;
    // --first-year and --raw-covariates apply to the year covariates and the per-female ones
    // alike, so these settings are taken over from the shared options.
    options.firstYear = inputs.options.firstYear;
    options.fillLast = inputs.fillLast;
    options.standardise = inputs.options.standardise;
    // A numeric covariate in factor() keeps its values, which name its levels.
    for (const std::string& name : factorCovariates(descriptionText)) options.asWritten.insert(name);
    // The IDs file is found through idsPathFor, the same function the import command names it
    // with, so histories made there are matched without a further option.
    auto joined =
        joinFemaleCovariateFiles(*inputs.data, idsPathFor(*inputs.data), inputs.femaleCovariates, years, options);
    if (!joined) {
        // The command is named only when the error has no file of its own to point to.
        err << kProgram << ": " << (joined.error().file.empty() ? std::string(command) + ": " : std::string())
            << joined.error().describe() << "\n";
        return std::nullopt;
    }
    const auto place = dataLinesPlace(inputText);
    if (!place) {
        err << kProgram << ": " << inputName << ": no data lines between the model statement and PROC ESTIMATE\n";
        return std::nullopt;
    }
    // Notes and scales are printed after the last check that can fail, so a command that stops
    // above has not yet described data it does not use.
    for (const std::string& note : joined->notes) err << kProgram << ": " << command << ": " << note << "\n";
    for (std::size_t c = 0; c < joined->scales.size(); ++c) {
        const CovariateScale& s = joined->scales[c];
        std::string levels;
        // levels runs parallel to scales but may be shorter, so the index is tested first. A
        // covariate with no levels is reported as numeric.
        if (c < joined->levels.size())
            for (const std::string& l : joined->levels[c]) levels += (levels.empty() ? "" : ", ") + l;
        // The category test comes first, so mean and SD are not shown for a covariate with levels.
        // Levels a and b print as "a category, levels a, b".
        err << kProgram << ": " << command << ": individual covariate " << s.name
            << (!levels.empty() ? ": a category, levels " + levels
                : s.standardised ? ": standardised, mean " + formatNumber(s.mean) + ", SD " + formatNumber(s.sd)
                                 : std::string(": as in the file"))
            << "\n";
    }
    // The first piece ends directly after a semicolon, so the histories are started on a line of
    // their own.
    std::string text(inputText.substr(0, place->first));
    text += "\r\n" + femaleHistoryText(*joined, false);
    text += inputText.substr(place->second);
    return text;
}

// Takes the same path with and without female covariates, as the joining step then hands back a
// plain copy. The compile errors are all printed before the result is given up, so one run shows
// them together.
std::optional<CompiledModel> compileForCommand(std::string_view inputText, std::string_view inputName,
                                               std::string_view descriptionText, std::string_view descriptionFile,
                                               const ModelInputs& inputs, std::ostream& err,
                                               std::string_view command) {
    const auto joined = withFemaleCovariates(inputText, inputName, inputs, command, err, descriptionText);
    if (!joined) return std::nullopt;
    // The joined text is compiled under the input's own name, so messages still point to the file
    // the user gave.
    CompileOutcome out = compileModelText(*joined, inputName, descriptionText,
                                          inputs.covariates ? &*inputs.covariates : nullptr, inputs.options,
                                          inputs.novar);
    for (const FormulaError& e : out.errors) {
        // Errors of the description carry its line; those of the input and the covariate file
        // name their own file.
        err << kProgram << ": " << (e.line > 0 ? e.describe(descriptionFile) : e.message) << "\n";
    }
    if (!out.ok()) return std::nullopt;
    return std::move(out.model);
}

// The set comes back whole or not at all. Female covariates are joined once, before the loop, so
// the models are compiled against the same data and the notes on scaling appear once instead of
// once per model.
std::optional<std::vector<SetModel>> formulaModelSet(std::string_view inputText, std::string_view inputName,
                                                     std::string_view alternativesText,
                                                     std::string_view alternativesFile, const ModelInputs& inputs,
                                                     std::ostream& err) {
    const auto joined = withFemaleCovariates(inputText, inputName, inputs, "model-set", err, alternativesText);
    if (!joined) return std::nullopt;
    AlternativesParse alternatives = expandAlternatives(alternativesText);
    // Errors and notes are both printed before ok() is tested, so the notes are seen even when the
    // alternatives are refused.
    for (const FormulaError& e : alternatives.errors) err << kProgram << ": " << e.describe(alternativesFile) << "\n";
    for (const std::string& note : alternatives.notes) err << kProgram << ": " << alternativesFile << ": " << note << "\n";
    if (!alternatives.ok()) return std::nullopt;
    std::vector<SetModel> models;
    // Messages already printed. Alternatives can share a formula, and they share the input, so one
    // fault may come up in many compiles: for twelve models with the same bad formula it is shown
    // once.
    std::set<std::string> shown;
    bool failed = false;
    for (const AlternativeModel& a : alternatives.models) {
        CompileOutcome out = compileModelText(*joined, inputName, a.description,
                                              inputs.covariates ? &*inputs.covariates : nullptr, inputs.options,
                                              inputs.novar);
        for (const FormulaError& e : out.errors) {
            const std::string text = e.line > 0 ? e.describe(alternativesFile) : e.message;
            if (shown.insert(text).second) err << kProgram << ": " << text << "\n";
        }
        // The loop goes on after a failure so that faults in later models are shown in the same
        // run; failed then holds back the whole set.
        if (!out.ok()) {
            failed = true;
            continue;
        }
        SetModel m;
        m.name = out.model->name;
        // Only the text is moved out of the compiled model, whose other members are still read
        // below.
        m.text = std::move(out.model->text);
        m.parameters = static_cast<long long>(out.model->parameterCount());
        m.novarLeftOut = out.model->novarLeftOut;
        for (std::size_t r = 0; r < kFormulaRowCount; ++r) m.pim.push_back(out.model->pim[r]);
        models.push_back(std::move(m));
    }
    if (failed) return std::nullopt;
    return models;
}

// --project must have been given, as its value is used without a test. With an error_code,
// create_directories accepts a folder that already exists and does not throw when it cannot make
// one; whether the command goes on is decided by loading the rows.
std::optional<ProjectRows> openProjectFolder(const CommandOptions& options, std::ostream& err) {
    const std::filesystem::path folder = *options.value("--project");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto project = loadProjectRows(folder);
    if (!project) {
        err << kProgram << ": " << project.error().describe() << "\n";
        return std::nullopt;
    }
    return std::move(*project);
}

std::vector<std::string> covariateReport(const CompiledModel& model) {
    std::vector<std::string> lines;
    for (const CovariateScale& c : model.covariates) {
        lines.push_back("covariate " + c.name +
                        (c.standardised ? ": standardised, mean " + formatNumber(c.mean) + ", SD " + formatNumber(c.sd)
                                        : ": as in the file"));
    }
    return lines;
}

}  // namespace kv
