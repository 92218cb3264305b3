/*
 * Gives the fitter tests an input that has passed through the text format and the parser, so what
 * they fit is what an input file with the same records would give.
 */
#pragma once
// Engine inputs made from simulated data the way the desktop program makes them: simulator,
// summarization, input writer, then the Engine's parser.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "fitter/input.h"
#include "fitter/parser.h"
#include "simulation/simulator.h"
#include "simulation_structure.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

namespace kv::fit::testing {

// The same rates and seed give the same records for either data type. Failures are recorded but do
// not stop the caller: a failed simulation or summary returns an empty input, and parse errors
// return whatever the parser filled in.
inline EngineInput simulatedInput(const SimulationParameters& rates, DataType type, std::uint64_t seed) {
    Mt19937Source source(seed);
    auto sim = simulate(rates, source);
    EXPECT_TRUE(sim.ok());
    if (!sim.ok()) return {};
    const std::vector<std::string> lines = splitLines(sim->data);
    // The views borrow from lines, which must outlive the call to summarizeLines.
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    ConversionSettings settings;
    settings.years = rates.years;
    settings.dataType = type == DataType::Standard ? CaptureDataType::Standard : CaptureDataType::NoKnownNonBreeders;
    auto summary = summarizeLines(records, settings);
    EXPECT_TRUE(summary.ok());
    if (!summary.ok()) return {};
    ParseOutcome parsed = parseInput(writeEngineInput(*summary, settings), "modelinp.001");
    for (const Error& e : parsed.errors) ADD_FAILURE() << formatInputError(e);
    return parsed.input;
}


}  // namespace kv::fit::testing
