// Fitting into a project folder with the real Engine: the fit, model-set and collect commands,
// an interrupted set and its rerun, and the road through GNU parallel.
#include "runs/model_set_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "cli/collect_command.h"
#include "runs/engine_process.h"
#include "runs/project_run.h"
#include "project/project_file.h"
#include "results/results_reader.h"
#include "simulation/simulator.h"
#include "cli/run_cli.h"
#include "summary/input_writer.h"
#include "converted_input.h"
#include "temp_folder.h"

// Runs the commands against a real Engine process and judges them by exit status, messages and the
// project folder they leave. Most tests call the command line in-process through tool(); the
// Ctrl-C and GNU parallel tests need separate processes, which spawn() starts and exitStatus()
// waits for. A model's number ties together its row, modelinp.NNN, modelout.NNN and
// modelout.NNN.json, so many checks follow which number is given, kept or reused. The tests that
// need the Engine are built only when its folder is known; the last one makes do with a shell
// script.
extern char** environ;

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef KV_VARNHOLT_DIR
const fs::path kEngine = fs::path(KV_VARNHOLT_DIR) / "Varnholt";
#endif

using kv::test::TempFolder;

// The converter's input for five simulated years, written into `folder`.
fs::path writeConvertedInput(const fs::path& folder) {
    const fs::path file = folder / "converted.inp";
    EXPECT_TRUE(writeEngineInputFile(file, test::convertedInput()).ok());
    return file;
}

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Calls the command line as a function, so its streams can be read as strings and its status is
// the return value. It cannot be used where the command must receive a signal, as that would hit
// the test program itself.
ToolRun tool(std::vector<std::string> args) {
    ToolRun r;
    std::ostringstream out, err;
    r.status = runCli(args, out, err, 1);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Names come in the order of the project's rows, which with several jobs is the order of
// finishing; tests sort them where that order is not fixed.
std::vector<std::string> projectNames(const fs::path& folder) {
    auto rows = loadProjectRows(folder);
    EXPECT_TRUE(rows.ok());
    std::vector<std::string> names;
    for (const TableRow& r : rows->rows) names.push_back(r[kColModel]);
    return names;
}

// Every input in the folder has its listing, and no temporary file is left.
void expectNoLeftovers(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Searched for anywhere in the name, because a temporary file is named after its target
        // with a dot in front, as in .modelout.001.kv-tmp- followed by the process id.
        EXPECT_EQ(name.find(".kv-tmp-"), std::string::npos) << name;
        if (name.starts_with("modelinp.")) {
            EXPECT_TRUE(fs::exists(folder / ("modelout." + name.substr(9)))) << name << " has no listing";
        }
    }
}

