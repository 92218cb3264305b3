#pragma once
// Simulated capture histories: females followed over a number of years with two capture
// occasions a year, each a breeder or a non-breeder, written as a capture-history file with
// stride 3 and no weights ("CN 0N 00 " per line, then CR LF).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/random_source.h"
#include "common/result.h"
#include "simulation/female_effects.h"
#include "simulation/simulation_rates.h"

namespace kv {

// The eleven values of the simulation window, in box order Text1..Text11, with its defaults.
// Counts and years are used by their whole part; a count or year count below 1 means none.
struct SimulationParameters {
    double years = 5;                     // "# YEARS"
    double breeders = 1000;               // "N-C": animals that start as breeders
    double nonBreeders = 1000;            // "N-N": animals that start as non-breeders
    double apparentNonBreeders = 0;       // "N-N'": read, takes no part
    double survival = 0.8;                // "SURVIVAL", both states
    double phiCC = 0.0;                   // "PHI-CC": a breeder stays a breeder
    double phiNN = 0.3;                   // "PHI-NN": a non-breeder stays a non-breeder
    double pC = 0.6;                      // "P-C": capture of a breeder, each occasion
    double pN = 0.7;                      // "P-N": capture of a non-breeder, each occasion
    double deltaC = 0.5;                  // "DELTA-C": a caught breeder is recorded "C"
    double pie = 0.8;                     // "PIE": read, takes no part
};

// Reads the eleven box texts (Text1..Text11) by the leading-number rule.
SimulationParameters simulationParametersFromTexts(const std::array<std::string, 11>& texts);

// The box labels, in box order Text1..Text11.
inline constexpr std::array<std::string_view, 11> kSimulationBoxLabels = {
    "# YEARS", "N-C", "N-N", "N-N'", "SURVIVAL", "PHI-CC", "PHI-NN", "P-C", "P-N", "DELTA-C", "PIE"};

// Reads the eleven box texts strictly (parseNumberText): every box must hold one number, "." as
// its point. The first box that does not gives an error such as
//   N-C: "0,6" is not a number (the decimal point is ".")
// whose `line` is the box's number (1 for Text1), so the window can put the caret there.
Result<SimulationParameters> readSimulationParameters(const std::array<std::string, 11>& texts);

// The file the simulation window writes in the project folder.
inline constexpr std::string_view kSimulationFileName = "simdata.txt";
// Animals shown in the preview (counter 1 to 49).
inline constexpr long long kSimulationPreviewAnimals = 49;
// Limits that keep a typo from asking for an endless run: years, and animals per start group.
inline constexpr double kMaxSimulationYears = kMaxRateYears;
inline constexpr double kMaxSimulationAnimals = 1e9;

// Checks that the counts can be used (finite, not above the limits). Rates are not checked:
// 1 or more means always, 0 or less never.
Status checkSimulationParameters(const SimulationParameters& params);

struct SimulationOutput {
    std::string data;     // the whole capture-history file
    std::string preview;  // the first 49 animals, each line "N)" + letters + CR LF
    // With withStates: each animal's true state per year, B (breeder), N (non-breeder) or
    // D (dead), one line (LF) per animal in the data's order; empty otherwise.
    std::string states;
};

// Simulates in memory. Draws, per alive animal-year: occasion 1 capture (u < P(s)), then, if a
// breeder was caught, the calf (u < DELTA-C gives "C", else "N"); the same for occasion 2;
// survival (u > SURVIVAL: dead from the next year on); transition (u > PHI(s): the state
// swaps), drawn also in the year of death. Dead animals draw nothing and read "00".
// Breeders (N-C of them) come first, then non-breeders.
Result<SimulationOutput> simulate(const SimulationParameters& params, UniformSource& source);

// The same with rates that change from year to year: the rows the rates give are drawn with
// their value of the year (an interval row's value of year t for the draws at the end of year t,
// a non-breeder turning breeder with PSI-NC), the others with the constant rates of params. The
// years are the rates' years; params.years is not used. With rates null, as above.
Result<SimulationOutput> simulate(const SimulationParameters& params, const YearlyRates* rates,
                                  UniformSource& source);
// The same, keeping each animal's true states in `states` when withStates is set (the draws
// are the same either way), so that what is reconstructed from the data can be checked.
Result<SimulationOutput> simulate(const SimulationParameters& params, const YearlyRates* rates,
                                  UniformSource& source, bool withStates);

// The same process, streamed into a temporary file in the file's folder that then replaces the
// file, so the file is written whole or not at all. Gives the preview text.
Result<std::string> simulateToFile(const SimulationParameters& params, UniformSource& source,
                                   const std::filesystem::path& path);
Result<std::string> simulateToFile(const SimulationParameters& params, const YearlyRates* rates,
                                   UniformSource& source, const std::filesystem::path& path);

// What a study of individuals keeps beside the capture histories, each a CSV text with CR LF
// line ends: the IDs of the file's lines ("line,id", IDs F1, F2, ... by line), the females'
// fixed covariates ("id,NAME,..."; empty when there is none), their yearly covariates in long
// form ("id,year,NAME,..."; empty when there is none) and the true state of every female and
// year ("id,year,state": breeder, non-breeder or dead). Years are the rates file's (1, 2, ...
// without one).
struct FemaleRecords {
    std::string ids;
    std::string fixed;
    std::string yearly;
    std::string states;
};

// Per-female covariates whose effects move each female's rates, and the records to keep; both
// may be null. Each female draws her covariates before her history (drawFemale), so the same
// seed gives other histories than without them.
struct FemaleExtras {
    const FemaleEffects* effects = nullptr;
    FemaleRecords* records = nullptr;
    long long firstYear = 1;
    // Each animal's true states as letters B, N, D (dead) per year, a line (LF) per animal.
    std::string* stateLetters = nullptr;
};

Result<std::string> simulateToFile(const SimulationParameters& params, const YearlyRates* rates,
                                   const FemaleExtras& extras, UniformSource& source,
                                   const std::filesystem::path& path);

}  // namespace kv
