#pragma once
// kelvandrost-cli simulate [options] --output FILE: writes simulated capture histories, as the
// simulation window does.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_options.h"
#include "common/result.h"
#include "simulation/simulator.h"

namespace kv {

struct CliSimulate {
    SimulationParameters params;        // the simulation window's defaults unless given
    std::optional<std::uint64_t> seed;  // none: the caller seeds from the clock
    std::string output;
    std::optional<std::string> rates;  // --rates: a file of rates that change from year to year
    bool yearsGiven = false;           // --years was given (it must then agree with the rates)
    std::optional<std::string> femaleEffects;  // --female-effects: per-female covariates to draw
    std::optional<std::string> states;         // --states: where the true states go
};

extern const std::string_view kSimulateHelp;

// Reads the opened options' values, in the order given: each must read (the last one counts).
Result<CliSimulate> readSimulateOptions(const CommandOptions& options);

// Simulates and writes the file; messages go to err. The context's clock seed seeds the
// simulation when no --seed was given. Gives the exit status.
int runSimulateCommand(const CommandOptions& options, std::ostream& out, std::ostream& err,
                       const CliContext& context);

}  // namespace kv
