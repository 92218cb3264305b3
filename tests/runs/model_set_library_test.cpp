// Model sets fitted in-process through the Engine's library: the same files as the Engine
// program writes, warm starts from fitted neighbours and their fallback, cancel and rerun.
#include "runs/model_set_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/run_cli.h"
#include "common/numbers.h"
#include "common/textfile.h"
#include "enginefiles/model_set.h"
#include "fitter/engine_api.h"
#include "project/table_row.h"
#include "results/results_reader.h"
#include "runs/engine_process.h"
#include "runs/project_run.h"
#include "converted_input.h"
#include "temp_folder.h"

#if defined(KV_WITH_ENGINE_LIBRARY) && defined(KV_VARNHOLT_DIR)

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kv::test::TempFolder;

// Fits model sets inside the test process by handing ModelSetRun a library function, and holds the
// results against runs of the Engine program or against cold starts. setOf builds the models,
// fitSet drives a run to its end in a project folder of its own, and fittedModels reads that
// folder back into a map by name. What a run leaves on disk is therefore checked as well as its
// counters. The run moves on through step(), so a test that needs to stop early drives the loop
// itself instead of calling fitSet.
const fs::path kEngine = fs::path(KV_VARNHOLT_DIR) / "Varnholt";

// Each named row is taken as constant or as time dependent, so two rows give 2 x 2 = 4 models and
// three rows give 8. If generation fails, the test is marked failed and an empty set comes back,
// so callers need no check of their own.
std::vector<SetModel> setOf(const std::vector<std::string>& rows) {
    auto models = generateModelSet(test::convertedInput(), rows, "converted.inp");
    EXPECT_TRUE(models.ok());
    return models.ok() ? *models : std::vector<SetModel>{};
}

// The counts overlap: a model fitted again after its warm start is in warm and in refitted too.
// The short-start test, for one, expects 4 fitted, 3 warm and 3 refitted.
struct SetOutcome {
    std::size_t fitted = 0, failed = 0, warm = 0, refitted = 0;
};

// A null library makes the run start the Engine program at kEngine; otherwise the fits go through
// the given function. The project starts without rows, so no model is skipped as already fitted.
SetOutcome fitSet(const fs::path& project, const std::vector<SetModel>& models, fit::EngineTextRunner library,
                  bool warm, int jobs = 2) {
    fs::create_directories(project);
    // Declared before the run so that it is destroyed after it: the run holds a waker that belongs
    // to this watch.
    InterruptWatch watch;
    ModelSetRun::Options options{project, kEngine, jobs, true};
    options.library = library;
    options.warmStarts = warm;
    options.fitEnded = watch.waker();
    ModelSetRun run(std::move(options), models, ProjectRows{});
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // A run that hangs leaves the loop at the deadline and fails the check on finished() below,
    // instead of blocking the whole test program.
    while (!run.finished() && std::chrono::steady_clock::now() < deadline) {
        run.step();
        // Asked again because step() may just have ended the last fit, after which there is
        // nothing left to wait for.
        if (!run.finished()) watch.wait(100);
    }
    EXPECT_TRUE(run.finished());
    // The streamed text is evaluated only when the check fails, so fatal() is dereferenced only
    // when it holds an error.
    EXPECT_FALSE(run.fatal()) << run.fatal()->describe();
    return {run.fitted(), run.failed(), run.warmStarted(), run.warmRefitted()};
}

// Each model's ln L by name, and its row's number.
struct Fitted {
    double lnL = 0;
    // Ties the row to its files: number 1 belongs to modelinp.001 and modelout.001.
    long long number = 0;
};
// Rows of the same name fall together in the map, so a caller that finds 8 entries also knows that
// 8 different names were fitted. A row without a readable ln L fails the test and is left out.
std::map<std::string, Fitted> fittedModels(const fs::path& project) {
    std::map<std::string, Fitted> out;
    auto rows = loadProjectRows(project);
    EXPECT_TRUE(rows.ok());
    for (const TableRow& row : rows->rows) {
        const long long n = std::stoll(row[kColNumber]);
        auto results = readModelResults(project / resultsFileName(n));
        EXPECT_TRUE(results && results->lnL) << row[kColModel];
        if (results && results->lnL) out[row[kColModel]] = {*results->lnL, n};
    }
    return out;
}

