// Simulation study of the decoding: data simulated with known states, the converter's model
// (SRV-C, SRV-N, PSI-CC, PSI-NC constant, PI by year, one capture probability per state, calf
// detection) fitted by the full-history likelihood, each female decoded at the estimate. Prints,
// per design, the share of true breeding years (from her first sighting, alive) called a
// breeder's at P > 0.5, the share of non-breeding years called a non-breeder's, and how often the
// yearly 95% interval of the expected breeders holds the true number of breeders among the
// marked females (the delta interval of the expected number, and the interval of the count that
// adds its spread at the fitted rates). Figures for docs/individual-histories.md.
// Usage: decode_study [studies per design, default 20] [first seed, default 1]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/random_source.h"
#include "fitter/decode.h"
#include "fitter/fit.h"
#include "fitter/model.h"
#include "simulation/simulator.h"

using namespace kv;
using namespace kv::fit;

namespace {

EngineInput converterModel(int Y) {
    EngineInput in;
    in.years = Y;
    in.type = DataType::Standard;
    in.pim[PsiCC].assign(static_cast<size_t>(Y - 1), 1);
    in.pim[SrvC].assign(static_cast<size_t>(Y - 1), 2);
    in.pim[PsiNC].assign(static_cast<size_t>(Y - 1), 3);
    in.pim[SrvN].assign(static_cast<size_t>(Y - 1), 4);
    for (int t = 0; t < Y - 1; ++t) in.pim[PiOrAlpha].push_back(5 + t);
    const int c = 5 + Y - 1;
    for (int p : {P1C, P2C}) in.pim[static_cast<size_t>(p)].assign(static_cast<size_t>(Y), c);
    for (int p : {P1N, P2N}) in.pim[static_cast<size_t>(p)].assign(static_cast<size_t>(Y), c + 1);
    for (int p : {Dlt1C, Dlt2C}) in.pim[static_cast<size_t>(p)].assign(static_cast<size_t>(Y), c + 2);
    const int K = c + 2;
    in.npar = in.designRows = in.designCols = K;
    in.identity = true;
    in.design.assign(static_cast<size_t>(K * K), 0.0);
    for (int i = 0; i < K; ++i) in.design[static_cast<size_t>(i * K + i)] = 1.0;
    in.initialBeta.assign(static_cast<size_t>(K), 0.0);
    return in;
}

struct Tally {
    long breeding = 0, breedingRight = 0, other = 0, otherRight = 0, yearIntervals = 0, yearCovered = 0,
         countCovered = 0;
    int studies = 0, failed = 0;
};

void study(const SimulationParameters& prm, std::uint64_t seed, Tally& tally) {
    Mt19937Source source(seed);
    auto sim = simulate(prm, nullptr, source, true);
    if (!sim) return;
    const int Y = static_cast<int>(prm.years);
    EngineInput in = converterModel(Y);
    std::istringstream data(sim->data), states(sim->states);
    std::string line, truth;
    std::vector<std::string> truths;
    while (std::getline(data, line) && std::getline(states, truth)) {
        HistoryLine h;
        h.count = 1;
        bool seen = false;
        for (int j = 0; j < Y; ++j) {
            const std::string pair = line.substr(static_cast<size_t>(3 * j), 2);
            int code = 0;
            while (code < kPairOutcomeCount && pair != kPairOutcomeNames[code]) ++code;
            h.years.push_back(static_cast<std::uint8_t>(code));
            seen = seen || code != O00;
        }
        if (!seen) continue;
        in.histories.push_back(h);
        truths.push_back(truth);
    }
    const Model model(in);
    FitOptions options;
    options.profile = FitOptions::Profile::Off;
    const FitResult fit = fitModel(in, model, options);
    if (fit.verdict != Verdict::Converged) {
        ++tally.failed;
        return;
    }
    ++tally.studies;
    const Decoding d = decodeHistories(model, fit.beta, betaCovariance(model, fit.beta), model.usedColumns());
    std::vector<double> trueBreeders(static_cast<size_t>(Y), 0.0);
    for (size_t k = 0; k < truths.size(); ++k) {
        const DecodedHistory& h = d.lines[k];
        if (!h.decoded) continue;
        for (int j = h.first; j < Y; ++j) {
            const char s = truths[k][static_cast<size_t>(j)];
            if (s == 'D') continue;
            const bool called = h.breeder[static_cast<size_t>(j)] > 0.5;
            if (s == 'B') {
                ++tally.breeding;
                tally.breedingRight += called;
                trueBreeders[static_cast<size_t>(j)] += 1;
            } else {
                ++tally.other;
                tally.otherRight += !called;
            }
        }
    }
    for (int t = 0; t < Y; ++t) {
        const YearBreeders& y = d.years[static_cast<size_t>(t)];
        if (!std::isfinite(y.se)) continue;
        ++tally.yearIntervals;
        const double miss = std::abs(y.expected - trueBreeders[static_cast<size_t>(t)]);
        tally.yearCovered += miss <= 1.959964 * y.se;
        tally.countCovered += miss <= 1.959964 * std::sqrt(y.se * y.se + y.spread);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int studies = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::uint64_t firstSeed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    struct Design {
        const char* name;
        SimulationParameters prm;
    };
    std::vector<Design> designs;
    {
        SimulationParameters p;
        p.years = 8;
        p.breeders = p.nonBreeders = 600;
        p.survival = 0.9;
        p.phiCC = 0.1;
        p.phiNN = 0.4;
        p.pC = 0.7;
        p.pN = 0.5;
        p.deltaC = 0.7;
        designs.push_back({"8 years, capture 0.7 / 0.5, calf seen 0.7", p});
        p.pC = 0.5;
        p.pN = 0.4;
        p.deltaC = 0.5;
        designs.push_back({"8 years, capture 0.5 / 0.4, calf seen 0.5", p});
        p.years = 15;
        p.pC = 0.3;
        p.pN = 0.3;
        p.deltaC = 0.6;
        designs.push_back({"15 years, capture 0.3 / 0.3, calf seen 0.6", p});
    }
    std::printf("| design | studies | breeding years called right | non-breeding years called right | "
                "delta interval of the expected number holds the true count | count interval holds it |\n"
                "|---|---|---|---|---|---|\n");
    for (const Design& d : designs) {
        Tally t;
        for (int s = 0; s < studies; ++s) study(d.prm, firstSeed + static_cast<std::uint64_t>(s), t);
        std::printf("| %s | %d (%d not converged) | %.3f | %.3f | %.3f | %.3f |\n", d.name, t.studies, t.failed,
                    t.breeding ? static_cast<double>(t.breedingRight) / static_cast<double>(t.breeding) : 0.0,
                    t.other ? static_cast<double>(t.otherRight) / static_cast<double>(t.other) : 0.0,
                    t.yearIntervals ? static_cast<double>(t.yearCovered) / static_cast<double>(t.yearIntervals) : 0.0,
                    t.yearIntervals ? static_cast<double>(t.countCovered) / static_cast<double>(t.yearIntervals) : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
