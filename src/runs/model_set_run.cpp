#include "runs/model_set_run.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include "common/numbers.h"
#include "common/textfile.h"
#include "project/project_file.h"
#include "results/results_json.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> inputStructure(const fs::path& file) {
    auto text = readFile(file);
    if (!text) return std::nullopt;
    return modelStructureKey(*text);
}

// A listing counts as a finished fit only with its results file: an Engine stopped between the
// two leaves a listing alone, and that model is fitted again.
bool fittedWhole(const fs::path& folder, const ProjectRun& run) {
    std::error_code ec;
    return fs::is_regular_file(folder / run.listingFile, ec) &&
           fs::is_regular_file(folder / resultsFileNameOfListing(run.listingFile), ec);
}

std::string clockText(double seconds) {
    const long long s = std::llround(std::max(0.0, seconds));
    std::string out;
    if (s >= 3600) out = formatInteger(s / 3600) + ":" + (s / 60 % 60 < 10 ? "0" : "");
    out += formatInteger(s / 60 % 60) + ":" + (s % 60 < 10 ? "0" : "") + formatInteger(s % 60);
    return out;
}

}  // namespace

std::vector<SetModelPlace> placeModelSet(const fs::path& folder, const std::vector<SetModel>& models,
                                         const std::vector<TableRow>& projectRows) {
    // The project's models by structure (the first row of each), and by name those whose input
    // cannot be read.
    std::map<std::string, ProjectRun> held;
    std::map<std::string, ProjectRun> heldByName;
    for (const TableRow& row : projectRows) {
        if (row.size() <= kColNumber) continue;
        const ProjectRun run = projectRun(modelNumberOfCell(row[kColNumber]), row[kColModel]);
        if (auto key = inputStructure(folder / run.inputFile)) held.emplace(*key, run);
        else heldByName.emplace(run.name, run);
    }
    // The inputs in the folder that the project does not hold, by structure: the lowest number,
    // a whole fit before one that waits.
    std::map<std::string, std::pair<ProjectRun, bool>> outside;
    for (const auto& [name, model] : modelsOutsideProject(folder, projectRows)) {
        (void)name;
        auto key = inputStructure(folder / model.run.inputFile);
        if (!key) continue;
        const bool whole = fittedWhole(folder, model.run);
        auto [it, added] = outside.emplace(*key, std::make_pair(model.run, whole));
        if (!added && ((whole && !it->second.second) ||
                       (whole == it->second.second && model.run.number < it->second.first.number)))
            it->second = {model.run, whole};
    }
    std::vector<SetModelPlace> places(models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        const auto key = modelStructureKey(models[i].text);
        SetModelPlace& place = places[i];
        if (auto it = key ? held.find(*key) : held.end(); it != held.end()) {
            place = {SetModelPlace::State::InProject, it->second};
        } else if (auto byName = heldByName.find(models[i].name); byName != heldByName.end()) {
            place = {SetModelPlace::State::InProject, byName->second};
        } else if (auto out = key ? outside.find(*key) : outside.end(); out != outside.end()) {
            place = {out->second.second ? SetModelPlace::State::Listed : SetModelPlace::State::Waiting,
                     out->second.first};
        }
    }
    return places;
}

std::string alreadyFittedText(const std::vector<SetModel>& models, const std::vector<SetModelPlace>& places,
                              std::size_t examples) {
    std::size_t count = 0;
    std::string named;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].state != SetModelPlace::State::InProject) continue;
        if (count++ < examples) {
            named += (named.empty() ? "" : "; ") + models[i].name + " is #" + formatInteger(places[i].run.number);
            if (places[i].run.name != models[i].name) named += " \"" + places[i].run.name + "\"";
        }
    }
    if (count == 0) return {};
    std::string out = formatInteger(static_cast<long long>(count)) + " of " +
                      formatInteger(static_cast<long long>(models.size())) + (count == 1 ? " models is" : " models are") +
                      " fitted already (the project holds a model of the same data, PIM and design): " + named;
    if (count > examples) out += "; ...";
    return out;
}

ModelSetRun::ModelSetRun(Options options, std::vector<SetModel> models, ProjectRows project)
    : options_(std::move(options)), models_(std::move(models)), rows_(std::move(project.rows)),
      lastNumber_(project.modelCounter) {
    if (options_.jobs < 1) options_.jobs = 1;
    places_ = placeModelSet(options_.folder, models_, rows_);
    for (std::size_t i = 0; i < models_.size(); ++i) {
        switch (places_[i].state) {
            case SetModelPlace::State::InProject: break;
            case SetModelPlace::State::New: toFit_.push_back({i, std::nullopt}); break;
            case SetModelPlace::State::Listed: found_.emplace_back(i, places_[i].run); break;
            case SetModelPlace::State::Waiting: toFit_.push_back({i, places_[i].run}); break;
        }
    }
}

void ModelSetRun::saveProject() {
    if (!options_.writeProject || fatal_) return;
    if (Status saved = saveProjectFile(projectFilePath(options_.folder), rows_); !saved) {
        fatal_ = saved.error();
        cancel();
    }
}

ModelSetEvent ModelSetRun::take(std::size_t model, const ProjectRun& run, const EngineExit* exit) {
    ModelSetEvent event;
    event.model = model;
    event.run = run;
    std::error_code ec;
    if (!fs::is_regular_file(options_.folder / run.listingFile, ec)) {
        event.kind = ModelSetEvent::Kind::Failed;
        if (exit) {
            event.message = exit->errorOutput;
            event.message += (exit->signalled ? "the Engine ended by signal " : "the Engine ended with exit status ") +
                             std::to_string(exit->exitCode) + " and wrote no listing " + run.listingFile;
        }
        ++failed_;
        return event;
    }
    auto row = runListingRow(options_.folder, run);
    if (!row) {
        event.kind = ModelSetEvent::Kind::Failed;
        event.message = row.error().describe();
        ++failed_;
        return event;
    }
    if (Status recorded = recordRunInResults(options_.folder, run); !recorded)
        event.message = "note: " + recorded.error().describe();
    event.kind = ModelSetEvent::Kind::Fitted;
    event.row = *row;
    rows_.push_back(std::move(*row));
    ++fitted_;
    return event;
}

