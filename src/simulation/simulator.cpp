#include "simulation/simulator.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

namespace {

// Counts and years are used by their whole part; below 1 means none.
long long wholeCount(double v) { return v >= 1 ? static_cast<long long>(std::floor(v)) : 0; }

// What one year's draws are compared with, by state (1 breeder, 2 non-breeder; 0 unused):
// capture on each occasion, the calf on each occasion, survival to the next year and staying in
// the state.
struct YearDraws {
    double capture[2][3] = {};
    double calf[2] = {};
    double survive[3] = {};
    double stay[3] = {};
};

// The constant rates of the boxes, one set for every year.
YearDraws constantDraws(const SimulationParameters& prm) {
    YearDraws d;
    for (int k = 0; k < 2; ++k) {
        d.capture[k][1] = prm.pC;
        d.capture[k][2] = prm.pN;
        d.calf[k] = prm.deltaC;
    }
    d.survive[1] = d.survive[2] = prm.survival;
    d.stay[1] = prm.phiCC;
    d.stay[2] = prm.phiNN;
    return d;
}

// Each year's draws: the rows the rates give, the constant rates for the others. A non-breeder
// stays one with 1 - PSI-NC.
std::vector<YearDraws> yearlyDraws(const SimulationParameters& prm, const YearlyRates* rates) {
    const YearDraws constant = constantDraws(prm);
    if (!rates) return std::vector<YearDraws>(static_cast<std::size_t>(wholeCount(prm.years)), constant);
    std::vector<YearDraws> out(static_cast<std::size_t>(rates->years), constant);
    for (std::size_t t = 0; t < out.size(); ++t) {
        auto set = [&](int row, double& target, bool complement = false) {
            if (!rates->given[static_cast<std::size_t>(row)]) return;
            const double v = rates->values[static_cast<std::size_t>(row)][t];
            target = complement ? 1 - v : v;
        };
        YearDraws& d = out[t];
        set(RateSrvC, d.survive[1]);
        set(RateSrvN, d.survive[2]);
        set(RatePsiCC, d.stay[1]);
        set(RatePsiNC, d.stay[2], true);
        set(RateP1C, d.capture[0][1]);
        set(RateP2C, d.capture[1][1]);
        set(RateP1N, d.capture[0][2]);
        set(RateP2N, d.capture[1][2]);
        set(RateDlt1C, d.calf[0]);
        set(RateDlt2C, d.calf[1]);
    }
    return out;
}

// The process, handing each finished file line (letters, blanks, CR LF) to the sink, which
// returns false to stop. The preview gets the first 49 animals.
template <typename Sink>
bool runProcess(const SimulationParameters& prm, const std::vector<YearDraws>& draws, UniformSource& source,
                Sink&& sink, std::string& preview, std::string* states = nullptr) {
    const long long animals[3] = {0, wholeCount(prm.breeders), wholeCount(prm.nonBreeders)};

    // One occasion: caught when u < P(s); a caught breeder shows her calf when u < DELTA-C.
    auto occasion = [&](const YearDraws& d, int k, int s) -> char {
        if (!(source.next() < d.capture[k][s])) return '0';
        if (s == 2) return 'N';
        return source.next() < d.calf[k] ? 'C' : 'N';
    };

    const auto width = 3 * draws.size();
    std::string line(width + 2, ' ');
    line[width] = '\r';
    line[width + 1] = '\n';
    long long counter = 0;
    for (int startState = 1; startState <= 2; ++startState) {
        for (long long i = 1; i <= animals[startState]; ++i) {
            int s = startState;
            bool dead = false;
            ++counter;
            for (std::size_t y = 0; y < width; y += 3) {
                const YearDraws& d = draws[y / 3];
                char a = '0';
                char b = '0';
                if (states) *states += dead ? 'D' : s == 1 ? 'B' : 'N';
                if (!dead) {
                    a = occasion(d, 0, s);
                    b = occasion(d, 1, s);
                    if (source.next() > d.survive[s]) dead = true;  // from the next year on
                    if (source.next() > d.stay[s]) s = 3 - s;        // also in the year of death
                }
                line[y] = a;
                line[y + 1] = b;
            }
            if (states) *states += '\n';
            if (counter <= kSimulationPreviewAnimals) {
                preview += formatInteger(counter);
                preview += ')';
                preview += line;
            }
            if (!sink(std::string_view(line))) return false;
        }
    }
    return true;
}

// With rates, the years are theirs.
SimulationParameters withYearsOf(const SimulationParameters& params, const YearlyRates* rates) {
    SimulationParameters p = params;
    if (rates) p.years = rates->years;
    return p;
}

Error limitError(const char* name, double value, double limit) {
    std::string n(name);
    if (!std::isfinite(value)) return Error{n + " is not a usable number", "", 0};
    return Error{n + " must not exceed " + formatWhole(limit) + " (it reads " + formatNumber(value) +
                     ")",
                 "", 0};
}

}  // namespace

