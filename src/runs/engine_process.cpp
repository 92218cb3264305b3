/*
 * Runs the Engine as a child process and lets a loop sleep until one ends. start() spawns it with
 * its standard error on a non-blocking pipe; poll(), wait() and stop() reap it and go through
 * finish(), which gives up the pid and that pipe, so a negative pid_ means that nothing is left to
 * reap. The output pipe, when kept, outlives the process and is closed by the destructor or a move
 * assignment. InterruptWatch blocks the signals that end a wait and takes them one by one; SIGCHLD
 * is among them, so a child's end wakes the same wait as Ctrl+C.
 */
#include "runs/engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <vector>

#include "common/textfile.h"

extern char** environ;

namespace kv {

namespace fs = std::filesystem;

namespace {
// Atomic, so one thread may read it while another sets it; null means that no Engine is linked.
std::atomic<fit::EngineTextRunner> linkedLibrary{nullptr};
}  // namespace

void setEngineLibrary(fit::EngineTextRunner library) { linkedLibrary.store(library); }
fit::EngineTextRunner engineLibrary() { return linkedLibrary.load(); }

std::optional<std::string> engineRefusal(const std::string& text, const std::string& inputName) {
    const fit::EngineTextRunner library = engineLibrary();
    if (!library) return std::nullopt;
    fit::EngineTextRequest request;
    request.inputText = text;
    request.inputName = inputName;
    request.listingName = "check";
    request.checkOnly = true;
    const fit::EngineTextResult result = library(request);
    // Status 0 is the one sign of acceptance. The errors are returned even when they are empty, so
    // a caller must test the optional and not the text.
    if (result.status == 0) return std::nullopt;
    return result.errors;
}

std::optional<fs::path> runningProgramFolder() {
    std::error_code ec;
    // Read with an error code, so a system without /proc gives nothing instead of an exception.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    return self.parent_path();
}

// Looks at whole lines only: a last line without its newline may still be growing and is passed
// over. A later valid line replaces an earlier one, and a malformed line leaves the last good
// value. "bootstrap: 40 of 1000 replicates", a newline and then "bootstrap: 41 of 10" give 40 of
// 1000.
std::optional<BootstrapProgress> lastBootstrapProgress(std::string_view output) {
    std::optional<BootstrapProgress> last;
    std::size_t start = 0;
    for (std::size_t end = output.find('\n'); end != std::string_view::npos; end = output.find('\n', start)) {
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        constexpr std::string_view head = "bootstrap: ", of = " of ", tail = " replicates";
        if (!line.starts_with(head) || !line.ends_with(tail)) continue;
        line = line.substr(head.size(), line.size() - head.size() - tail.size());
        const std::size_t split = line.find(of);
        if (split == std::string_view::npos) continue;
        BootstrapProgress p;
        const std::string_view a = line.substr(0, split), b = line.substr(split + of.size());
        auto [pa, ea] = std::from_chars(a.data(), a.data() + a.size(), p.done);
        auto [pb, eb] = std::from_chars(b.data(), b.data() + b.size(), p.replicates);
        // Each number must use up its whole text, so "4x" is refused. 0 of 1000 is taken, 0 of 0
        // and 11 of 10 are not.
        if (ea != std::errc{} || eb != std::errc{} || pa != a.data() + a.size() || pb != b.data() + b.size() ||
            p.replicates <= 0 || p.done < 0 || p.done > p.replicates)
            continue;
        last = p;
    }
    return last;
}

Result<fs::path> findEngineProgram(const std::optional<std::string>& option, const char* environment) {
    fs::path engine;
    std::string from;
    if (option) {
        engine = *option;
        from = "--engine";
    } else if (environment && *environment) {
        engine = environment;
        from = std::string(kEngineEnvironmentVariable);
    } else {
        auto folder = runningProgramFolder();
        if (!folder) return Error{"the folder of this program is unknown, so the Engine cannot be found; "
                                  "name it with --engine or " + std::string(kEngineEnvironmentVariable), {}, 0};
        engine = *folder / "Varnholt";
        from = "beside this program";
    }
    std::error_code ec;
    // Made absolute against this program's working directory: the child changes to the project
    // folder before the Engine is executed, and a relative path would then be looked up there.
    engine = fs::absolute(engine, ec).lexically_normal();
    if (ec || !fs::is_regular_file(engine, ec))
        return Error{"the Engine (" + from + ") is not there", engine.string(), 0};
    return engine;
}

Result<EngineProcess> EngineProcess::start(const fs::path& engine, const fs::path& folder,
                                           std::string_view input, std::string_view listing,
                                           const std::vector<std::string>& options, bool keepOutput) {
    std::error_code ec;
    // Fails for a folder that does not exist, before a pipe is opened. The resolved path also
    // tells stop() where to look for temporary files.
    fs::path where = fs::canonical(folder, ec);
    if (ec) return Error{"the project folder cannot be entered: " + ec.message(), folder.string(), 0};

    int pipeEnds[2];
    // O_CLOEXEC keeps these ends out of other programs that this process starts, such as a second
    // Engine. The copies made by adddup2 for descriptors 1 and 2 do not carry the flag, so the
    // child keeps those. The read end is made non-blocking so that draining it does not hold up
    // the caller's loop.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return Error{"the Engine cannot be started: " + systemErrorText(errno), engine.string(), 0};
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    int outputEnds[2] = {-1, -1};
    if (keepOutput) {
        if (::pipe2(outputEnds, O_CLOEXEC) != 0) {
            // Saved first, as close() may change errno.
            const int e = errno;
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            return Error{"the Engine cannot be started: " + systemErrorText(e), engine.string(), 0};
        }
        ::fcntl(outputEnds[0], F_SETFL, O_NONBLOCK);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (keepOutput) posix_spawn_file_actions_adddup2(&actions, outputEnds[1], 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    // A file action, so the folder changes in the child alone and this process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, where.c_str());

    // The tool may block signals to wait for them; the Engine gets a clean mask and defaults.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across an exec, so these are put back to their defaults
    // explicitly.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 means a new group whose number is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::string program = engine.string();
    std::string inArg = "i=" + std::string(input);
    std::string listArg = "l=" + std::string(listing);
    // argv points into these strings, so they must live until posix_spawn returns. The options are
    // copied because argv wants writable text.
    std::vector<std::string> optionArgs = options;
    std::vector<char*> argv{program.data(), inArg.data(), listArg.data()};
    for (std::string& o : optionArgs) argv.push_back(o.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence systemErrorText(rc)
    // below.
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeEnds[1]);
    // The child has its own copies by now. With a write end still open here, a read would not see
    // the end of the pipe.
    if (keepOutput) ::close(outputEnds[1]);
    if (rc != 0) {
        ::close(pipeEnds[0]);
        if (keepOutput) ::close(outputEnds[0]);
        return Error{"the Engine cannot be started: " + systemErrorText(rc), engine.string(), 0};
    }
    // From here the object owns the pid and the read ends. Without keepOutput the output end is
    // still -1, which takeOutput() takes as nothing kept.
    return EngineProcess(pid, pipeEnds[0], outputEnds[0], std::move(where));
}

// The source is left without pid and pipes, so its destructor neither kills the process nor closes
// descriptors that now belong here.
EngineProcess::EngineProcess(EngineProcess&& other) noexcept
    : pid_(other.pid_), errorPipe_(other.errorPipe_), outputPipe_(other.outputPipe_), folder_(std::move(other.folder_)),
      errors_(std::move(other.errors_)) {
    other.pid_ = -1;
    other.errorPipe_ = -1;
    other.outputPipe_ = -1;
}

// The process held so far is stopped first. stop() closes its error pipe through finish() but not
// its output pipe, hence the separate close. The self-assignment test keeps an object from killing
// its own process.
EngineProcess& EngineProcess::operator=(EngineProcess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        if (outputPipe_ >= 0) ::close(outputPipe_);
        errorPipe_ = other.errorPipe_;
        outputPipe_ = other.outputPipe_;
        folder_ = std::move(other.folder_);
        errors_ = std::move(other.errors_);
        other.pid_ = -1;
        other.errorPipe_ = -1;
        other.outputPipe_ = -1;
    }
    return *this;
}

EngineProcess::~EngineProcess() {
    stop();
    if (outputPipe_ >= 0) ::close(outputPipe_);
}

// Nothing more for now and the end of the pipe look the same to the caller. The pipe stays open
// after the exit was reported, so one more call then gives the rest.
std::string EngineProcess::takeOutput() {
    std::string out;
    if (outputPipe_ < 0) return out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(outputPipe_, buffer, sizeof buffer);
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return out;
    }
}

// poll() calls this each time because a pipe holds a limited amount: a child whose write finds it
// full blocks until someone reads.
void EngineProcess::drainErrors() {
    if (errorPipe_ < 0) return;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(errorPipe_, buffer, sizeof buffer);
        if (n > 0) {
            errors_.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // nothing more for now (EAGAIN) or the end
        }
    }
}

