/*
 * Fits a set of models in a project folder, several at a time. placeModelSet() compares each model
 * with those of the project, the folder and the set itself, and the constructor turns the places
 * into work: fitted, found with a listing, or waiting. Each step() then takes what was found or
 * has ended, starts fits in the free slots, on threads or as Engine processes, and saves the
 * project. fate_, fittedRun_, seeds_ and warmFrom_ run parallel to models_ and carry a fitted
 * model's coefficients to the start of larger ones. cancel(), also called on a fatal error, stops
 * the fits and removes the files of those not whole.
 */
#include "runs/model_set_run.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/numbers.h"
#include "common/textfile.h"
#include "project/project_file.h"
#include "results/results_reader.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// An unreadable file and a text without a readable structure give the same empty result. For a
// project's model the caller then falls back on the name.
std::optional<ModelStructure> inputStructure(const fs::path& file) {
    auto text = readFile(file);
    if (!text) return std::nullopt;
    return readModelStructure(*text);
}

// Structures by key, for finding one model among many: only the structures of a key are
// compared column space by column space.
template <typename T>
class StructureIndex {
public:
    // The value of the first structure added that is `s`'s model, or null.
    T* find(const ModelStructure& s) {
        // The key only narrows the search: different models may share one, and sameModel()
        // decides.
        auto it = byKey_.find(s.key);
        if (it == byKey_.end()) return nullptr;
        for (auto& [structure, value] : it->second)
            if (sameModel(structure, s)) return &value;
        return nullptr;
    }
    // Adds `s` with `value` unless its model is there; gives the value kept.
    T& add(ModelStructure s, T value) {
        // The first value of a model wins and the new one is dropped. The reference lets the
        // caller replace the value kept, but it must not be held across another add(), which may
        // move the elements of the bucket.
        if (T* found = find(s)) return *found;
        auto& bucket = byKey_[s.key];
        bucket.emplace_back(std::move(s), std::move(value));
        return bucket.back().second;
    }

private:
    std::map<std::string, std::vector<std::pair<ModelStructure, T>>> byKey_;
};

// A listing counts as a finished fit only with its results file: an Engine stopped between the
// two leaves a listing alone, and that model is fitted again.
bool fittedWhole(const fs::path& folder, const ProjectRun& run) {
    // With an error code, a file that cannot be examined counts as absent.
    std::error_code ec;
    return fs::is_regular_file(folder / run.listingFile, ec) &&
           fs::is_regular_file(folder / resultsFileNameOfListing(run.listingFile), ec);
}

// Rounds to whole seconds and shows hours from 3600 s on: 59.6 gives 1:00, 75 gives 1:15 and 3725
// gives 1:02:05. A negative time counts as 0.
std::string clockText(double seconds) {
    const long long s = std::llround(std::max(0.0, seconds));
    std::string out;
    if (s >= 3600) out = formatInteger(s / 3600) + ":" + (s / 60 % 60 < 10 ? "0" : "");
    out += formatInteger(s / 60 % 60) + ":" + (s % 60 < 10 ? "0" : "") + formatInteger(s % 60);
    return out;
}

}  // namespace