// The listing's time of writing is the one place where two fits of one input differ.
std::string withoutTime(const std::string& text) {
    // Static, so the pattern is compiled once. Each match is replaced, and the rest of the text
    // still has to agree byte for byte.
    static const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    return std::regex_replace(text, time, "TIME");
}

TEST(ModelSetLibrary, WritesTheSameFilesAsTheEngineProgram) {
    TempFolder work;
    const std::vector<SetModel> models = setOf({"SRV-C", "PI"});
    // One at a time, so that both runs number the models alike; warm starts included.
    const SetOutcome programs = fitSet(work.path() / "programs", models, nullptr, true, 1);
    const SetOutcome library = fitSet(work.path() / "library", models, &fit::runEngineText, true, 1);
    EXPECT_EQ(programs.fitted, 4u);
    EXPECT_EQ(library.fitted, 4u);
    // The model with both rows constant has no simpler neighbour to start from, which leaves 4 - 1
    // = 3 warm starts.
    EXPECT_EQ(library.warm, 3u);
    std::size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(work.path() / "programs")) {
        const std::string name = entry.path().filename().string();
        auto expected = readFile(entry.path());
        auto actual = readFile(work.path() / "library" / name);
        ASSERT_TRUE(expected.ok() && actual.ok()) << name;
        // The prefix also covers the results files, modelout.001.json and so on. The inputs and
        // the project file are compared without masking.
        if (name.starts_with("modelout.")) {
            EXPECT_EQ(withoutTime(*actual), withoutTime(*expected)) << name;
        } else {
            EXPECT_EQ(*actual, *expected) << name;
        }
        ++compared;
    }
    // 4 inputs, listings and results files, and the project file.
    EXPECT_EQ(compared, 13u);
}

// Calls the library directly, without a project folder. One case fails in the input text and the
// other in the options; both must give status 2, an empty listing and the expected fragment among
// the errors.
TEST(EngineLibrary, GivesTheProgramsStatusAndMessagesForBadInput) {
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> options;
        int status;
        std::string message;
    } cases[] = {
        {"an input error", "proc model addcell strata=2 nyrs=0 npar=1;\r\n", {}, 2, "in.inp:"},
        {"a bad option", test::convertedInput(), {"profile=maybe"}, 2, "Varnholt: profile="},
    };
    for (const Case& c : cases) {
        // The input travels as text and no in.inp is written here; the name serves the message,
        // which is why the first case looks for "in.inp:".
        fit::EngineTextRequest request{c.input, "in.inp", "out.lst", c.options, {}};
        const fit::EngineTextResult result = fit::runEngineText(request);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_TRUE(result.listing.empty()) << c.what;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.what << ": " << result.errors;
    }
}

