#include "simulation/simulator.h"

#include <cmath>
#include <new>
#include <stdexcept>

#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

namespace {

// Counts and years are used by their whole part; below 1 means none.
long long wholeCount(double v) { return v >= 1 ? static_cast<long long>(std::floor(v)) : 0; }

// The process, handing each finished file line (letters, blanks, CR LF) to the sink, which
// returns false to stop. The preview gets the first 49 animals.
template <typename Sink>
bool runProcess(const SimulationParameters& prm, UniformSource& source, Sink&& sink,
                std::string& preview) {
    const long long years = wholeCount(prm.years);
    const long long animals[3] = {0, wholeCount(prm.breeders), wholeCount(prm.nonBreeders)};
    const double capture[3] = {0, prm.pC, prm.pN};
    const double stay[3] = {0, prm.phiCC, prm.phiNN};

    // One occasion: caught when u < P(s); a caught breeder shows her calf when u < DELTA-C.
    auto occasion = [&](int s) -> char {
        if (!(source.next() < capture[s])) return '0';
        if (s == 2) return 'N';
        return source.next() < prm.deltaC ? 'C' : 'N';
    };

    const auto width = static_cast<std::size_t>(3 * years);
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
                char a = '0';
                char b = '0';
                if (!dead) {
                    a = occasion(s);
                    b = occasion(s);
                    if (source.next() > prm.survival) dead = true;  // from the next year on
                    if (source.next() > stay[s]) s = 3 - s;         // also in the year of death
                }
                line[y] = a;
                line[y + 1] = b;
            }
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
    Status usable = checkSimulationParameters(params);
    if (!usable) return usable.error();
    try {
        SimulationOutput out;
        const double lineBytes = 3 * static_cast<double>(wholeCount(params.years)) + 2;
        const double lines =
            static_cast<double>(wholeCount(params.breeders) + wholeCount(params.nonBreeders));
        out.data.reserve(static_cast<std::size_t>(lineBytes * lines));
        runProcess(params, source, [&](std::string_view line) {
            out.data += line;
            return true;
        }, out.preview);
        return out;
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to simulate that many animals", "", 0};
    } catch (const std::length_error&) {
        return Error{"not enough memory to simulate that many animals", "", 0};
    }
}

Result<std::string> simulateToFile(const SimulationParameters& params, UniformSource& source,
                                   const std::filesystem::path& path) {
    Status usable = checkSimulationParameters(params);
    if (!usable) {
        Error e = usable.error();
        e.file = path.string();
        return e;
    }
    AtomicFileWriter file(path);
    Status opened = file.open();
    if (!opened) return opened.error();
    std::string preview;
    bool written = runProcess(params, source, [&](std::string_view line) { return file.write(line); },
                              preview);
    if (!written) return file.writeError();
    Status committed = file.commit();
    if (!committed) return committed.error();
    return preview;
}

}  // namespace kv
