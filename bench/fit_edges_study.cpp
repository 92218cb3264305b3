// Simulation study of the Engine at the edges of the parameter space: data where non-breeders
// never breed (PSI-NC truly 0), fitted with the simulation's own structure and with the
// converter's model as converted, as a user would (one default fit), and compared with the best
// of 8 starts. Prints per design:
//   - the share of default fits called converged that end short of the best ln L (by more than
//     0.01), and the share of default fits the Engine doubts (verdict maximum_in_doubt);
//   - the number of converged default fits with a profile bound that could not be found;
//   - the coverage of the true survival (SRV-C) by the 95% Wald and profile intervals of the
//     default fit, and the mean, SD and mean SE of its estimates.
// Usage: fit_edges_study [replicates per design, default 100] [first seed, default 1]
// Not a unit test: it takes minutes; run it in the background.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "fitter/fit.h"
#include "fitter/input.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "simulation_structure.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

using namespace kv;
using namespace kv::fit;

namespace {

struct Design {
    const char* name;
    int years;
    double breeders, nonBreeders;
    DataType type;
    bool converterModel;  // the converter's own model and starting values, as converted
    double captureN = 0.7;  // capture of a non-breeder (breeders: 0.6)
};

bool simulatedInput(const Design& d, std::uint64_t seed, EngineInput& out) {
    SimulationParameters s;
    s.years = d.years;
    s.breeders = d.breeders;
    s.nonBreeders = d.nonBreeders;
    s.phiNN = 1.0;  // non-breeders never breed: PSI-NC is 0
    s.pN = d.captureN;
    Mt19937Source source(seed);
    auto sim = simulate(s, source);
    if (!sim.ok()) return false;
    const std::vector<std::string> lines = splitLines(sim->data);
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    ConversionSettings settings;
    settings.years = d.years;
    settings.dataType = d.type == DataType::Standard ? CaptureDataType::Standard : CaptureDataType::NoKnownNonBreeders;
    auto summary = summarizeLines(records, settings);
    if (!summary.ok()) return false;
    ParseOutcome parsed = parseInput(writeEngineInput(*summary, settings), "modelinp.001");
    if (!parsed.ok()) return false;
    EngineInput in = parsed.input;
    in.novar = false;
    if (d.converterModel) {
        out = std::move(in);
        return true;
    }
    testing::matchSimulation(in);
    out = std::move(in);
    return true;
}

const RealEstimate* survival(const FitResult& f) {
    for (const RealEstimate& e : f.reals)
        if (e.param == SrvC && !e.fixed) return &e;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::uint64_t firstSeed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const double trueSurvival = 0.8;
    const Design designs[] = {
        {"standard, 6 years, 1000 + 1000, the simulation's structure", 6, 1000, 1000, DataType::Standard, false},
        {"standard, 4 years, 200 + 200, the simulation's structure", 4, 200, 200, DataType::Standard, false},
        {"no-known-non-breeders, 6 years, 1000 + 1000, the simulation's structure", 6, 1000, 1000,
         DataType::NoKnownNonBreeders, false},
        {"standard, 6 years, 1000 + 1000, the converter's model", 6, 1000, 1000, DataType::Standard, true},
        {"standard, 4 years, 200 + 200, the converter's model", 4, 200, 200, DataType::Standard, true},
        // The converter's model shares one capture probability between the states: here it holds.
        {"standard, 6 years, 1000 + 1000, the converter's model, capture 0.6 in both states", 6, 1000, 1000,
         DataType::Standard, true, 0.6},
    };
    std::printf("PSI-NC truly 0 (phi-nn 1), survival 0.8, PSI-CC 0, p-C 0.6, p-N 0.7 (unless said), delta-C 0.5;\n"
                "the simulation's structure; %d replicates per design, seeds from %llu\n\n",
                reps, static_cast<unsigned long long>(firstSeed));
    for (const Design& d : designs) {
        int fits = 0, converged = 0, roundingLimited = 0, short_ = 0, doubt = 0, missingBound = 0, waldN = 0, waldIn = 0, profN = 0,
            profIn = 0, quietN = 0, quietIn = 0;
        double worst = 0, sum = 0, sum2 = 0, sumSE = 0;
        int estimates = 0;
        for (int rep = 0; rep < reps; ++rep) {
            EngineInput in;
            if (!simulatedInput(d, firstSeed + static_cast<std::uint64_t>(rep), in)) continue;
            const Model model(in);
            FitOptions one{in.novar, in.maxfn, in.nsig};
            const FitResult f = fitModel(in, model, one);
            FitOptions many = one;
            many.starts = 8;
            many.seed = 17 + static_cast<unsigned long long>(rep);
            many.profile = FitOptions::Profile::Off;
            const FitResult best = fitModel(in, model, many);
            ++fits;
            const double gap = std::max(best.logLik, f.logLik) - f.logLik;
            if (f.verdict == Verdict::Converged) {
                ++converged;
                roundingLimited += f.roundingLimited;
                if (gap > 0.01) {
                    ++short_;
                    worst = std::max(worst, gap);
                }
                const RealEstimate* s = survival(f);
                for (const RealEstimate& e : f.reals)
                    if (e.hasProfile && (std::isnan(e.profileLower) || std::isnan(e.profileUpper))) {
                        ++missingBound;
                        break;
                    }
                if (s && s->estimable && !s->atBoundary) {
                    ++estimates;
                    sum += s->value;
                    sum2 += s->value * s->value;
                    sumSE += s->se;
                    ++waldN;
                    waldIn += s->lower <= trueSurvival && trueSurvival <= s->upper;
                    if (!s->waldUnreliable) {
                        ++quietN;
                        quietIn += s->lower <= trueSurvival && trueSurvival <= s->upper;
                    }
                }
                if (s && s->hasProfile) {
                    ++profN;
                    profIn += s->profileLower <= trueSurvival && trueSurvival <= s->profileUpper;
                }
            }
            if (f.verdict == Verdict::MaximumInDoubt) ++doubt;
        }
        const auto share = [](int a, int b) { return b > 0 ? static_cast<double>(a) / b : std::nan(""); };
        std::printf("%s: %d fits\n", d.name, fits);
        std::printf("  converged %d (gradient limited by rounding %d); of those short of the best of 8 starts by > 0.01: %d (%.3f), worst %.3g\n",
                    converged, roundingLimited, short_, share(short_, converged), worst);
        std::printf("  maximum in doubt: %d (%.3f); converged fits with a profile bound missing: %d\n", doubt,
                    share(doubt, fits), missingBound);
        std::printf("  survival coverage at the default fit: Wald %d/%d (%.3f), profile %d/%d (%.3f)\n", waldIn, waldN,
                    share(waldIn, waldN), profIn, profN, share(profIn, profN));
        std::printf("  Wald intervals not marked unreliable: %d/%d cover (%.3f)\n", quietIn, quietN, share(quietIn, quietN));
        const double mean = estimates > 0 ? sum / estimates : std::nan("");
        const double sd = estimates > 1 ? std::sqrt((sum2 - estimates * mean * mean) / (estimates - 1)) : std::nan("");
        std::printf("  survival (true %.2f): mean estimate %.4f, SD %.4f, mean SE %.4f\n\n", trueSurvival, mean, sd,
                    estimates > 0 ? sumSE / estimates : std::nan(""));
        std::fflush(stdout);
    }
    return 0;
}
