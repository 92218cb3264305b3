// kelvandrost-cli: scripted work on the core; the commands are in cli/run_cli.h.
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/run_cli.h"

int main(int argc, char** argv) {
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