TEST(ModelSetLibrary, WarmStartsReachTheColdLnLOrBetterWithNeighboursFittedFirst) {
    TempFolder work;
    const std::vector<SetModel> models = setOf({"SRV-C", "PI", "P1-C"});
    const SetOutcome cold = fitSet(work.path() / "cold", models, &fit::runEngineText, false);
    const SetOutcome warm = fitSet(work.path() / "warm", models, &fit::runEngineText, true);
    EXPECT_EQ(cold.fitted, 8u);
    EXPECT_EQ(cold.warm, 0u);
    EXPECT_EQ(warm.fitted, 8u);
    EXPECT_EQ(warm.warm + warm.refitted, 7u + warm.refitted);  // all but the all-constant model
    const auto coldFits = fittedModels(work.path() / "cold");
    const auto warmFits = fittedModels(work.path() / "warm");
    // Has to hold before the lookups with at() further down, which throw for a missing name.
    ASSERT_EQ(warmFits.size(), 8u);
    for (const auto& [name, fitted] : warmFits) {
        ASSERT_TRUE(coldFits.count(name)) << name;
        // A warm fit may end higher than the cold one but lower only within rounding: against a
        // cold -100, a warm -100.0000005 passes and -100.00001 fails.
        EXPECT_GE(fitted.lnL, coldFits.at(name).lnL - 1e-6) << name;
    }
    // A model is numbered after the neighbours it starts from.
    for (const SetModel& m : models) {
        // Turns one time row at a time back to constant and looks up that model. SRV-C(t) PI(t)
        // P1-C(.) has two such neighbours, SRV-C(.) PI(t) P1-C(.) and SRV-C(t) PI(.) P1-C(.), and
        // both need lower numbers. Over the 8 models that makes 12 comparisons.
        for (std::size_t r = 0; r < m.structures.size(); ++r) {
            if (m.structures[r] != RowStructure::Time) continue;
            std::vector<RowStructure> simpler = m.structures;
            simpler[r] = RowStructure::Constant;
            for (const SetModel& n : models) {
                if (n.structures == simpler) {
                    EXPECT_LT(warmFits.at(n.name).number, warmFits.at(m.name).number) << n.name << " / " << m.name;
                }
            }
        }
    }
    // The warm input holds its start: the time model's survival starts where the constant
    // model's estimate ended, not at the converter's start.
    auto warmInput = readFile(work.path() / "warm" / ("modelinp." + formatModelNumber(warmFits.at("SRV-C(t) PI(.) P1-C(.)").number)));
    // The number is looked up in each folder separately, since two jobs at a time may number the
    // same model differently.
    auto coldInput = readFile(work.path() / "cold" / ("modelinp." + formatModelNumber(coldFits.at("SRV-C(t) PI(.) P1-C(.)").number)));
    ASSERT_TRUE(warmInput.ok() && coldInput.ok());
    EXPECT_NE(*warmInput, *coldInput);
    const auto warmStructure = readModelStructure(*warmInput), coldStructure = readModelStructure(*coldInput);
    ASSERT_TRUE(warmStructure && coldStructure);
    // The texts differ, yet they must still describe one model: a warm start changes where the
    // search begins, not what is fitted.
    EXPECT_TRUE(sameModel(*warmStructure, *coldStructure));
}

// The library with a warm start cut short: one evaluation, so that it cannot converge.
fit::EngineTextResult shortWarmFits(const fit::EngineTextRequest& request) {
    fit::EngineTextRequest changed = request;
    // A warm start's initial line has values of many digits; the set's own has the input's.
    if (std::regex_search(request.inputText, std::regex(R"(initial;[^;]*\d{12})"))) {
        // Replaces name and value up to the next blank or semicolon, so "MAXFN=500 " becomes
        // "MAXFN=1 ". A text without MAXFN= goes on as it came.
        const std::size_t at = changed.inputText.find("MAXFN=");
        if (at != std::string::npos) {
            const std::size_t end = changed.inputText.find_first_of(" ;", at);
            changed.inputText.replace(at, end - at, "MAXFN=1");
        }
    }
    // A request with the set's own start reaches the library unchanged, which is what lets the
    // second attempt converge.
    return fit::runEngineText(changed);
}

TEST(ModelSetLibrary, AWarmStartThatDoesNotConvergeIsFittedAgainFromTheInputsStart) {
    TempFolder work;
    const std::vector<SetModel> models = setOf({"SRV-C", "PI"});
    const SetOutcome outcome = fitSet(work.path() / "set", models, &shortWarmFits, true);
    EXPECT_EQ(outcome.fitted, 4u);
    // The warm attempt that stopped early must not count as a failed model, because the second
    // attempt succeeded.
    EXPECT_EQ(outcome.failed, 0u);
    EXPECT_EQ(outcome.warm, 3u);
    EXPECT_EQ(outcome.refitted, 3u);
    // Each model's input is the set's own, and its fit converged.
    for (const auto& [name, fitted] : fittedModels(work.path() / "set")) {
        auto input = readFile(work.path() / "set" / ("modelinp." + formatModelNumber(fitted.number)));
        ASSERT_TRUE(input.ok());
        // The same pattern by which shortWarmFits knows a warm start: it must be gone from the
        // input on disk, so the refit has replaced that file too.
        EXPECT_FALSE(std::regex_search(*input, std::regex(R"(initial;[^;]*\d{12})"))) << name;
        auto results = readModelResults(work.path() / "set" / resultsFileName(fitted.number));
        ASSERT_TRUE(results);
        EXPECT_TRUE(results->hasConverged()) << name;
    }
}