// Gives one place per model, in the order of `models`. The first match decides: a project model of
// the same structure, then a project model of the same name whose input cannot be read, then an
// input in the folder outside the project. What is still to be fitted after that is compared with
// the earlier models of the set.
std::vector<SetModelPlace> placeModelSet(const fs::path& folder, const std::vector<SetModel>& models,
                                         const std::vector<TableRow>& projectRows) {
    // The project's models by structure (the first row of each), and by name those whose input
    // cannot be read.
    StructureIndex<ProjectRun> held;
    std::map<std::string, ProjectRun> heldByName;
    for (const TableRow& row : projectRows) {
        // A row too short to hold a model number names no run and is passed over.
        if (row.size() <= kColNumber) continue;
        const ProjectRun run = projectRun(modelNumberOfCell(row[kColNumber]), row[kColModel]);
        // The name counts only where no structure can be read, so a project model that shares a
        // name but has another structure does not hide a model from fitting.
        if (auto structure = inputStructure(folder / run.inputFile)) held.add(std::move(*structure), run);
        else heldByName.emplace(run.name, run);
    }
    // The inputs in the folder that the project does not hold, by structure: the lowest number,
    // a whole fit before one that waits.
    StructureIndex<std::pair<ProjectRun, bool>> outside;
    for (const auto& [name, model] : modelsOutsideProject(folder, projectRows)) {
        (void)name;
        auto structure = inputStructure(folder / model.run.inputFile);
        if (!structure) continue;
        const bool whole = fittedWhole(folder, model.run);
        std::pair<ProjectRun, bool>& kept = outside.add(std::move(*structure), {model.run, whole});
        // A whole fit beats a waiting input, and among equals the lower number wins. If waiting #4
        // is kept, whole #9 replaces it, whole #7 then replaces #9, and waiting #2 changes
        // nothing.
        if ((whole && !kept.second) || (whole == kept.second && model.run.number < kept.first.number))
            kept = {model.run, whole};
    }
    // The set's own models to fit, so a model met again in another parametrisation is fitted once.
    StructureIndex<std::size_t> toFit;
    std::vector<SetModelPlace> places(models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        const std::optional<ModelStructure> structure = readModelStructure(models[i].text);
        SetModelPlace& place = places[i];
        // Without a readable structure only the lookup by name can match; otherwise the place
        // keeps its default state.
        if (ProjectRun* run = structure ? held.find(*structure) : nullptr) {
            place = {SetModelPlace::State::InProject, *run};
        } else if (auto byName = heldByName.find(models[i].name); byName != heldByName.end()) {
            place = {SetModelPlace::State::InProject, byName->second};
        } else if (auto* out = structure ? outside.find(*structure) : nullptr) {
            place = {out->second ? SetModelPlace::State::Listed : SetModelPlace::State::Waiting, out->first};
        }
        // Only models still to be fitted go into toFit, so sameAs points at a model that gets a
        // fit of its own in this set.
        if (!structure || place.state == SetModelPlace::State::InProject ||
            place.state == SetModelPlace::State::Listed)
            continue;
        // add() gives i back for the first model of a structure and the earlier index for a later
        // one: if models 2 and 5 are the same, place 5 gets sameAs 2. Without this, two models
        // matched to one waiting input would both be fitted under its single number.
        const std::size_t first = toFit.add(*structure, i);
        if (first != i) {
            place.state = SetModelPlace::State::SameInSet;
            place.sameAs = first;
        }
    }
    return places;
}

// The text is empty when no model is in the project and none repeats another; Listed and Waiting
// places are not mentioned. Both counts cover the whole set, while at most `examples` of each kind
// are named and "; ..." stands for the rest.
std::string alreadyFittedText(const std::vector<SetModel>& models, const std::vector<SetModelPlace>& places,
                              std::size_t examples) {
    std::size_t count = 0, same = 0;
    std::string named, sameNamed;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].state == SetModelPlace::State::SameInSet) {
            if (same++ < examples)
                sameNamed += (sameNamed.empty() ? "" : "; ") + models[i].name + " is " + models[places[i].sameAs].name;
            continue;
        }
        if (places[i].state != SetModelPlace::State::InProject) continue;
        if (count++ < examples) {
            named += (named.empty() ? "" : "; ") + models[i].name + " is #" + formatInteger(places[i].run.number);
            // The project's name is added where it differs, as in: A is #14 "B".
            if (places[i].run.name != models[i].name) named += " \"" + places[i].run.name + "\"";
        }
    }
    std::string out;
    if (count > 0) {
        out = formatInteger(static_cast<long long>(count)) + " of " +
              formatInteger(static_cast<long long>(models.size())) + (count == 1 ? " models is" : " models are") +
              " fitted already (the project holds a model of the same data and the same space of real "
              "parameters): " + named;
        if (count > examples) out += "; ...";
    }
    if (same > 0) {
        if (!out.empty()) out += "\n";
        out += formatInteger(static_cast<long long>(same)) +
               (same == 1 ? " model of the set is another of its models" : " models of the set are others of its models") +
               " in another parametrisation (the same space of real parameters) and " +
               (same == 1 ? "is" : "are") + " fitted once: " + sameNamed;
        if (same > examples) out += "; ...";
    }
    return out;
}