// Needs a child that is already reaped. The pid is dropped at once, since the system may give the
// number to another process. The last drain picks up what was written between the previous read
// and the end.
EngineExit EngineProcess::finish(int status) {
    pid_ = -1;
    drainErrors();
    ::close(errorPipe_);
    errorPipe_ = -1;
    EngineExit out;
    if (WIFSIGNALED(status)) {
        out.signalled = true;
        out.exitCode = WTERMSIG(status);
    } else {
        out.exitCode = WEXITSTATUS(status);
    }
    out.errorOutput = std::move(errors_);
    // A moved-from string has no specified value, so it is emptied explicitly.
    errors_.clear();
    return out;
}

std::optional<EngineExit> EngineProcess::poll() {
    if (pid_ < 0) return std::nullopt;
    drainErrors();
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) return finish(status);
    if (r < 0 && errno == ECHILD) return finish(0);  // reaped elsewhere; nothing more to learn
    return std::nullopt;
}

EngineExit EngineProcess::wait() {
    int status = 0;
    for (;;) {
        // With no process left, for instance after poll() gave the exit, the answer is a default
        // EngineExit, whose ok() is true.
        if (pid_ < 0) return EngineExit{};
        drainErrors();
        pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_) return finish(status);
        if (r < 0 && errno != EINTR) return finish(0);
    }
}