TEST(ModelSetLibrary, CancelKeepsTheFinishedModelsAndARerunFitsTheRest) {
    TempFolder work;
    const std::vector<SetModel> models = setOf({"SRV-C", "PI", "P1-C"});
    const fs::path project = work.path() / "set";
    fs::create_directories(project);
    std::vector<std::string> kept;
    {
        // No waker is set here, so the loop below polls with short sleeps.
        ModelSetRun::Options options{project, kEngine, 2, true};
        options.library = &fit::runEngineText;
        ModelSetRun run(std::move(options), models, ProjectRows{});
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Ends after the first step that reports a fitted model. One step can report several, so
        // kept may hold more than one name.
        while (!run.finished() && kept.empty() && std::chrono::steady_clock::now() < deadline) {
            for (const ModelSetEvent& e : run.step())
                if (e.kind == ModelSetEvent::Kind::Fitted) kept.push_back(e.run.name);
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_FALSE(kept.empty());
        // At least one model must be left, or the rerun below would have nothing to fit.
        ASSERT_LT(kept.size(), 8u);
        run.cancel();
        EXPECT_TRUE(run.finished());
        EXPECT_EQ(run.running(), 0u);
        // The project file holds the finished models at once, though a second has not passed.
        auto saved = loadProjectRows(project);
        ASSERT_TRUE(saved.ok());
        std::vector<std::string> names;
        for (const TableRow& row : saved->rows) names.push_back(row[kColModel]);
        // Compares the order too: rows stand in the order in which the fits were reported.
        EXPECT_EQ(names, kept);
    }
    // Every input left has its listing and results file (an abandoned fit writes nothing), and
    // no temporary file is left.
    std::this_thread::sleep_for(200ms);
    // The run is destroyed by now, and the pause gave abandoned fits time to end, so a file
    // written late would show up here.
    for (const auto& entry : fs::directory_iterator(project)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".kv-tmp-"), std::string::npos) << name;
        // substr(9) drops "modelinp.", so modelinp.003 asks for modelout.003 and
        // modelout.003.json.
        if (name.starts_with("modelinp.")) {
            EXPECT_TRUE(fs::exists(project / ("modelout." + name.substr(9)))) << name;
            EXPECT_TRUE(fs::exists(project / ("modelout." + name.substr(9) + ".json"))) << name;
        }
    }
    auto rows = loadProjectRows(project);
    ASSERT_TRUE(rows.ok());
    // The lambda ends the run, and after it the watch, before the folder is read again.
    const SetOutcome rest = [&] {
        InterruptWatch watch;
        ModelSetRun::Options options{project, kEngine, 2, true};
        options.library = &fit::runEngineText;
        options.fitEnded = watch.waker();
        ModelSetRun run(std::move(options), models, std::move(*rows));
        while (!run.finished()) {
            run.step();
            if (!run.finished()) watch.wait(100);
        }
        return SetOutcome{run.fitted(), run.failed(), run.warmStarted(), run.warmRefitted()};
    }();
    EXPECT_EQ(rest.failed, 0u);
    const auto all = fittedModels(project);
    // The models kept from the cancelled run and those of the rerun together make up the full set
    // of 2 x 2 x 2.
    EXPECT_EQ(all.size(), 8u);
}

TEST(ModelSetCommand, FitsInProcessWithoutAnEngineProgram) {
    TempFolder work;
    const fs::path input = work.path() / "converted.inp";
    ASSERT_TRUE(writeFileAtomic(input, test::convertedInput()).ok());
    const char* variable = std::getenv(kEngineEnvironmentVariable.data());
    // Copied before the variable is removed, since the pointer from getenv need not stay valid
    // after that.
    const std::string saved = variable ? variable : "";
    ::unsetenv(kEngineEnvironmentVariable.data());
    // This setting outlives the call to runCli, so it is taken back below, before the checks, and
    // later tests in this process do not inherit it.
    setEngineLibrary(&fit::runEngineText);
    std::ostringstream out, err;
    const int status = runCli({"model-set", input.string(), "--vary", "SRV-C,PI,P1-C", "--project",
                               (work.path() / "set").string(), "--jobs", "2"},
                              out, err, 1);
    setEngineLibrary(nullptr);
    if (!saved.empty()) ::setenv(kEngineEnvironmentVariable.data(), saved.c_str(), 1);
    EXPECT_EQ(status, kCliOk) << err.str();
    EXPECT_NE(err.str().find("8 models fitted"), std::string::npos) << err.str();
    EXPECT_EQ(fittedModels(work.path() / "set").size(), 8u);
}

}  // namespace
}  // namespace kv

#endif
