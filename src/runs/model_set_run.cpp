#include "runs/model_set_run.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include "common/numbers.h"
#include "project/project_file.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

std::set<std::string> projectNames(const std::vector<TableRow>& rows) {
    std::set<std::string> names;
    for (const TableRow& r : rows)
        if (!r.empty()) names.insert(r[kColModel]);
    return names;
}

std::string clockText(double seconds) {
    const long long s = std::llround(std::max(0.0, seconds));
    std::string out;
    if (s >= 3600) out = formatInteger(s / 3600) + ":" + (s / 60 % 60 < 10 ? "0" : "");
    out += formatInteger(s / 60 % 60) + ":" + (s % 60 < 10 ? "0" : "") + formatInteger(s % 60);
    return out;
}

}  // namespace

ModelSetRun::ModelSetRun(Options options, std::vector<SetModel> models, ProjectRows project)
    : options_(std::move(options)), models_(std::move(models)), rows_(std::move(project.rows)),
      lastNumber_(project.modelCounter) {
    if (options_.jobs < 1) options_.jobs = 1;
    const std::set<std::string> names = projectNames(rows_);
    const std::map<std::string, FolderModel> outside = modelsOutsideProject(options_.folder, rows_);
    for (std::size_t i = 0; i < models_.size(); ++i) {
        if (names.count(models_[i].name)) continue;
        auto it = outside.find(models_[i].name);
        if (it == outside.end()) toFit_.push_back({i, std::nullopt});
        else if (it->second.listed) found_.emplace_back(i, it->second.run);
        else toFit_.push_back({i, it->second.run});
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
        // A listing completed just before the stop still holds a whole fit: it is kept, and a
        // later collect adds it. Without one, the input goes so that the number is free again.
        if (!fs::is_regular_file(options_.folder / r.run.listingFile, ec))
            fs::remove(options_.folder / r.run.inputFile, ec);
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
    const std::set<std::string> names = projectNames(project.rows);
    const std::map<std::string, FolderModel> outside = modelsOutsideProject(folder, project.rows);
    std::vector<std::string> commands;
    long long number = project.modelCounter;
    for (const SetModel& model : models) {
        if (names.count(model.name)) continue;
        ProjectRun run;
        if (auto it = outside.find(model.name); it != outside.end()) {
            if (it->second.listed) continue;  // fitted already; collect adds it
            run = it->second.run;
        } else {
            number = nextFreeProjectNumber(folder, number);
            run = projectRun(number, model.name);
        }
        if (Status written = writeRunInput(folder, run, model.text); !written) return written.error();
        commands.push_back(engineShellCommand(where, engine, run));
    }
    return commands;
}

}  // namespace kv
