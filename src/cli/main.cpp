// kelvandrost-cli: scripted work on the core; the commands are in cli/run_cli.h.
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#ifdef KV_WITH_ENGINE_LIBRARY
#include "fitter/engine_api.h"
#include "runs/engine_process.h"
#endif

int main(int argc, char** argv) {
#ifdef KV_WITH_ENGINE_LIBRARY
    // Model sets fit in this process, through the Engine's library linked in.
    kv::setEngineLibrary(&kv::fit::runEngineText);
#endif
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        auto clockSeed = static_cast<std::uint64_t>(
            std::chrono::system_clock::now().time_since_epoch().count());
        return kv::runCli(args, std::cout, std::cerr, clockSeed);
    } catch (const std::exception& e) {
        std::cerr << kv::kProgram << ": " << e.what() << "\n";
        return kv::kCliFailed;
    }
}
