// The main() of a fuzz target built without libFuzzer: it runs the target once over every file
// named on its command line, or over every file of a folder named there (in name order), so the
// test command replays the seed corpora and every reproducer kept in them. A broken invariant or
// a sanitizer error ends the program with a failure; the file being replayed is printed first.
// A broken invariant aborts (so that libFuzzer keeps the input); here the abort becomes exit
// status 1, an ordinary failure, which a test of a known fault can expect.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_check.h"

namespace fs = std::filesystem;

namespace {

extern "C" void abortedAsFailure(int) { _exit(1); }

bool replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", file.string().c_str());
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.string().c_str(), bytes.size());
    std::fflush(stderr);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGABRT, abortedAsFailure);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            for (const auto& entry : fs::directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...: no input to replay\n", argc > 0 ? argv[0] : "replay");
        return 2;
    }
    int unreadable = 0;
    for (const fs::path& f : files)
        if (!replay(f)) ++unreadable;
    std::printf("%zu inputs replayed\n", files.size() - unreadable);
    return unreadable == 0 ? 0 : 1;
}