void EngineProcess::stop() {
    if (pid_ < 0) return;
    // Kept aside, as finish() sets pid_ to -1 and the mark of the temporary files still needs the
    // number.
    const pid_t pid = pid_;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    finish(status);
    // Reaped, the process can make no more files. Its whole-file writes name their temporary
    // files ".NAME.kv-tmp-PID-XXXXXXXX" beside the target: those of this PID are half-written
    // (or written but not yet renamed) and go, whether or not the process still held them open.
    const std::string mark = ".kv-tmp-" + std::to_string(pid) + "-";
    std::error_code ec;
    // Collected first and removed after the walk, so the folder does not change under the
    // iterator.
    std::vector<fs::path> temporary;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".") && name.find(mark) != std::string::npos) temporary.push_back(it->path());
    }
    for (const fs::path& t : temporary) fs::remove(t, ec);
}

}  // namespace kv

namespace kv {

// A blocked signal stays pending until sigtimedwait takes it, so one that comes between two calls
// of wait() is not lost.
InterruptWatch::InterruptWatch() {
    sigemptyset(&watched_);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&watched_, s);
    ::pthread_sigmask(SIG_BLOCK, &watched_, &previous_);
}

InterruptWatch::~InterruptWatch() {
    // A child's end that is still pending needs no delivery; interrupts were taken by wait().
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    if (sigismember(&pending, SIGCHLD)) {
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        timespec zero{0, 0};
        ::sigtimedwait(&child, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool InterruptWatch::wait(int milliseconds) {
    // 1500 ms become 1 s and 500,000,000 ns, as the nanoseconds must stay below one second.
    timespec timeout{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    int s = ::sigtimedwait(&watched_, nullptr, &timeout);
    if (s == SIGINT || s == SIGTERM || s == SIGHUP) interrupted_ = true;
    // Several signals may be pending at once; take the interrupts among them without waiting.
    timespec zero{0, 0};
    // Several children's ends may come as a single pending SIGCHLD, so after a wake the caller has
    // to poll each Engine and not count signals.
    while ((s = ::sigtimedwait(&watched_, nullptr, &zero)) > 0) {
        if (s == SIGINT || s == SIGTERM || s == SIGHUP) interrupted_ = true;
    }
    return interrupted_;
}

std::function<void()> InterruptWatch::waker() const {
    // Taken here and not inside the function, so waker() must be called on the thread that waits.
    // That thread must still exist when the function runs.
    const pthread_t waiting = ::pthread_self();
    return [waiting] { ::pthread_kill(waiting, SIGCHLD); };
}

}  // namespace kv