// Starts a program directly, standard input from `input` when given, in `folder`.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& input = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions take place in the child in the order they are added, so a relative input path
    // would be resolved before the change of folder below.
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which live until the call returns. The cast is
    // there because posix_spawnp takes char* without changing the text.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument list has to end with a null pointer.
    args.push_back(nullptr);
    pid_t pid = -1;
    // A program name without a slash, such as "parallel", is looked up in PATH. The call returns
    // the error number itself, 0 for success, and the child gets this process's environment.
    EXPECT_EQ(::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocks until the child ends and reaps it. Death by a signal is given as a shell does: SIGINT,
// signal 2, becomes 128 + 2 = 130.
int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A stand-in Engine that takes `seconds` before the real one starts, so a test can interrupt.
fs::path slowEngine(const fs::path& folder, const fs::path& engine, const char* seconds) {
    // exec puts the real Engine in place of the shell under the same process id, so stopping the
    // process that was started also stops the Engine. "$@" hands the arguments on unchanged, and
    // the quoting keeps a path with blanks whole.
    const fs::path script = folder / "slow-engine";
    EXPECT_TRUE(writeFileAtomic(script, "#!/bin/sh\nsleep " + std::string(seconds) + "\nexec " +
                                            shellQuote(engine.string()) + " \"$@\"\n")
                    .ok());
    // The script is started as a program, so it needs the execute permission.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

#ifdef KV_VARNHOLT_DIR

// Four calls share one project, and each builds on the numbers used before: the first takes 1, a
// waiting input holds 2, the second call takes 3 and the refused input takes 4. The last call
// fails for want of an Engine.
TEST(FitCommand, NumbersNamesAndAddsRowsAsTheRunCommand) {
    TempFolder work;
    const fs::path input = writeConvertedInput(work.path());
    const fs::path project = work.path() / "project";
    const std::string engine = kEngine.string();

    ToolRun first = tool({"fit", input.string(), "--project", project.string(), "--name", "PI(t)", "--engine", engine});
    ASSERT_EQ(first.status, kCliOk) << first.err;
    // The 19 characters are modelout.001 (12), a tab, PI(t) (5) and a tab; the figures after them
    // are left open.
    EXPECT_EQ(first.out.substr(0, 19), "modelout.001\tPI(t)\t");
    // An input that waits for a run (written by --print-commands) keeps its number.
    ASSERT_TRUE(writeFileAtomic(project / "modelinp.002", "waiting").ok());
    // Without --name the model is called after its number, here model003. The project is given in
    // the --project= form this time, which must work as well.
    ToolRun second = tool({"fit", input.string(), "--project=" + project.string(), "--engine", engine});
    ASSERT_EQ(second.status, kCliOk) << second.err;

    auto rows = loadProjectRows(project);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->rows.size(), 2u);
    EXPECT_EQ(rows->rows[0][kColModel], "PI(t)");
    EXPECT_EQ(rows->rows[0][kColNumber], "1");
    EXPECT_EQ(rows->rows[1][kColModel], "model003");
    EXPECT_EQ(rows->rows[1][kColNumber], "3");
    // Four decimals exactly: in "-123.4567" the point is at position 4, and 4 + 5 = 9 is the
    // length.
    EXPECT_EQ(rows->rows[0][kColLogLikelihood].find('.') + 5, rows->rows[0][kColLogLikelihood].size());
    auto named = readFile(project / "modelinp.003");
    ASSERT_TRUE(named.ok());
    // The name has to appear in two places of the input, in NAME= and in the comment of the
    // closing PROC STOP.
    EXPECT_NE(named->find(" NAME=model003;\r\n"), std::string::npos);
    EXPECT_TRUE(named->ends_with("PROC STOP /* MODELNAME='model003' */;\r\n\r\n"));

    // The Engine refuses the input: its errors are passed on and no row is added.
    auto text = readFile(input);
    std::string broken = *text;
    // The 15 characters searched for are replaced with a row whose last index is 99. If the
    // converted input ever changes so that this text is missing, replace() throws instead of
    // passing a good input on.
    broken.replace(broken.find("SRV-C; 1 1 1 1;"), 15, "SRV-C; 1 1 1 99;");
    ASSERT_TRUE(writeFileAtomic(work.path() / "broken.inp", broken).ok());
    ToolRun bad = tool({"fit", (work.path() / "broken.inp").string(), "--project", project.string(), "--engine", engine});
    EXPECT_EQ(bad.status, kCliFailed);
    // The refused input had already been given number 4, and the message names it by that file.
    EXPECT_NE(bad.err.find("modelinp.004:"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("exit status 2 and wrote no listing"), std::string::npos) << bad.err;
    EXPECT_EQ(projectNames(project).size(), 2u);

    ToolRun noEngine = tool({"fit", input.string(), "--project", project.string(), "--engine", "/nowhere/Varnholt"});
    // A missing Engine is reported as bad input, apart from the kCliFailed of a fit that went
    // wrong.
    EXPECT_EQ(noEngine.status, kCliBadInput);
    EXPECT_NE(noEngine.err.find("/nowhere/Varnholt: the Engine (--engine) is not there"), std::string::npos);
}

TEST(ModelSetCommand, FitsEveryModelAndARerunSkipsThemByName) {
    TempFolder work;
    const fs::path input = writeConvertedInput(work.path());
    const fs::path project = work.path() / "set";
    ToolRun run = tool({"model-set", input.string(), "--vary", "SRV-C,PI", "--project", project.string(), "--jobs",
                        "2", "--engine", kEngine.string()});
    ASSERT_EQ(run.status, kCliOk) << run.err;
    EXPECT_NE(run.err.find("4/4 models, "), std::string::npos) << run.err;
    std::vector<std::string> names = projectNames(project);
    // With two jobs the order of finishing is not fixed, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SRV-C(.) PI(.)", "SRV-C(.) PI(t)", "SRV-C(t) PI(.)", "SRV-C(t) PI(t)"}));
    expectNoLeftovers(project);
    // The listing echoes the name the model got.
    auto listing = readFile(project / "modelout.004");
    ASSERT_TRUE(listing.ok());
    EXPECT_NE(listing->find("MODELNAME='"), std::string::npos);

    // The rows are given in lower case and in the other order, and must still lead to the same
    // four models.
    ToolRun again = tool({"model-set", input.string(), "--vary", "pi,srv-c", "--project", project.string(),
                          "--engine", kEngine.string()});
    EXPECT_EQ(again.status, kCliOk) << again.err;
    EXPECT_NE(again.err.find("4 of 4 models are fitted already"), std::string::npos) << again.err;
    // The four models hold numbers 1 to 4, so a fifth input would mean that something was prepared
    // again.
    EXPECT_FALSE(fs::exists(project / "modelinp.005"));
    // Each results file carries the model's number and the name the project shows.
    auto fourth = readModelResults(project / "modelout.004.json");
    ASSERT_TRUE(fourth) << fourth.error().describe();
    EXPECT_EQ(fourth->modelNumber, 4);
    // Which of the four models got number 4 is left open; the name only has to be one the project
    // shows.
    EXPECT_NE(std::find(names.begin(), names.end(), fourth->modelName), names.end()) << fourth->modelName;

    // A model-set input fitted again under a name of its own: the whole old name (blanks and
    // all) gives way, and the results file says "best", its number and the project's first year.
    ASSERT_TRUE(writeFileAtomic(project / "kelvandrost-project.txt", "first_year=1990\r\n").ok());
    // Unlike model-set, fit does not skip a model the project already holds: the same input is
    // fitted again and takes the next number, 5.
    ToolRun best = tool({"fit", (project / "modelinp.004").string(), "--project", project.string(), "--name", "best",
                         "--engine", kEngine.string()});
    ASSERT_EQ(best.status, kCliOk) << best.err;
    auto bestResults = readModelResults(project / "modelout.005.json");
    ASSERT_TRUE(bestResults) << bestResults.error().describe();
    EXPECT_EQ(bestResults->modelName, "best");
    EXPECT_EQ(bestResults->modelNumber, 5);
    EXPECT_EQ(bestResults->firstYear, 1990);
    EXPECT_NE(readFile(project / "modelinp.005")->find(" NAME=best;\r\n"), std::string::npos);

    // The converted input has no row of this name, so the command ends with a message that begins
    // with the input's path.
    ToolRun bad = tool({"model-set", input.string(), "--vary", "PSI-CC", "--project", project.string(), "--engine",
                        kEngine.string()});
    EXPECT_EQ(bad.status, kCliBadInput);
    EXPECT_NE(bad.err.find(input.string() + ": the PIM row PSI-CC"), std::string::npos) << bad.err;
}

// Drives ModelSetRun directly so that it can cancel right after the first fitted model, then lets
// the command finish the set in the same folder.
TEST(ModelSetRun, CancelKeepsTheFinishedModelsAndARerunFitsTheRest) {
    TempFolder work;
    const fs::path input = writeConvertedInput(work.path());
    auto text = readFile(input);
    auto models = generateModelSet(*text, {"SRV-C", "PI", "P1-C"}, input.string());
    ASSERT_TRUE(models.ok());
    const fs::path project = work.path() / "set";
    fs::create_directories(project);

    // No library is set in these options, so each fit is an Engine process of its own, two at a
    // time.
    ModelSetRun run({project, kEngine, 2, true}, *models, ProjectRows{});
    std::vector<ModelSetEvent> fitted;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!run.finished() && fitted.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const ModelSetEvent& e : run.step())
            if (e.kind == ModelSetEvent::Kind::Fitted) fitted.push_back(e);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(fitted.empty());
    // There must be something left to cancel and to fit again: at least one model of the 8.
    ASSERT_LT(fitted.size(), 8u);
    run.cancel();
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(run.running(), 0u);
    std::vector<std::string> kept;
    for (const ModelSetEvent& e : fitted) kept.push_back(e.run.name);
    // The rows must match the reported models in number and in order, so no stopped fit has
    // slipped in.
    EXPECT_EQ(projectNames(project), kept);
    // An input without a listing counts as a leftover, so the inputs of the fits that were stopped
    // must be gone as well.
    expectNoLeftovers(project);

    ToolRun rerun = tool({"model-set", input.string(), "--vary", "SRV-C,PI,P1-C", "--project", project.string(),
                          "--engine", kEngine.string()});
    ASSERT_EQ(rerun.status, kCliOk) << rerun.err;
    // The wording follows the count: "1 of 8 models is fitted already", but "2 of 8 models are
    // fitted already".
    EXPECT_NE(rerun.err.find(std::to_string(kept.size()) + " of 8 models " + (kept.size() == 1 ? "is" : "are") +
                             " fitted already"),
              std::string::npos)
        << rerun.err;
    std::vector<std::string> names = projectNames(project);
    EXPECT_EQ(names.size(), 8u);
    // The row count shows that none is missing, the set that none is there twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 8u);
}

TEST(ModelSetCommand, CtrlCStopsTheRunningFitsAndKeepsTheFinishedOnes) {
    TempFolder work;
    const fs::path input = writeConvertedInput(work.path());
    const fs::path project = work.path() / "set";
    // With 0.4 s before each fit and two jobs, 8 models take at least 4 x 0.4 = 1.6 s, which
    // leaves time to send the signal while fits are still running.
    const fs::path slow = slowEngine(work.path(), kEngine, "0.4");
    const pid_t pid = spawn({KV_CLI_EXE, "model-set", input.string(), "--vary", "SRV-C,PI,P1-C", "--project",
                             project.string(), "--jobs", "2", "--engine", slow.string()},
                            work.path());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The project file is the one sign of progress visible from outside; until it can be read
        // and holds a row, the loop keeps asking.
        auto rows = loadProjectRows(project);
        if (rows.ok() && !rows->rows.empty()) break;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGINT);
    // 130 is 128 plus the number of SIGINT, the usual status of a program ended by Ctrl-C.
    EXPECT_EQ(exitStatus(pid), 130);
    const std::size_t kept = projectNames(project).size();
    EXPECT_GE(kept, 1u);
    EXPECT_LT(kept, 8u);
    expectNoLeftovers(project);

    // The real Engine is used here without the delay, and the rerun has to complete the set from
    // what the interrupted command saved.
    ToolRun rerun = tool({"model-set", input.string(), "--vary", "SRV-C,PI,P1-C", "--project", project.string(),
                          "--engine", kEngine.string()});
    ASSERT_EQ(rerun.status, kCliOk) << rerun.err;
    std::vector<std::string> names = projectNames(project);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 8u);
    EXPECT_EQ(names.size(), 8u);
}

