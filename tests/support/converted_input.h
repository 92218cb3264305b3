#pragma once
// Engine input made the way the desktop makes it: simulated capture histories (the simulation
// window's rates unless given, a fixed seed) converted by the data summary's converter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/random_source.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

namespace kv::test {

// The converter's text for simulated data; five years with the default rates.
inline std::string convertedInput(const SimulationParameters& rates = SimulationParameters{},
                                  std::uint64_t seed = 20240611) {
    Mt19937Source source(seed);
    auto sim = simulate(rates, source);
    EXPECT_TRUE(sim.ok());
    if (!sim.ok()) return {};
    ConversionSettings settings;
    settings.years = rates.years;
    auto text = convertText(sim->data, settings);
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::string();
}

}  // namespace kv::test
