#pragma once
// Fitting a model set into a project folder, several Engines at a time. The caller drives it:
// step() never waits, so a command-line loop sleeps between steps and a window calls it from a
// timer. Every fitted model is added to the project as the command-line "fit" adds one. Each
// model's input, listing and results file are durable before the model counts as fitted; the
// project file is written whole at most once a second (Options::projectInterval), at the end
// and on cancel(). A crash
// between two project writes loses no model: its listing and results file are in the folder,
// and a rerun adds it from them (below).
// A model the project holds already is recognised by its structure (readModelStructure and
// sameModel of the input it would write and of each row's modelinp.NNN: the same data and the
// same space of real parameters), whatever its name and parametrisation, and skipped; a row
// whose input cannot be read counts by its name. A model of the set that is another of its
// models in another parametrisation is fitted once, as the first of them. A rerun goes on where the last run stopped:
// a model whose listing and results file are in the folder but not in the project (fitted
// elsewhere, or finished by an Engine that outlived a killed run) is added from its listing,
// and a model whose input waits without them is fitted under that input's number.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "fitter/engine_api.h"
#include "runs/engine_process.h"
#include "enginefiles/model_set.h"
#include "runs/project_run.h"
#include "project/table_row.h"

namespace kv {

// A set is fitted for comparison: the Engine skips the profile-likelihood intervals, which cost
// several fits each. A chosen model fitted again with "fit" or Run gets them.
inline constexpr std::string_view kModelSetEngineOption = "profile=off";

struct ModelSetEvent {
    enum class Kind {
        Started,  // the input was written and the Engine started
        Fitted,   // the listing was read; `row` is in the project
        Failed,   // no listing (or an unreadable one); `message` says why, the Engine's errors included
    };
    Kind kind = Kind::Started;
    std::size_t model = 0;  // index into the set
    ProjectRun run;
    TableRow row;
    std::string message;
};

// What the project and the folder hold of each model of a set.
struct SetModelPlace {
    enum class State {
        New,        // to be fitted under a new number
        InProject,  // a row of the project is this model; `run` names it (its number and name)
        Listed,     // fitted in the folder, not in the project: added from its listing
        Waiting,    // its input waits in the folder: fitted under that number
        SameInSet,  // an earlier model of the set in another parametrisation: not fitted
    } state = State::New;
    ProjectRun run;
    std::size_t sameAs = 0;  // SameInSet: index into the set of the model fitted for it
};
std::vector<SetModelPlace> placeModelSet(const std::filesystem::path& folder, const std::vector<SetModel>& models,
                                         const std::vector<TableRow>& projectRows);

// "8 of 32 models are fitted already" with up to `examples` of them named ("SRV-C(.) PI(.) is
// #3 \"PI(.)\""), then "2 models of the set are another of its models in another
// parametrisation and are fitted once" with up to `examples` named ("PI~time is PI~1+time");
// "" when neither happens.
std::string alreadyFittedText(const std::vector<SetModel>& models, const std::vector<SetModelPlace>& places,
                              std::size_t examples = 3);

class ModelSetRun {
public:
    struct Options {
        std::filesystem::path folder;  // the project folder
        std::filesystem::path engine;  // the Engine program
        int jobs = 1;                  // Engines at a time
        // Whether the run writes the folder's project file. A window that keeps the table itself
        // turns this off and adds each Fitted row as it comes.
        bool writeProject = true;
        // The Engine's library: when set, the models are fitted on `jobs` threads of this
        // process instead of by Engine programs, writing the same files.
        fit::EngineTextRunner library = nullptr;
        // Whether a model starts from the estimate of a fitted neighbour (the same structure but
        // one varied row constant where the model has it by time), fitted first. A warm fit that
        // does not converge, or ends below its neighbour's ln L (which its model contains), is
        // fitted again from the input's own start. Off by default: on the 30-year set of the
        // model-set benchmark, 41 of 1,024 warm fits converge to a lower maximum than the cold
        // fit (by up to 0.98 in ln L), which no check here can see.
        bool warmStarts = false;
        // The least time between two writes of the project file while models are fitted (zero:
        // after every model).
        std::chrono::milliseconds projectInterval{1000};
        // Called on a fitting thread when a library fit ended, so that a loop waiting for
        // Engines wakes (InterruptWatch::waker).
        std::function<void()> fitEnded = {};
    };

    // `project` is what the folder's project file holds now (loadProjectRows). Reads the inputs
    // in the folder that the project does not hold.
    ModelSetRun(Options options, std::vector<SetModel> models, ProjectRows project);
    ~ModelSetRun() { cancel(); }  // a run dropped half-way leaves no Engine and no half-written file
    ModelSetRun(const ModelSetRun&) = delete;
    ModelSetRun& operator=(const ModelSetRun&) = delete;

    std::size_t setSize() const { return models_.size(); }
    std::size_t skipped() const { return setSize() - total(); }  // in the project already
    const std::vector<SetModelPlace>& places() const { return places_; }
    const std::vector<SetModel>& models() const { return models_; }
    // Models this run brings into the project: those it fits and those it finds listed.
    std::size_t total() const { return toFit_.size() + found_.size(); }
    std::size_t foundListed() const { return found_.size(); }  // taken from listings in the folder
    std::size_t fitted() const { return fitted_; }
    std::size_t failed() const { return failed_; }
    std::size_t running() const { return running_.size(); }
    std::size_t done() const { return fitted_ + failed_; }
    // Models that started from a neighbour's estimate, and those of them fitted again from the
    // input's own start.
    std::size_t warmStarted() const { return warmStarted_; }
    std::size_t warmRefitted() const { return warmRefitted_; }
    bool finished() const {
        return running_.empty() && (foundTaken_ || found_.empty()) && (waiting_.empty() || stopped_);
    }