TEST(ModelSetCommand, PrintedCommandsRunThroughGnuParallelAndCollectAddsThem) {
    TempFolder work;
    const fs::path input = writeConvertedInput(work.path());
    // Blanks and a quote in the folder name: the printed lines quote it for the shell.
    const fs::path project = work.path() / "it's a set";
    // Puts one member of the later set into the project under another name, so that it can be
    // recognised only by its content.
    ASSERT_EQ(tool({"fit", input.string(), "--project", project.string(), "--name", "base", "--engine",
                    kEngine.string()})
                  .status,
              kCliOk);

    ToolRun printed = tool({"model-set", input.string(), "--vary", "SRV-C,PI", "--project", project.string(),
                            "--print-commands", "--engine", kEngine.string()});
    ASSERT_EQ(printed.status, kCliOk) << printed.err;
    // The converter's input is "SRV-C(.) PI(t)": the project holds it as "base", so that model
    // is not written again.
    EXPECT_NE(printed.err.find("1 of 4 models is fitted already (the project holds a model of the same data and the "
                               "same space of real parameters): SRV-C(.) PI(t) is #1 \"base\""),
              std::string::npos)
        << printed.err;
    const std::vector<std::string> lines = splitLines(printed.out);
    // Four models less the one held as "base".
    ASSERT_EQ(lines.size(), 3u);
    // Each line changes into the project folder itself, so it works from wherever it is started,
    // and the file names after that can be relative. Numbering goes on at 002 because "base" has
    // 001.
    EXPECT_EQ(lines[0], "cd " + shellQuote(project.string()) + " && " + shellQuote(kEngine.string()) +
                            " i=modelinp.002 l=modelout.002 profile=off");
    // Printing prepares the inputs but fits nothing.
    EXPECT_FALSE(fs::exists(project / "modelout.002"));

    const fs::path commands = work.path() / "commands.txt";
    ASSERT_TRUE(writeFileAtomic(commands, printed.out).ok());
    // GNU parallel reads one command per line from standard input. It is started in "/", so the
    // fits succeed only if the cd in each line works. The option --will-cite keeps its citation
    // notice away.
    const pid_t parallel = spawn({"parallel", "--will-cite", "--jobs", "2"}, "/", commands);
    // GNU parallel returns 0 only when none of its jobs failed, so this covers the three fits as
    // well.
    ASSERT_EQ(exitStatus(parallel), 0);

    ToolRun collected = tool({"collect", project.string()});
    ASSERT_EQ(collected.status, kCliOk) << collected.err;
    EXPECT_EQ(collected.out, "3 models added, 1 kept\n");
    std::vector<std::string> names = projectNames(project);
    // No sorting is needed: the numbers were given when the lines were printed, and collect adds
    // the rows in that order whichever fit ended first.
    EXPECT_EQ(names, (std::vector<std::string>{"base", "SRV-C(.) PI(.)", "SRV-C(t) PI(.)", "SRV-C(t) PI(t)"}));
    // Collecting again must change nothing, as the listings are already in the project.
    EXPECT_EQ(tool({"collect", project.string()}).out, "0 models added, 4 kept\n");

    ToolRun rerun = tool({"model-set", input.string(), "--vary", "SRV-C,PI", "--project", project.string(),
                          "--engine", kEngine.string()});
    EXPECT_EQ(rerun.status, kCliOk);
    EXPECT_EQ(projectNames(project).size(), 4u);
}

