// Simulation study of likelihoods with two maxima: standard data where non-breeders never breed
// (PSI-NC truly 0), fitted with the converter's model as converted (one default fit, as a user
// would), with and without the search for other maxima, and compared with the best ln L known
// (the higher of the two and of 16 starts). Prints per design:
//   - the share of default fits that reach the best maximum (within 0.01), with and without;
//   - the share with another maximum within 2 ln L reported, and how far apart they lie;
//   - the coverage of the true survival (SRV-C and SRV-N, 0.8) by the 95% Wald and profile
//     intervals of the default fit (the profile interval: its whole region, pieces and all);
//   - the time of one default fit, with and without, and of the search where it ran.
// Usage: fit_peaks_study [replicates per design, default 50] [first seed, default 1] [design, default all]
// Not a unit test: it takes minutes; run it with nice in the background.
#include <chrono>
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
    double captureN = 0.7;  // capture of a non-breeder (breeders: 0.6); 0.6 makes the model hold
    double phiNN = 1.0;     // a non-breeder stays one: 1 makes PSI-NC 0
};

bool simulatedInput(const Design& d, std::uint64_t seed, EngineInput& out) {
    SimulationParameters s;
    s.years = d.years;
    s.breeders = d.breeders;
    s.nonBreeders = d.nonBreeders;
    s.phiNN = d.phiNN;
    s.pN = d.captureN;
    Mt19937Source source(seed);
    auto sim = simulate(s, source);
    if (!sim.ok()) return false;
    const std::vector<std::string> lines = splitLines(sim->data);
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    ConversionSettings settings;
    settings.years = d.years;
    settings.dataType = CaptureDataType::Standard;
    auto summary = summarizeLines(records, settings);
    if (!summary.ok()) return false;
    ParseOutcome parsed = parseInput(writeEngineInput(*summary, settings), "modelinp.001");
    if (!parsed.ok()) return false;
    out = parsed.input;
    out.novar = false;
    return true;
}

struct Tally {
    int fits = 0, converged = 0, best = 0, searched = 0, reported = 0, split = 0;
    int waldN = 0, waldIn = 0, profN = 0, profIn = 0;
    int quietN = 0, quietIn = 0;  // Wald intervals not marked unreliable: what a user takes at face value
    int signN = 0, signIn = 0;    // Wald intervals of the fits that showed the signs (with the search: marked)
    double seconds = 0, searchSeconds = 0;
    long searchEvaluations = 0;
    double below = 0, dip = 0;  // summed over the fits with another maximum
};

bool inside(const RealEstimate& e, double truth) {
    if (!e.profilePieces.empty()) {
        for (const auto& [lo, hi] : e.profilePieces)
            if (lo <= truth && truth <= hi) return true;
        return false;
    }
    return e.profileLower <= truth && truth <= e.profileUpper;
}

void count(const FitResult& f, double bestLnL, double seconds, Tally& t) {
    const double truth = 0.8;
    ++t.fits;
    t.seconds += seconds;
    if (!f.peakSearchReason.empty()) {
        ++t.searched;
        t.searchEvaluations += f.peakSearchEvaluations;
    }
    if (f.verdict != Verdict::Converged) return;
    ++t.converged;
    t.best += f.logLik >= bestLnL - 0.01;
    if (!f.maxima.empty()) {
        ++t.reported;
        t.below += f.logLik - f.maxima.front().logLik;
        t.dip += f.maxima.front().dip;
    }
    bool anySplit = false;
    for (const RealEstimate& e : f.reals) {
        if ((e.param != SrvC && e.param != SrvN) || e.fixed || e.entry != 0) continue;
        if (e.estimable && !e.atBoundary) {
            ++t.waldN;
            t.waldIn += e.lower <= truth && truth <= e.upper;
            if (!f.peakSearchReason.empty() || !f.maxima.empty()) {
                ++t.signN;
                t.signIn += e.lower <= truth && truth <= e.upper;
            }
            if (!e.waldUnreliable) {
                ++t.quietN;
                t.quietIn += e.lower <= truth && truth <= e.upper;
            }
        }
        if (e.hasProfile && !std::isnan(e.profileLower) && !std::isnan(e.profileUpper)) {
            ++t.profN;
            t.profIn += inside(e, truth);
        }
        anySplit = anySplit || !e.profilePieces.empty();
    }
    t.split += anySplit;
}

