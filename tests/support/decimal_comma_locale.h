#pragma once
// Runs part of a test under a decimal-comma locale (de_DE.UTF-8), as many users' desktops are
// set: there the C library reads "0.8" as 0 and writes 1.5 as "1,5". The machine's own locale is
// used when it has one; otherwise it is generated once with localedef into a folder under the
// temporary directory and found through LOCPATH. Header only, for the core and window tests.
//
//     ScopedDecimalCommaLocale comma;
//     if (!comma.active()) GTEST_SKIP() << comma.why();
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kv::test {

inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

namespace detail {

// Runs a program with an argument vector (no shell); true when it exits with status 0.
inline bool runProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool hasLocaleData(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::exists(dir / "LC_NUMERIC", ec);
}

// The LOCPATH folder that holds the generated locale ("" when the machine has it itself), or
// nothing when it cannot be had. Worked out once per process.
inline const std::optional<std::string>& localeFolder() {
    static const std::optional<std::string> folder = []() -> std::optional<std::string> {
        namespace fs = std::filesystem;
        std::string saved = std::setlocale(LC_ALL, nullptr);
        bool own = std::setlocale(LC_ALL, kDecimalCommaLocale) != nullptr;
        std::setlocale(LC_ALL, saved.c_str());
        if (own) return std::string();
        std::error_code ec;
        fs::path shared = fs::temp_directory_path(ec) / ("kv-test-locales-" + std::to_string(::getuid()));
        if (hasLocaleData(shared / kDecimalCommaLocale)) return shared.string();
        // Generate into a private folder, then move it into place: test processes may race.
        std::string pattern = (fs::temp_directory_path(ec) / "kv-locale-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return std::nullopt;
        fs::path generated = fs::path(pattern) / kDecimalCommaLocale;
        bool made = runProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", generated.string()});
        if (hasLocaleData(generated)) {
            fs::create_directories(shared, ec);
            fs::rename(generated, shared / kDecimalCommaLocale, ec);
        }
        fs::remove_all(pattern, ec);
        (void)made;  // localedef may warn and still write a usable locale
        if (hasLocaleData(shared / kDecimalCommaLocale)) return shared.string();
        return std::nullopt;
    }();
    return folder;
}

}  // namespace detail

// Switches the C locale (setlocale, LC_ALL) to de_DE.UTF-8 for its lifetime, then restores the
// locale and LOCPATH as they were.
class ScopedDecimalCommaLocale {
public:
    ScopedDecimalCommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        savedLocale_ = current ? current : "C";
        if (const char* p = std::getenv("LOCPATH")) savedLocPath_ = p;
        const auto& folder = detail::localeFolder();
        if (!folder) {
            why_ = "the locale de_DE.UTF-8 is not installed and localedef could not make it";
            return;
        }
        if (!folder->empty()) ::setenv("LOCPATH", folder->c_str(), 1);
        active_ = std::setlocale(LC_ALL, kDecimalCommaLocale) != nullptr;
        if (!active_) why_ = "setlocale(LC_ALL, \"de_DE.UTF-8\") failed";
    }
    ~ScopedDecimalCommaLocale() {
        std::setlocale(LC_ALL, savedLocale_.c_str());
        if (savedLocPath_) {
            ::setenv("LOCPATH", savedLocPath_->c_str(), 1);
        } else {
            ::unsetenv("LOCPATH");
        }
    }
    ScopedDecimalCommaLocale(const ScopedDecimalCommaLocale&) = delete;
    ScopedDecimalCommaLocale& operator=(const ScopedDecimalCommaLocale&) = delete;

    bool active() const { return active_; }
    const std::string& why() const { return why_; }

private:
    std::string savedLocale_;
    std::optional<std::string> savedLocPath_;
    bool active_ = false;
    std::string why_;
};

}  // namespace kv::test