SimulationParameters simulationParametersFromTexts(const std::array<std::string, 11>& texts) {
    SimulationParameters p;
    double* fields[11] = {&p.years,  &p.breeders, &p.nonBreeders, &p.apparentNonBreeders,
                          &p.survival, &p.phiCC,  &p.phiNN,       &p.pC,
                          &p.pN,     &p.deltaC,   &p.pie};
    for (std::size_t i = 0; i < texts.size(); ++i) *fields[i] = leadingNumber(texts[i]);
    return p;
}

Result<SimulationParameters> readSimulationParameters(const std::array<std::string, 11>& texts) {
    SimulationParameters p;
    double* fields[11] = {&p.years,  &p.breeders, &p.nonBreeders, &p.apparentNonBreeders,
                          &p.survival, &p.phiCC,  &p.phiNN,       &p.pC,
                          &p.pN,     &p.deltaC,   &p.pie};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto value = parseNumberText(texts[i]);
        if (!value) {
            return Error{std::string(kSimulationBoxLabels[i]) + ": " + value.error().message, "",
                         static_cast<long>(i + 1)};
        }
        *fields[i] = *value;
    }
    return p;
}

Status checkSimulationParameters(const SimulationParameters& params) {
    if (!std::isfinite(params.years) || params.years > kMaxSimulationYears) {
        return limitError("# YEARS", params.years, kMaxSimulationYears);
    }
    if (!std::isfinite(params.breeders) || params.breeders > kMaxSimulationAnimals) {
        return limitError("N-C", params.breeders, kMaxSimulationAnimals);
    }
    if (!std::isfinite(params.nonBreeders) || params.nonBreeders > kMaxSimulationAnimals) {
        return limitError("N-N", params.nonBreeders, kMaxSimulationAnimals);
    }
    return success();
}

Result<SimulationOutput> simulate(const SimulationParameters& params, UniformSource& source) {
    return simulate(params, nullptr, source);
}

Result<SimulationOutput> simulate(const SimulationParameters& params, const YearlyRates* rates,
                                  UniformSource& source) {
    return simulate(params, rates, source, false);
}

Result<SimulationOutput> simulate(const SimulationParameters& constant, const YearlyRates* rates,
                                  UniformSource& source, bool withStates) {
    const SimulationParameters params = withYearsOf(constant, rates);
    Status usable = checkSimulationParameters(params);
    if (!usable) return usable.error();
    try {
        SimulationOutput out;
        const std::vector<YearDraws> draws = yearlyDraws(params, rates);
        const double lineBytes = 3 * static_cast<double>(draws.size()) + 2;
        const double lines =
            static_cast<double>(wholeCount(params.breeders) + wholeCount(params.nonBreeders));
        out.data.reserve(static_cast<std::size_t>(lineBytes * lines));
        runProcess(params, draws, source, [&](std::string_view line) {
            out.data += line;
            return true;
        }, out.preview, withStates ? &out.states : nullptr);
        return out;
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to simulate that many animals", "", 0};
    } catch (const std::length_error&) {
        return Error{"not enough memory to simulate that many animals", "", 0};
    }
}

Result<std::string> simulateToFile(const SimulationParameters& params, UniformSource& source,
                                   const std::filesystem::path& path) {
    return simulateToFile(params, nullptr, source, path);
}

Result<std::string> simulateToFile(const SimulationParameters& constant, const YearlyRates* rates,
                                   UniformSource& source, const std::filesystem::path& path) {
    const SimulationParameters params = withYearsOf(constant, rates);
    Status usable = checkSimulationParameters(params);
    if (!usable) {
        Error e = usable.error();
        e.file = path.string();
        return e;
    }
    const std::vector<YearDraws> draws = yearlyDraws(params, rates);
    AtomicFileWriter file(path);
    Status opened = file.open();
    if (!opened) return opened.error();
    std::string preview;
    bool written = runProcess(params, draws, source,
                              [&](std::string_view line) { return file.write(line); }, preview);
    if (!written) return file.writeError();
    Status committed = file.commit();
    if (!committed) return committed.error();
    return preview;
}

}  // namespace kv