    // Takes the Engines that ended (a fitted model's row goes into the project, whose file is
    // written whole when a second has passed since it was last written, or when nothing is left
    // to fit), then starts models until `jobs` Engines run. With warm starts, a model whose
    // neighbour is still to be fitted waits for it. Never waits. The first step also gives a Fitted event for each
    // model found listed in the folder.
    std::vector<ModelSetEvent> step();

    // Stops the running Engines and removes what they leave (their temporary files, a listing
    // without its results file, and their inputs, so the numbers are free again and a rerun
    // fits them whole); starts nothing more. Finished models stay, and the project file is
    // written with them. A library fit cannot be stopped half-way: it is left to end on its
    // thread and writes nothing.
    void cancel();

    // An error that stopped the run: a file the run must write could not be written.
    const std::optional<Error>& fatal() const { return fatal_; }

    const std::vector<TableRow>& projectRows() const { return rows_; }

    struct LibraryFit;  // a fit on a thread of this process

private:
    struct Running {
        std::size_t model;
        ProjectRun run;
        std::optional<EngineProcess> process;
        std::shared_ptr<LibraryFit> fit;
        bool warm = false;
    };
    struct ToFit {
        std::size_t model;
        std::optional<ProjectRun> waiting;  // the input already in the folder
        bool cold = false;                  // a warm start failed: the input's own start
    };
    // What a fitted model gives its neighbours.
    struct Seed {
        bool usable = false;
        double lnL = 0;
        std::vector<double> beta;
    };
    enum class Fate { Pending, Fitted, Failed };
    ModelSetEvent take(std::size_t model, const ProjectRun& run, const EngineExit* exit);
    void saveProject(bool now);
    std::optional<std::size_t> nextReady();  // index into waiting_
    const Seed& seedOf(std::size_t model);
    Status start(const ToFit& next, std::vector<ModelSetEvent>& events);
    bool warmFitHolds(const Running& ended, const EngineExit& exit);

    using Clock = std::chrono::steady_clock;

    Options options_;
    std::vector<SetModel> models_;
    std::vector<SetModelPlace> places_;
    std::vector<ToFit> toFit_;
    std::vector<ToFit> waiting_;  // not started yet, in the order they are started when ready
    std::vector<std::vector<std::size_t>> neighbours_;  // per model: the set's models one row simpler
    std::vector<Fate> fate_;
    std::vector<std::optional<ProjectRun>> fittedRun_;  // per model: where its results are
    std::vector<std::optional<Seed>> seeds_;
    std::vector<std::optional<std::size_t>> warmFrom_;  // per model: the neighbour its start came from
    std::size_t warmStarted_ = 0;
    std::size_t warmRefitted_ = 0;
    std::size_t unsaved_ = 0;
    Clock::time_point lastSaved_ = Clock::now();
    std::vector<std::pair<std::size_t, ProjectRun>> found_;  // listed in the folder, not in the project
    bool foundTaken_ = false;
    std::vector<TableRow> rows_;
    long long lastNumber_ = 0;
    std::size_t fitted_ = 0;
    std::size_t failed_ = 0;
    bool stopped_ = false;
    std::optional<Error> fatal_;
    std::vector<Running> running_;
};

// The progress line: "412/1024 models, 2 failed, 0:37 elapsed, about 0:52 left" (the failed
// part only when there are any, the estimate once a model is done).
std::string modelSetProgressText(std::size_t done, std::size_t total, std::size_t failed, double elapsedSeconds);

// Above this many models to fit, a model set says how many and roughly how long before it starts.
inline constexpr std::size_t kLargeModelSet = 256;

// That notice, or "" for a set of at most kLargeModelSet models: "2048 models to fit, 2 at a
// time: about 1:25:20 at 5 s a model, 17:04:00 at a minute a model; the progress shows the time
// left once the first models are fitted". A fit's time depends on the data and the model, so the
// two figures bracket the usual range rather than predict it.
std::string largeModelSetNotice(std::size_t models, int jobs);

// The Engines to run at once: the number asked for, at most the processors. `note` says so when
// the number was cut ("--jobs 99 is more than the 4 processors: 4 at a time").
int jobsForProcessors(long long asked, int processors, std::string* note);

// A word quoted for a POSIX shell: in single quotes, each "'" written as '\''.
std::string shellQuote(std::string_view word);

// The command line that fits one model from any folder:
// cd 'FOLDER' && 'ENGINE' i=modelinp.NNN l=modelout.NNN (folder and engine absolute).
std::string engineShellCommand(const std::filesystem::path& folder, const std::filesystem::path& engine,
                               const ProjectRun& run);

// Writes the input of every model of the set that neither the project holds (placeModelSet)
// nor the folder holds listed, each under the next free number, and gives one engineShellCommand per
// model in set order; a model whose input already waits in the folder keeps it and its number.
Result<std::vector<std::string>> writeModelSetInputs(const std::filesystem::path& folder,
                                                     const std::filesystem::path& engine,
                                                     const std::vector<SetModel>& models, const ProjectRows& project);

}  // namespace kv