// The folder is brought into a mixed state by hand: input 002 has been fitted completely, 003 has
// a listing but no results file, and 001 and 004 are still waiting. One model-set call then has to
// sort this out without giving new numbers.
TEST(ModelSetCommand, ARerunTakesOverTheInputsAndListingsLeftInTheFolder) {
    TempFolder work;
    const fs::path input = writeConvertedInput(work.path());
    const fs::path project = work.path() / "set";
    const std::vector<std::string> printArgs = {"model-set", input.string(), "--vary", "SRV-C,PI", "--project",
                                                project.string(), "--print-commands", "--engine", kEngine.string()};
    ToolRun printed = tool(printArgs);
    ASSERT_EQ(printed.status, kCliOk) << printed.err;
    // Printing again before anything ran gives the same lines: the waiting inputs keep their numbers.
    EXPECT_EQ(tool(printArgs).out, printed.out);

    // One model was fitted outside (or by an Engine that outlived a killed run).
    auto outside = EngineProcess::start(kEngine, project, "modelinp.002", "modelout.002");
    ASSERT_TRUE(outside.ok());
    ASSERT_TRUE(outside->wait().ok());
    // Another was stopped between its listing and its results file: it is fitted again.
    auto stopped = EngineProcess::start(kEngine, project, "modelinp.003", "modelout.003");
    ASSERT_TRUE(stopped.ok());
    ASSERT_TRUE(stopped->wait().ok());
    // Removing the results file leaves what an Engine stopped between its two writes would leave.
    fs::remove(project / "modelout.003.json");

    ToolRun run = tool({"model-set", input.string(), "--vary", "SRV-C,PI", "--project", project.string(),
                        "--engine", kEngine.string()});
    ASSERT_EQ(run.status, kCliOk) << run.err;
    // Only 002 counts as fitted; 003 has its listing, but that is not enough without the results
    // file.
    EXPECT_NE(run.err.find("1 models were fitted already"), std::string::npos) << run.err;
    auto rows = loadProjectRows(project);
    ASSERT_TRUE(rows.ok());
    std::set<std::string> numbers, names;
    for (const TableRow& r : rows->rows) {
        numbers.insert(r[kColNumber]);
        names.insert(r[kColModel]);
    }
    // The refit of 003 and the waiting inputs keep their numbers, so the set ends with 1 to 4 and
    // no gap.
    EXPECT_EQ(numbers, (std::set<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(names.size(), 4u);
    EXPECT_FALSE(fs::exists(project / "modelinp.005"));
    for (const char* n : {"001", "002", "003", "004"})
        EXPECT_TRUE(fs::exists(project / (std::string("modelout.") + n + ".json"))) << n;
    // Each results file carries the model's number and the name the project shows.
    auto fourth = readModelResults(project / "modelout.004.json");
    ASSERT_TRUE(fourth) << fourth.error().describe();
    EXPECT_EQ(fourth->modelNumber, 4);
    EXPECT_NE(std::find(names.begin(), names.end(), fourth->modelName), names.end()) << fourth->modelName;

    // A model-set input fitted again under a name of its own: the whole old name (blanks and
    // all) gives way, and the results file says "best", its number and the project's first year.
    ASSERT_TRUE(writeFileAtomic(project / "kelvandrost-project.txt", "first_year=1990\r\n").ok());
    // The project now holds 4 models, so this fit takes number 5.
    ToolRun best = tool({"fit", (project / "modelinp.004").string(), "--project", project.string(), "--name", "best",
                         "--engine", kEngine.string()});
    ASSERT_EQ(best.status, kCliOk) << best.err;
    auto bestResults = readModelResults(project / "modelout.005.json");
    ASSERT_TRUE(bestResults) << bestResults.error().describe();
    EXPECT_EQ(bestResults->modelName, "best");
    EXPECT_EQ(bestResults->modelNumber, 5);
    EXPECT_EQ(bestResults->firstYear, 1990);
    EXPECT_NE(readFile(project / "modelinp.005")->find(" NAME=best;\r\n"), std::string::npos);
}

#endif  // KV_VARNHOLT_DIR

TEST(EngineProcess, StopRemovesTheTemporaryFilesItsWritesLeft) {
    TempFolder work;
    // Writes its listing's temporary file and keeps it open, as the Engine does while writing,
    // and leaves its results file's temporary one closed but not yet renamed; another
    // process's temporary file is not its own.
    const fs::path fake = work.path() / "fake-engine";
    // In the shell $$ is its own process id, and exec keeps that id for sleep, so the names carry
    // the id that process->pid() returns. Descriptor 3 stays open across exec and holds the first
    // listing file open.
    ASSERT_TRUE(writeFileAtomic(fake, "#!/bin/sh\n"
                                      "echo done > .modelout.001.json.kv-tmp-$$-89abcdef\n"
                                      "exec 3>.modelout.001.kv-tmp-$$-0123abcd\n"
                                      "echo partial >&3\n"
                                      "exec sleep 30\n").ok());
    fs::permissions(fake, fs::perms::owner_all);
    ASSERT_TRUE(writeFileAtomic(work.path() / "other", "x").ok());
    // Carries process id 1, which cannot be the fake Engine's, so stop() must leave it alone.
    fs::rename(work.path() / "other", work.path() / ".modelout.002.kv-tmp-1-00000000");
    auto process = EngineProcess::start(fake, work.path(), "modelinp.001", "modelout.001");
    ASSERT_TRUE(process.ok()) << process.error().describe();
    const fs::path half = work.path() / (".modelout.001.kv-tmp-" + std::to_string(process->pid()) + "-0123abcd");
    const fs::path closed = work.path() / (".modelout.001.json.kv-tmp-" + std::to_string(process->pid()) + "-89abcdef");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(half) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // The script writes the results file's temporary first, so once the listing's one is there the
    // other must be there too.
    ASSERT_TRUE(fs::exists(half));
    ASSERT_TRUE(fs::exists(closed));
    std::this_thread::sleep_for(50ms);  // past the exec into sleep, which holds the file open
    process->stop();
    EXPECT_FALSE(fs::exists(half));
    EXPECT_FALSE(fs::exists(closed));
    EXPECT_TRUE(fs::exists(work.path() / ".modelout.002.kv-tmp-1-00000000"));
    EXPECT_FALSE(process->poll().has_value());  // ended and reaped

    // A path given by option must exist. Without one, the path from the environment is taken, and
    // it comes back unchanged when the file is there.
    auto missing = findEngineProgram(std::string("/nowhere/Varnholt"), nullptr);
    EXPECT_FALSE(missing.ok());
    auto fromEnvironment = findEngineProgram(std::nullopt, fake.c_str());
    ASSERT_TRUE(fromEnvironment.ok());
    EXPECT_EQ(*fromEnvironment, fake);
}

}  // namespace
}  // namespace kv
