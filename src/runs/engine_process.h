#pragma once
// The Engine started as a child process of the command-line tool: directly (no command
// interpreter), with "i=INPUT l=LISTING" as its arguments and the project folder as its working
// directory. The caller polls it, so one loop can watch several Engines at once.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "fitter/engine_api.h"

namespace kv {

// The Engine's library, for programs that link it: their main() names it once at start
// (setEngineLibrary), and the model sets fit in-process through it. Nothing in a program
// that does not link it: the Engine program is started instead.
void setEngineLibrary(fit::EngineTextRunner library);
fit::EngineTextRunner engineLibrary();
// What the linked Engine says against an input text it would refuse to fit (its errors, one per
// line, as the Engine program prints them); nothing when it takes the input or no Engine is
// linked into this program.
std::optional<std::string> engineRefusal(const std::string& text, const std::string& inputName);

// The environment variable that names the Engine program for the command-line tool.
inline constexpr std::string_view kEngineEnvironmentVariable = "KELVANDROST_ENGINE";

// The folder of the running program (the target of /proc/self/exe); nothing when unknown.
std::optional<std::filesystem::path> runningProgramFolder();

// The Engine program to use: `option` (the command line's --engine) when given, else the
// environment value `environment` when non-empty, else "Varnholt" beside the running program.
// The path is made absolute. Error when the chosen file is not there.
Result<std::filesystem::path> findEngineProgram(const std::optional<std::string>& option,
                                                const char* environment);

// How an Engine process ended.
struct EngineExit {
    bool signalled = false;  // ended by a signal (exitCode is then the signal number)
    int exitCode = 0;
    std::string errorOutput;  // what it wrote to standard error
    bool ok() const { return !signalled && exitCode == 0; }
};

// How far a bootstrap is, from the Engine's progress lines "bootstrap: D of R replicates": the
// last such whole line of `output` (done D, replicates R). Nothing when it holds none.
struct BootstrapProgress {
    long long done = 0, replicates = 0;
};
std::optional<BootstrapProgress> lastBootstrapProgress(std::string_view output);

class EngineProcess {
public:
    // Starts `engine` in `folder` with the arguments "i=" + input and "l=" + listing, then
    // `options` ("b=1000", "s=7", ...). Its standard input and output are /dev/null, its standard
    // error is kept. It runs in a process group of its own, so a Ctrl+C at the terminal reaches
    // only the tool, which decides.
    // With `keepOutput`, its standard output is kept too, for takeOutput().
    static Result<EngineProcess> start(const std::filesystem::path& engine, const std::filesystem::path& folder,
                                       std::string_view input, std::string_view listing,
                                       const std::vector<std::string>& options = {}, bool keepOutput = false);

    EngineProcess(EngineProcess&& other) noexcept;
    EngineProcess& operator=(EngineProcess&& other) noexcept;
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    ~EngineProcess();  // a process still running is stopped as by stop()

    pid_t pid() const { return pid_; }

    // Without waiting: the exit once the process has ended (it is then reaped), else nothing.
    std::optional<EngineExit> poll();

    // Waits for the end.
    EngineExit wait();

    // What it wrote to standard output since the last call (started with keepOutput), without
    // waiting.
    std::string takeOutput();

    // Ends a running process (killed and reaped) and removes the temporary files its whole-file
    // writes left in its working directory (its listing or results file half-written, or
    // written and not yet renamed), so an interrupted fit leaves no such file.
    void stop();

private:
    EngineProcess(pid_t pid, int errorPipe, int outputPipe, std::filesystem::path folder)
        : pid_(pid), errorPipe_(errorPipe), outputPipe_(outputPipe), folder_(std::move(folder)) {}
    void drainErrors();
    EngineExit finish(int status);

    pid_t pid_ = -1;
    int errorPipe_ = -1;
    int outputPipe_ = -1;
    std::filesystem::path folder_;
    std::string errors_;
};

}  // namespace kv

namespace kv {

// Lets a command-line loop sleep until an Engine ends or the user interrupts: while it lives,
// SIGINT, SIGTERM, SIGHUP and SIGCHLD are blocked in the calling thread and taken by wait(),
// so no signal handler (and no global flag) is needed. Other threads of the program must block
// these signals too (threads started while the watch lives do).
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Sleeps until a child process ends, an interrupt comes or `milliseconds` pass. True once an
    // interrupt has come (now or before).
    bool wait(int milliseconds);
    bool interrupted() const { return interrupted_; }

    // A function that ends this thread's wait() from another thread (a fit on a thread of this
    // process has ended), as a child's end does. Threads started while the watch lives inherit
    // its blocked signals, so the signal reaches only the waiting thread.
    std::function<void()> waker() const;

private:
    sigset_t watched_;
    sigset_t previous_;
    bool interrupted_ = false;
};

}  // namespace kv