void print(const char* what, const Tally& t) {
    const auto share = [](int a, int b) { return b > 0 ? static_cast<double>(a) / b : std::nan(""); };
    std::printf("  %s: %d fits, %d converged; at the best maximum %d (%.3f); search ran in %d (%.1f evaluations each)\n",
                what, t.fits, t.converged, t.best, share(t.best, t.converged), t.searched,
                t.searched > 0 ? static_cast<double>(t.searchEvaluations) / t.searched : 0.0);
    std::printf("    another maximum within 2 ln L reported: %d (%.3f), mean %.4f below, mean dip %.3f; "
                "profile region of a survival not one interval: %d\n",
                t.reported, share(t.reported, t.converged), t.reported > 0 ? t.below / t.reported : std::nan(""),
                t.reported > 0 ? t.dip / t.reported : std::nan(""), t.split);
    std::printf("    survival (SRV-C, SRV-N) coverage: Wald %d/%d (%.3f), profile %d/%d (%.3f); %.3f s per fit\n", t.waldIn,
                t.waldN, share(t.waldIn, t.waldN), t.profIn, t.profN, share(t.profIn, t.profN),
                t.fits > 0 ? t.seconds / t.fits : 0.0);
    std::printf("    Wald intervals not marked unreliable: %d/%d cover (%.3f); of the fits with the signs: %d/%d (%.3f)\n",
                t.quietIn, t.quietN, share(t.quietIn, t.quietN), t.signIn, t.signN, share(t.signIn, t.signN));
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::atoi(argv[1]) : 50;
    const std::uint64_t firstSeed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const int onlyDesign = argc > 3 ? std::atoi(argv[3]) : 0;  // 1, 2, ...: that design alone
    const Design designs[] = {
        {"8 years, 400 + 400", 8, 400, 400},
        {"5 years, 150 + 150", 5, 150, 150},
        {"10 years, 250 + 500", 10, 250, 500},
        // The converter's model shares one capture probability between the states: here it holds.
        {"8 years, 400 + 400, capture 0.6 in both states", 8, 400, 400, 0.6},
        // Regular data: non-breeders breed (PSI-NC about 0.4); few females, so that PI of a year
        // lands at 0 or 1 in some fits and the signs show without a second maximum of this kind.
        {"non-breeders breed (phi-NN 0.6), 4 years, 150 + 150, capture 0.6 in both states", 4, 150, 150, 0.6, 0.6},
    };
    std::printf("PSI-NC truly 0 (phi-nn 1) unless said, survival 0.8, PSI-CC 0, p-C 0.6, p-N 0.7, delta-C 0.5; the converter's model;\n"
                "%d replicates per design, seeds from %llu\n\n",
                reps, static_cast<unsigned long long>(firstSeed));
    using Clock = std::chrono::steady_clock;
    int number = 0;
    for (const Design& d : designs) {
        if (++number != onlyDesign && onlyDesign > 0) continue;
        Tally before, after;
        for (int rep = 0; rep < reps; ++rep) {
            EngineInput in;
            if (!simulatedInput(d, firstSeed + static_cast<std::uint64_t>(rep), in)) continue;
            const Model model(in);
            FitOptions plain{in.novar, in.maxfn, in.nsig};
            plain.peakSearch = false;
            auto t0 = Clock::now();
            const FitResult old = fitModel(in, model, plain);
            auto t1 = Clock::now();
            const FitResult now = fitModel(in, model, FitOptions{in.novar, in.maxfn, in.nsig});
            auto t2 = Clock::now();
            FitOptions many = plain;
            many.starts = 16;
            many.seed = 17 + static_cast<unsigned long long>(rep);
            many.profile = FitOptions::Profile::Off;
            const FitResult best = fitModel(in, model, many);
            const double bestLnL = std::max({best.logLik, old.logLik, now.logLik});
            count(old, bestLnL, std::chrono::duration<double>(t1 - t0).count(), before);
            count(now, bestLnL, std::chrono::duration<double>(t2 - t1).count(), after);
        }
        std::printf("%s\n", d.name);
        print("without the search", before);
        print("with the search   ", after);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