// Held by shared_ptr on both sides: once cancel() has detached the thread, the thread's own copy
// keeps this alive until the fit ends. The mutex guards `abandoned` and the writing of `exit`.
// `ended` is set after `exit` with release order, so step(), which loads it with acquire order,
// sees the complete exit.
struct ModelSetRun::LibraryFit {
    std::mutex mutex;
    bool abandoned = false;  // cancelled: the fit writes nothing
    std::atomic<bool> ended{false};
    EngineExit exit;
    std::thread thread;
};

namespace {

// One fit through the Engine's library, as the Engine program would make it in `folder`: the
// input read from its file, the listing and then the results file written whole. Runs on a
// thread of its own; writes nothing once the fit is abandoned.
void fitInLibrary(const std::shared_ptr<ModelSetRun::LibraryFit>& job, fit::EngineTextRunner library,
                  const fs::path& folder, const ProjectRun& run, const std::function<void()>& ended) {
    EngineExit exit;
    auto text = readFile(folder / run.inputFile);
    if (!text) {
        // Status 3 is set here where a file cannot be read or written; otherwise the status is the
        // library's own.
        exit.exitCode = 3;
        exit.errorOutput = text.error().describe() + "\n";
    } else {
        fit::EngineTextRequest request;
        request.inputText = std::move(*text);
        request.inputName = run.inputFile;
        request.listingName = run.listingFile;
        request.options = {std::string(kModelSetEngineOption)};
        fit::EngineTextResult result = library(request);
        exit.exitCode = result.status;
        exit.errorOutput = std::move(result.errors);
        // Held over both writes and not just the test. cancel() takes the same mutex, so it either
        // comes first and nothing is written, or it waits until the writing is over and then looks
        // at the files. The lock ends with this block, before the same thread locks the mutex
        // again to store the exit.
        std::lock_guard<std::mutex> lock(job->mutex);
        if (!job->abandoned && result.status == 0) {
            if (Status written = writeFileAtomic(folder / run.listingFile, result.listing); !written) {
                exit.exitCode = 3;
                exit.errorOutput += written.error().describe() + "\n";
            } else {
                const fs::path json = folder / resultsFileNameOfListing(run.listingFile);
                if (Status saved = writeFileAtomic(json, result.results); !saved) {
                    std::error_code ec;
                    // An older results file of this name could otherwise stand beside the new
                    // listing, and fittedWhole() would count the two as one fit.
                    fs::remove(json, ec);
                    exit.exitCode = 3;
                    exit.errorOutput += saved.error().describe() + "\n";
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->exit = std::move(exit);
    }
    job->ended.store(true, std::memory_order_release);
    // Called after the flag is set: a loop woken earlier could find the fit still running and go
    // back to sleep.
    if (ended) ended();
}

// The measure of a model's size for warm starts: a neighbour has exactly one Time row fewer.
std::size_t timeRows(const SetModel& model) {
    return static_cast<std::size_t>(std::count(model.structures.begin(), model.structures.end(), RowStructure::Time));
}

// The fitted model's ln L, whether it converged, and its coefficients, from its results file.
struct ResultsSeed {
    bool converged = false;
    double lnL = 0;
    std::vector<double> beta;
};
std::optional<ResultsSeed> readSeed(const fs::path& file) {
    auto text = readRegularFile(file, std::uintmax_t{256} << 20);
    if (!text) return std::nullopt;
    try {
        // parse(), at() and get() throw on broken text, a missing field or a wrong type. The catch
        // below turns that into no seed, so a damaged results file does not end the run.
        const nlohmann::json doc = nlohmann::json::parse(*text);
        ResultsSeed seed;
        seed.converged = doc.at("converged").get<bool>();
        // JSON has no number for NaN or infinity, and such a value commonly stands as null, which
        // is refused here.
        if (!doc.at("lnL").is_number()) return std::nullopt;
        seed.lnL = doc.at("lnL").get<double>();
        for (const auto& column : doc.at("beta")) {
            // One unusable estimate spoils the whole vector, because a coefficient is found by its
            // position.
            if (!column.at("estimate").is_number()) return std::nullopt;
            seed.beta.push_back(column.at("estimate").get<double>());
        }
        return seed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The start of `model` from its neighbour's coefficients: with identity designs each
// coefficient is one index's logit, so each new index starts at the mean logit of the
// neighbour's indices over the entries it covers, as a probability for the initial line.
// Coefficients at or near a boundary are pulled in to logit +-5 (probabilities .007 and .993):
// further out the likelihood is flat, and a start there lets the search stop before it finds
// that the larger model's maximum lies inside.
std::optional<std::vector<double>> warmStart(const SetModel& model, const SetModel& neighbour,
                                             const std::vector<double>& beta) {
    // Entries are matched by position, so both models need the same rows of the same lengths.
    if (model.pim.size() != neighbour.pim.size() || model.parameters <= 0) return std::nullopt;
    std::vector<double> sum(static_cast<std::size_t>(model.parameters), 0.0);
    std::vector<int> count(sum.size(), 0);
    for (std::size_t r = 0; r < model.pim.size(); ++r) {
        if (model.pim[r].size() != neighbour.pim[r].size()) return std::nullopt;
        for (std::size_t e = 0; e < model.pim[r].size(); ++e) {
            const long long to = model.pim[r][e], from = neighbour.pim[r][e];
            if (to <= 0 || from <= 0) continue;
            // An index beyond the sums or the coefficients shows that the two models and `beta` do
            // not belong together, and the whole start is given up.
            if (static_cast<std::size_t>(to) > sum.size() || static_cast<std::size_t>(from) > beta.size())
                return std::nullopt;
            // Indices count from 1, hence the - 1. If a new index covers one entry with
            // coefficient 0.4 and one with 0.8, its mean logit is 0.6 and its start 1 / (1 +
            // exp(-0.6)), about 0.65. The mean runs over entries, so an old index that fills more
            // of them weighs more.
            sum[static_cast<std::size_t>(to - 1)] += std::clamp(beta[static_cast<std::size_t>(from - 1)], -5.0, 5.0);
            ++count[static_cast<std::size_t>(to - 1)];
        }
    }
    std::vector<double> values(sum.size());
    for (std::size_t k = 0; k < sum.size(); ++k) {
        // An index that got no entry starts at logit 0, which is probability 0.5; this also avoids
        // a division by zero.
        const double logit = count[k] > 0 ? sum[k] / count[k] : 0.0;
        values[k] = 1.0 / (1.0 + std::exp(-logit));
    }
    return values;
}

}  // namespace

// Plans the run and starts no fit: the first step() takes the listings found and begins the
// fitting. The order of the project's rows is kept, and new rows are added behind them.
ModelSetRun::ModelSetRun(Options options, std::vector<SetModel> models, ProjectRows project)
    : options_(std::move(options)), models_(std::move(models)), rows_(std::move(project.rows)),
      lastNumber_(project.modelCounter) {
    if (options_.jobs < 1) options_.jobs = 1;
    places_ = placeModelSet(options_.folder, models_, rows_);
    fate_.assign(models_.size(), Fate::Pending);
    fittedRun_.assign(models_.size(), std::nullopt);
    seeds_.assign(models_.size(), std::nullopt);
    warmFrom_.assign(models_.size(), std::nullopt);
    for (std::size_t i = 0; i < models_.size(); ++i) {
        switch (places_[i].state) {
            case SetModelPlace::State::InProject:
                fate_[i] = Fate::Fitted;
                // Kept for seedOf(): a model fitted before this run can give its coefficients to
                // larger ones.
                fittedRun_[i] = places_[i].run;
                break;
            case SetModelPlace::State::New: toFit_.push_back({i, std::nullopt}); break;
            case SetModelPlace::State::Listed: found_.emplace_back(i, places_[i].run); break;
            case SetModelPlace::State::Waiting: toFit_.push_back({i, places_[i].run}); break;
            case SetModelPlace::State::SameInSet: fate_[i] = Fate::Fitted; break;  // fitted as its twin
        }
    }
    // A model's neighbours: its structure with one of its time rows made constant.
    neighbours_.assign(models_.size(), {});
    if (options_.warmStarts) {
        std::map<std::vector<RowStructure>, std::size_t> byStructure;
        // emplace keeps the first of several models with equal structures.
        for (std::size_t i = 0; i < models_.size(); ++i)
            if (!models_[i].structures.empty()) byStructure.emplace(models_[i].structures, i);
        for (std::size_t i = 0; i < models_.size(); ++i) {
            // Each Time row is made Constant in turn and then put back. Time, Constant, Time looks
            // for Constant, Constant, Time and for Time, Constant, Constant; those in the set
            // become its neighbours.
            std::vector<RowStructure> s = models_[i].structures;
            for (std::size_t r = 0; r < s.size(); ++r) {
                if (s[r] != RowStructure::Time) continue;
                s[r] = RowStructure::Constant;
                if (auto it = byStructure.find(s); it != byStructure.end()) neighbours_[i].push_back(it->second);
                s[r] = RowStructure::Time;
            }
        }
        // Simpler models first, so that each model's neighbours are fitted before it.
        std::stable_sort(toFit_.begin(), toFit_.end(), [this](const ToFit& a, const ToFit& b) {
            // The sort is stable, so models with equally many Time rows keep the order of the set.
            return timeRows(models_[a.model]) < timeRows(models_[b.model]);
        });
    }
    // waiting_ is the queue that shrinks with each start and grows by a refit; toFit_ keeps the
    // plan.
    waiting_ = toFit_;
}

// Writes only when rows were added since the last save and, unless `now` is set, when
// projectInterval has passed.
void ModelSetRun::saveProject(bool now) {
    if (!options_.writeProject || fatal_ || unsaved_ == 0) return;
    if (!now && Clock::now() - lastSaved_ < options_.projectInterval) return;
    if (Status saved = saveProjectFile(projectFilePath(options_.folder), rows_); !saved) {
        // Set before cancel(), which calls saveProject() again: the test of fatal_ at the top then
        // returns at once and ends the recursion.
        fatal_ = saved.error();
        cancel();
        return;
    }
    unsaved_ = 0;
    lastSaved_ = Clock::now();
}

// Turns an ended or found fit into an event and, if it succeeded, a project row. `exit` is null
// for a listing that was there before the run. Success is judged by the listing and the row read
// from it, not by the exit status, which appears only in the message about a listing that is not
// there.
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
        fate_[model] = Fate::Failed;
        return event;
    }
    auto row = runListingRow(options_.folder, run);
    if (!row) {
        event.kind = ModelSetEvent::Kind::Failed;
        event.message = row.error().describe();
        ++failed_;
        fate_[model] = Fate::Failed;
        return event;
    }
    // A failure to record does not undo the fit: the event is still Fitted and carries the note as
    // its message.
    if (Status recorded = recordRunInResults(options_.folder, run); !recorded)
        event.message = "note: " + recorded.error().describe();
    event.kind = ModelSetEvent::Kind::Fitted;
    // Copied for the event before the row is moved into rows_.
    event.row = *row;
    rows_.push_back(std::move(*row));
    ++unsaved_;
    ++fitted_;
    // From here on larger models may start from this one. step() takes the ended fits before it
    // starts new ones, so this already counts in the same step.
    fate_[model] = Fate::Fitted;
    fittedRun_[model] = run;
    return event;
}

// Reads the results file at most once per model and remembers the answer, also that there is no
// usable seed. A call for a model still Pending would fix the empty seed before the fit is there,
// so callers test fate_ first.
const ModelSetRun::Seed& ModelSetRun::seedOf(std::size_t model) {
    std::optional<Seed>& seed = seeds_[model];
    if (!seed) {
        seed = Seed{};
        // A model that counts as fitted through its twin has no fittedRun_, hence the second test.
        if (fate_[model] == Fate::Fitted && fittedRun_[model]) {
            auto read = readSeed(options_.folder / resultsFileNameOfListing(fittedRun_[model]->listingFile));
            if (read && read->converged && std::isfinite(read->lnL)) *seed = Seed{true, read->lnL, std::move(read->beta)};
        }
    }
    return *seed;
}

// Gives the position in waiting_ of the first model that may start now. Nothing means that the
// queue is empty or that each model in it waits for a Pending neighbour. A neighbour has one Time
// row fewer, so models cannot wait for each other in a circle.
std::optional<std::size_t> ModelSetRun::nextReady() {
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        const std::size_t model = waiting_[i].model;
        if (waiting_[i].cold || neighbours_[model].empty()) return i;
        bool pending = false;
        // One usable neighbour is enough, even while others are Pending. A Failed neighbour, or a
        // fitted one without a usable seed, is not waited for.
        for (std::size_t n : neighbours_[model]) {
            if (fate_[n] == Fate::Pending) pending = true;
            else if (fate_[n] == Fate::Fitted && seedOf(n).usable) return i;
        }
        // Without a neighbour to start from, and none to wait for: the input's own start.
        if (!pending) return i;
    }
    return std::nullopt;
}

// Writes the input, launches the fit and reports it as Started. An error given back from here ends
// the whole run in step().
Status ModelSetRun::start(const ToFit& next, std::vector<ModelSetEvent>& events) {
    ProjectRun run;
    // A waiting input and a refit keep the number they have; only a new model takes the next free
    // one.
    if (next.waiting) {
        run = *next.waiting;
    } else {
        lastNumber_ = nextFreeProjectNumber(options_.folder, lastNumber_);
        run = projectRun(lastNumber_, models_[next.model].name);
    }
    const SetModel& model = models_[next.model];
    std::string text = model.text;
    // A refit comes here with the neighbour of its first attempt still noted. Left in place, it
    // would mark the cold fit as warm and have it checked and refitted again.
    warmFrom_[next.model].reset();
    if (!next.cold) {
        for (std::size_t n : neighbours_[next.model]) {
            if (fate_[n] != Fate::Fitted || !seedOf(n).usable) continue;
            auto values = warmStart(model, models_[n], seedOf(n).beta);
            auto warm = values ? withInitialValues(model.text, *values) : std::nullopt;
            // Coefficients that cannot be mapped, or values that the input text cannot take, pass
            // the turn to the next neighbour. If none serves, the model's own text is used.
            if (!warm) continue;
            text = std::move(*warm);
            warmFrom_[next.model] = n;
            ++warmStarted_;
            break;
        }
    }
    // On disk before the launch, because both the thread and the Engine process read the input
    // from its file.
    if (Status written = writeRunInput(options_.folder, run, text); !written) return written.error();
    Running running{next.model, run, std::nullopt, nullptr, warmFrom_[next.model].has_value()};
    if (options_.library) {
        auto job = std::make_shared<LibraryFit>();
        // std::thread copies its arguments, so the folder, the run and the callback stay valid for
        // a fit that outlives this object after cancel().
        job->thread = std::thread(fitInLibrary, job, options_.library, options_.folder, run, options_.fitEnded);
        running.fit = std::move(job);
    } else {
        auto process = EngineProcess::start(options_.engine, options_.folder, run.inputFile, run.listingFile,
                                            {std::string(kModelSetEngineOption)});
        if (!process) {
            std::error_code ec;
            fs::remove(options_.folder / run.inputFile, ec);
            return process.error();
        }
        running.process.emplace(std::move(*process));
    }
    fate_[next.model] = Fate::Pending;
    running_.push_back(std::move(running));
    ModelSetEvent event;
    event.model = next.model;
    event.run = run;
    event.kind = ModelSetEvent::Kind::Started;
    events.push_back(std::move(event));
    return success();
}

// Decides whether a fit's result may be taken. A cold fit passes at once. A warm one must have
// ended well, have both files, have converged and reach its neighbour's ln L; otherwise step()
// fits the model again.
bool ModelSetRun::warmFitHolds(const Running& ended, const EngineExit& exit) {
    if (!ended.warm || !warmFrom_[ended.model]) return true;
    if (!exit.ok() || !fittedWhole(options_.folder, ended.run)) return false;
    auto read = readSeed(options_.folder / resultsFileNameOfListing(ended.run.listingFile));
    if (!read || !read->converged || !std::isfinite(read->lnL)) return false;
    // The model contains its neighbour, so its maximum is at least the neighbour's.
    const double neighbour = seedOf(*warmFrom_[ended.model]).lnL;
    // The margin allows for rounding and grows with the size of ln L. For a neighbour at -1234.5
    // it is about 0.0012, so -1234.501 holds and -1234.51 does not. The max() keeps it at 1e-6
    // when ln L is near 0.
    return read->lnL >= neighbour - 1e-6 * std::max(1.0, std::fabs(neighbour));
}

// One pass that polls the fits and does not wait for them to finish. Ended fits are taken before
// new ones start, so their slots and coefficients serve at once. The events come in the order in
// which things happened in the pass.
std::vector<ModelSetEvent> ModelSetRun::step() {
    std::vector<ModelSetEvent> events;
    if (!foundTaken_) {
        foundTaken_ = true;
        // Taken before the first start, so that these models can already serve as neighbours.
        for (const auto& [model, run] : found_) events.push_back(take(model, run, nullptr));
        saveProject(true);
    }
    // i moves on only when the entry stays; after an erase the next entry stands at the same i.
    for (std::size_t i = 0; i < running_.size();) {
        std::optional<EngineExit> exit;
        if (running_[i].fit) {
            if (running_[i].fit->ended.load(std::memory_order_acquire)) {
                // The flag is set near the end of the thread, so the join waits for little more
                // than the fitEnded call.
                running_[i].fit->thread.join();
                exit = running_[i].fit->exit;
            }
        } else {
            exit = running_[i].process->poll();
        }
        if (!exit) {
            ++i;
            continue;
        }
        // Moved out before the erase, which destroys the entry in the list.
        Running ended = std::move(running_[i]);
        running_.erase(running_.begin() + static_cast<long>(i));
        if (!stopped_ && !warmFitHolds(ended, *exit)) {
            // Fitted again from the input's own start, before the models that wait.
            ++warmRefitted_;
            // `cold` is true, so nextReady() lets it start at once and start() skips the
            // neighbours; a model is therefore refitted at most once. It keeps its run and so its
            // file names, and its fate stays Pending, so larger models go on waiting for it.
            waiting_.insert(waiting_.begin(), ToFit{ended.model, ended.run, true});
            continue;
        }
        events.push_back(take(ended.model, ended.run, &*exit));
    }
    while (!stopped_ && running_.size() < static_cast<std::size_t>(options_.jobs)) {
        auto ready = nextReady();
        if (!ready) break;
        // Copied, because the erase below removes the element it comes from.
        const ToFit next = waiting_[*ready];
        waiting_.erase(waiting_.begin() + static_cast<long>(*ready));
        if (Status started = start(next, events); !started) {
            fatal_ = started.error();
            cancel();
            break;
        }
    }
    // With nothing running or waiting the last rows are saved at once; before that the interval
    // decides.
    saveProject(running_.empty() && waiting_.empty());
    return events;
}

// Ends the run for good: stopped_ is not reset in this code, and step() starts nothing while it is
// set.
void ModelSetRun::cancel() {
    stopped_ = true;
    for (Running& r : running_) {
        std::error_code ec;
        if (r.fit) {
            // The fit ends on its own thread; from here on it writes nothing.
            std::lock_guard<std::mutex> lock(r.fit->mutex);
            // Set under the lock, so a writing in progress is finished first and the test of the
            // files below does not see it halfway.
            r.fit->abandoned = true;
            // Destroying a std::thread that is still joinable ends the program, and running_ is
            // cleared below while the library may still be at work.
            if (r.fit->thread.joinable()) r.fit->thread.detach();
        } else {
            // The process is reaped here, before its files are looked at, so it cannot write them
            // afterwards.
            r.process->stop();
        }
        // A listing completed with its results file just before the stop holds a whole fit: it
        // is kept, and a rerun or collect adds it. Anything less goes, listing and input, so
        // that the number is free again and a rerun fits the model whole.
        if (!fittedWhole(options_.folder, r.run)) {
            fs::remove(options_.folder / r.run.listingFile, ec);
            fs::remove(options_.folder / r.run.inputFile, ec);
        }
    }
    running_.clear();
    saveProject(true);
}

// The time left assumes that the remaining models take as long as the average so far. 10 of 40
// done after 120 s gives "10/40 models, 2:00 elapsed, about 6:00 left".
std::string modelSetProgressText(std::size_t done, std::size_t total, std::size_t failed, double elapsedSeconds) {
    std::string out = std::to_string(done) + "/" + std::to_string(total) + " models";
    if (failed > 0) out += ", " + std::to_string(failed) + " failed";
    out += ", " + clockText(elapsedSeconds) + " elapsed";
    // No estimate before the first model, which would divide by zero, and none once the set is
    // done.
    if (done > 0 && done < total)
        out += ", about " + clockText(elapsedSeconds / static_cast<double>(done) * static_cast<double>(total - done)) +
               " left";
    return out;
}

// Empty for a set of at most kLargeModelSet models, so a caller can show the text just when there
// is one.
std::string largeModelSetNotice(std::size_t models, int jobs) {
    if (models <= kLargeModelSet) return {};
    // Counts full rounds of `jobs` fits: 1000 models at 8 a time are 125 rounds, which is 10:25 at
    // 5 s a model and 2:05:00 at a minute.
    const double rounds = std::ceil(static_cast<double>(models) / std::max(1, jobs));
    return std::to_string(models) + " models to fit, " + std::to_string(std::max(1, jobs)) +
           " at a time: about " + clockText(rounds * 5) + " at 5 s a model, " + clockText(rounds * 60) +
           " at a minute a model; the progress shows the time left once the first models are fitted";
}

// Brings the number asked for into the range from 1 to the processors: 0 gives 1, and 12 on 8
// processors gives 8. `note` may be null and is written only when the number is cut down.
int jobsForProcessors(long long asked, int processors, std::string* note) {
    const int most = std::max(1, processors);
    if (asked <= most) return static_cast<int>(std::max(1LL, asked));
    if (note)
        *note = "--jobs " + std::to_string(asked) + " is more than the " + std::to_string(most) + " processor" +
                (most == 1 ? "" : "s") + ": " + std::to_string(most) + " at a time";
    return most;
}

// Within single quotes a shell takes each character as it stands except the quote itself. That one
// is written by closing the quotes, adding an escaped quote and opening them again: it's becomes
// 'it'\''s'. An empty word gives '', which is still an argument.
std::string shellQuote(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The input and the listing are named relative to the folder, so the cd comes first, and && keeps
// the Engine from running elsewhere when the cd fails.
std::string engineShellCommand(const fs::path& folder, const fs::path& engine, const ProjectRun& run) {
    return "cd " + shellQuote(folder.string()) + " && " + shellQuote(engine.string()) + " i=" + run.inputFile +
           " l=" + run.listingFile + " " + std::string(kModelSetEngineOption);
}

// Prepares the set for fitting by other means: it writes the inputs and gives one shell command
// for each, in the order of the set. The models go through the same placement as in a run. An
// error ends it at once, and the inputs written before it stay.
Result<std::vector<std::string>> writeModelSetInputs(const fs::path& folder, const fs::path& engine,
                                                     const std::vector<SetModel>& models, const ProjectRows& project) {
    std::error_code ec;
    // Absolute, so the commands work from whatever directory they are run in.
    const fs::path where = fs::absolute(folder, ec).lexically_normal();
    const std::vector<SetModelPlace> places = placeModelSet(folder, models, project.rows);
    std::vector<std::string> commands;
    long long number = project.modelCounter;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const SetModel& model = models[i];
        ProjectRun run;
        switch (places[i].state) {
            case SetModelPlace::State::InProject:
            case SetModelPlace::State::SameInSet:         // fitted as its twin
            case SetModelPlace::State::Listed: continue;  // fitted already; collect adds a listed one
            case SetModelPlace::State::Waiting: run = places[i].run; break;
            case SetModelPlace::State::New:
                // The number is carried from model to model, so the search for the next goes on
                // from the last one given.
                number = nextFreeProjectNumber(folder, number);
                run = projectRun(number, model.name);
                break;
        }
        // A waiting input is written again under its own number, with the text of this set's
        // model.
        if (Status written = writeRunInput(folder, run, model.text); !written) return written.error();
        commands.push_back(engineShellCommand(where, engine, run));
    }
    return commands;
}

}  // namespace kv