std::vector<ModelSetEvent> ModelSetRun::step() {
    std::vector<ModelSetEvent> events;
    if (!foundTaken_) {
        foundTaken_ = true;
        for (const auto& [model, run] : found_) events.push_back(take(model, run, nullptr));
        if (!found_.empty()) saveProject();
    }
    for (std::size_t i = 0; i < running_.size();) {
        if (auto exit = running_[i].process.poll()) {
            Running ended = std::move(running_[i]);
            running_.erase(running_.begin() + static_cast<long>(i));
            events.push_back(take(ended.model, ended.run, &*exit));
            if (events.back().kind == ModelSetEvent::Kind::Fitted) saveProject();
        } else {
            ++i;
        }
    }
    while (!stopped_ && next_ < toFit_.size() && running_.size() < static_cast<std::size_t>(options_.jobs)) {
        const ToFit& next = toFit_[next_++];
        ProjectRun run;
        if (next.waiting) {
            run = *next.waiting;
        } else {
            lastNumber_ = nextFreeProjectNumber(options_.folder, lastNumber_);
            run = projectRun(lastNumber_, models_[next.model].name);
        }
        ModelSetEvent event;
        event.model = next.model;
        event.run = run;
        if (Status written = writeRunInput(options_.folder, run, models_[next.model].text); !written) {
            fatal_ = written.error();
            cancel();
            break;
        }
        auto process = EngineProcess::start(options_.engine, options_.folder, run.inputFile, run.listingFile,
                                            {std::string(kModelSetEngineOption)});
        if (!process) {
            fatal_ = process.error();
            std::error_code ec;
            fs::remove(options_.folder / run.inputFile, ec);
            cancel();
            break;
        }
        running_.push_back(Running{next.model, run, std::move(*process)});
        event.kind = ModelSetEvent::Kind::Started;
        events.push_back(std::move(event));
    }
    return events;
}

void ModelSetRun::cancel() {
    stopped_ = true;
    for (Running& r : running_) {
        r.process.stop();
        std::error_code ec;
        // A listing completed with its results file just before the stop holds a whole fit: it
        // is kept, and a rerun or collect adds it. Anything less goes, listing and input, so
        // that the number is free again and a rerun fits the model whole.
        if (!fittedWhole(options_.folder, r.run)) {
            fs::remove(options_.folder / r.run.listingFile, ec);
            fs::remove(options_.folder / r.run.inputFile, ec);
        }
    }
    running_.clear();
}

std::string modelSetProgressText(std::size_t done, std::size_t total, std::size_t failed, double elapsedSeconds) {
    std::string out = std::to_string(done) + "/" + std::to_string(total) + " models";
    if (failed > 0) out += ", " + std::to_string(failed) + " failed";
    out += ", " + clockText(elapsedSeconds) + " elapsed";
    if (done > 0 && done < total)
        out += ", about " + clockText(elapsedSeconds / static_cast<double>(done) * static_cast<double>(total - done)) +
               " left";
    return out;
}

std::string largeModelSetNotice(std::size_t models, int jobs) {
    if (models <= kLargeModelSet) return {};
    const double rounds = std::ceil(static_cast<double>(models) / std::max(1, jobs));
    return std::to_string(models) + " models to fit, " + std::to_string(std::max(1, jobs)) +
           " at a time: about " + clockText(rounds * 5) + " at 5 s a model, " + clockText(rounds * 60) +
           " at a minute a model; the progress shows the time left once the first models are fitted";
}

int jobsForProcessors(long long asked, int processors, std::string* note) {
    const int most = std::max(1, processors);
    if (asked <= most) return static_cast<int>(std::max(1LL, asked));
    if (note)
        *note = "--jobs " + std::to_string(asked) + " is more than the " + std::to_string(most) + " processor" +
                (most == 1 ? "" : "s") + ": " + std::to_string(most) + " at a time";
    return most;
}

std::string shellQuote(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string engineShellCommand(const fs::path& folder, const fs::path& engine, const ProjectRun& run) {
    return "cd " + shellQuote(folder.string()) + " && " + shellQuote(engine.string()) + " i=" + run.inputFile +
           " l=" + run.listingFile + " " + std::string(kModelSetEngineOption);
}

Result<std::vector<std::string>> writeModelSetInputs(const fs::path& folder, const fs::path& engine,
                                                     const std::vector<SetModel>& models, const ProjectRows& project) {
    std::error_code ec;
    const fs::path where = fs::absolute(folder, ec).lexically_normal();
    const std::vector<SetModelPlace> places = placeModelSet(folder, models, project.rows);
    std::vector<std::string> commands;
    long long number = project.modelCounter;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const SetModel& model = models[i];
        ProjectRun run;
        switch (places[i].state) {
            case SetModelPlace::State::InProject:
            case SetModelPlace::State::Listed: continue;  // fitted already; collect adds a listed one
            case SetModelPlace::State::Waiting: run = places[i].run; break;
            case SetModelPlace::State::New:
                number = nextFreeProjectNumber(folder, number);
                run = projectRun(number, model.name);
                break;
        }
        if (Status written = writeRunInput(folder, run, model.text); !written) return written.error();
        commands.push_back(engineShellCommand(where, engine, run));
    }
    return commands;
}

}  // namespace kv
