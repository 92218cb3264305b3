// Simulation study of the derived quantities (calving interval, breeding proportion, detection,
// calf seen and their means): data simulated with known constant rates, fitted, and the 95%
// delta-method intervals checked against the true values. Prints per design and quantity:
// the intervals that cover the truth out of those given, the mean estimate, the SD of the
// estimates and the mean SE.
// Usage: fit_derived_study [replicates per design, default 200] [first seed, default 1]
// Not a unit test: it takes minutes; run it in the background.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "fitter/derived.h"
#include "fitter/fit.h"
#include "fitter/input.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "simulation/simulator.h"
#include "simulation_structure.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

using namespace kv;
using namespace kv::fit;

namespace {

// The simulator's rates: survival 0.8 in both states, a breeder never breeds the next year
// (PSI-CC 0), a non-breeder breeds with 0.7 (PHI-NN 0.3), capture 0.6 (breeder) and 0.7
// (non-breeder) on each occasion, calf seen with 0.5 when its mother is caught.
constexpr double kSurvival = 0.8, kPsiCC = 0.0, kPsiNC = 0.7, kPC = 0.6, kPN = 0.7, kDelta = 0.5;

// True values by the names that derivedName gives, worked out from the constants. With these rates
// a breeder is seen in a year with 1 - 0.4 x 0.4 = 0.84 and a non-breeder with 0.91. The calving
// interval is one year plus, if she does not breed at once, a mean wait of 1 / 0.7, in all 2.4286.
// The breeding proportion is the long-run share of the two-state chain, 0.7 / 1.7 = 0.4118.
std::map<std::string, double> truth() {
    const double seenB = 1 - (1 - kPC) * (1 - kPC), seenN = 1 - (1 - kPN) * (1 - kPN);
    // Chance that the calf is seen on at least one of two occasions, 1 - 0.7 x 0.7 = 0.51. Divided
    // by seenB it becomes conditional on the mother being seen, 0.6071.
    const double calf = 1 - (1 - kPC * kDelta) * (1 - kPC * kDelta);
    std::map<std::string, double> t = {
        {"calving_interval", 1 + (1 - kPsiCC) / kPsiNC},
        {"breeding_proportion", kPsiNC / (1 - kPsiCC + kPsiNC)},
        {"detection_breeder", seenB},
        {"detection_nonbreeder", seenN},
        {"calf_seen", calf / seenB},
        {"survival_breeder", kSurvival},
        {"survival_nonbreeder", kSurvival},
    };
    // The rates are the same every year, so each mean has the same true value as its yearly
    // quantity.
    std::map<std::string, double> all = t;
    for (const auto& [name, v] : t) all["mean_" + name] = v;
    return all;
}

struct Design {
    const char* name;
    int years;
    double breeders, nonBreeders;
    DataType type;
    bool byYear;  // PSI-NC by interval, SRV-N apart from SRV-C, capture of breeders by year
};

// Takes one simulated data set through the text steps: records, summary, engine input, parser. The
// first step that fails returns false and leaves out untouched. The same design and seed give the
// same input.
bool simulatedInput(const Design& d, std::uint64_t seed, EngineInput& out) {
    SimulationParameters s;
    s.years = d.years;
    s.breeders = d.breeders;
    s.nonBreeders = d.nonBreeders;
    s.survival = kSurvival;
    s.phiCC = kPsiCC;
    // The simulator takes the chance of staying a non-breeder, 0.3, which is the complement of
    // PSI-NC.
    s.phiNN = 1 - kPsiNC;
    s.pC = kPC;
    s.pN = kPN;
    s.deltaC = kDelta;
    Mt19937Source source(seed);
    auto sim = simulate(s, source);
    if (!sim.ok()) return false;
    const std::vector<std::string> lines = splitLines(sim->data);
    // The records are views into lines, which must stay alive and unchanged while they are
    // summarized.
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    ConversionSettings settings;
    settings.years = d.years;
    settings.dataType = d.type == DataType::Standard ? CaptureDataType::Standard : CaptureDataType::NoKnownNonBreeders;
    auto summary = summarizeLines(records, settings);
    if (!summary.ok()) return false;
    ParseOutcome parsed = parseInput(writeEngineInput(*summary, settings), "modelinp.001");
    if (!parsed.ok()) return false;
    EngineInput in = parsed.input;
    // Comes before the by-year branch, which numbers its new parameters on from the designCols
    // found here.
    testing::matchSimulation(in);
    if (d.byYear) {
        // With 6 years this adds 10 parameters: one for SRV-N over all 5 intervals, 4 for PSI-NC
        // and 5 for the capture of breeders. The first interval and the first year keep their old
        // index. The data still come from constant rates, so the true values hold for each new
        // parameter.
        int K = in.designCols;
        const size_t intervals = static_cast<size_t>(d.years - 1);
        in.pim[SrvN].assign(intervals, ++K);
        for (size_t t = 1; t < intervals; ++t) in.pim[PsiNC][t] = ++K;
        // Both occasions of a year get the same new index, since K is raised once per year.
        for (size_t t = 1; t < static_cast<size_t>(d.years); ++t) in.pim[P1C][t] = in.pim[P2C][t] = ++K;
        // The added indexes need columns of their own, so the identity matrix is rebuilt at K x K,
        // row by row, and the start values get the same length.
        in.designRows = in.designCols = K;
        in.design.assign(static_cast<size_t>(K) * static_cast<size_t>(K), 0.0);
        for (int i = 0; i < K; ++i) in.design[static_cast<size_t>(i) * static_cast<size_t>(K) + static_cast<size_t>(i)] = 1.0;
        in.initialBeta.assign(static_cast<size_t>(K), 0.0);
    }
    out = std::move(in);
    return true;
}

// Every estimate enters estimates, sum and sum2, and then counts either as given or as withoutSE,
// so those two add up to estimates. The fields covered and sumSE refer to the given intervals
// alone.
struct Tally {
    int given = 0, covered = 0, withoutSE = 0, estimates = 0;
    double sum = 0, sum2 = 0, sumSE = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::uint64_t firstSeed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const std::map<std::string, double> truths = truth();
    // The designs come in pairs that differ only in byYear. As every design runs through the same
    // seeds, both of a pair are fitted to the same simulated data.
    const Design designs[] = {
        {"standard, 6 years, 500 + 500, the simulation's structure", 6, 500, 500, DataType::Standard, false},
        {"standard, 6 years, 500 + 500, PSI-NC by interval, SRV-N apart, P-C by year", 6, 500, 500,
         DataType::Standard, true},
        {"no-known-non-breeders, 6 years, 1000 + 1000, the simulation's structure", 6, 1000, 1000,
         DataType::NoKnownNonBreeders, false},
        {"no-known-non-breeders, 6 years, 1000 + 1000, PSI-NC by interval, SRV-N apart, P-C by year", 6, 1000, 1000,
         DataType::NoKnownNonBreeders, true},
    };
    std::printf("survival %.2f, PSI-CC %.2f, PSI-NC %.2f, p-C %.2f, p-N %.2f, delta-C %.2f; %d replicates per design, "
                "seeds from %llu; profile intervals off\n\n",
                kSurvival, kPsiCC, kPsiNC, kPC, kPN, kDelta, reps, static_cast<unsigned long long>(firstSeed));
    for (const Design& d : designs) {
        std::map<std::string, Tally> tallies;
        // Keeps the names in the order they first appear, which the map would lose by sorting
        // them.
        std::vector<std::string> order;
        int fits = 0, converged = 0;
        for (int rep = 0; rep < reps; ++rep) {
            EngineInput in;
            // A replicate without an input is left out of both the fits and the converged count.
            if (!simulatedInput(d, firstSeed + static_cast<std::uint64_t>(rep), in)) continue;
            const Model model(in);
            FitOptions options{in.novar, in.maxfn, in.nsig};
            options.profile = FitOptions::Profile::Off;
            const FitResult f = fitModel(in, model, options);
            ++fits;
            if (f.verdict != Verdict::Converged) continue;
            ++converged;
            // The real parameters behind them, for comparison: their own Wald intervals.
            for (const RealEstimate& r : f.reals) {
                if (r.fixed || (r.param != PsiNC && r.param != SrvC && r.param != P1C)) continue;
                const std::string name = std::string("(real) ") + paramName(r.param, in.type);
                const double truthValue = r.param == PsiNC ? kPsiNC : r.param == SrvC ? kSurvival : kPC;
                // The test has to come before tallies[name], which creates the entry.
                if (!tallies.count(name)) order.push_back(name);
                Tally& t = tallies[name];
                ++t.estimates;
                t.sum += r.value;
                t.sum2 += r.value * r.value;
                // Such an estimate still counts towards the mean and the SD, but not towards
                // coverage or the mean SE.
                if (r.atBoundary || !r.estimable) {
                    ++t.withoutSE;
                    continue;
                }
                ++t.given;
                t.sumSE += r.se;
                t.covered += r.lower <= truthValue && truthValue <= r.upper;
            }
            for (const DerivedEstimate& e : derivedQuantities(model, f)) {
                const std::string name = derivedName(e);
                if (!tallies.count(name)) order.push_back(name);
                Tally& t = tallies[name];
                // A derived name absent from truth() makes at() throw, so a new quantity needs its
                // true value there first.
                const double truthValue = truths.at(name);
                ++t.estimates;
                t.sum += e.value;
                t.sum2 += e.value * e.value;
                if (!e.hasSE || !std::isfinite(e.lower) || !std::isfinite(e.upper)) {
                    ++t.withoutSE;
                    continue;
                }
                ++t.given;
                t.sumSE += e.se;
                t.covered += e.lower <= truthValue && truthValue <= e.upper;
            }
        }
        std::printf("%s: %d fits, %d converged\n", d.name, fits, converged);
        std::printf("  %-28s %6s %9s %9s %9s %9s %9s %6s\n", "quantity (entries pooled)", "truth", "coverage", "given",
                    "mean", "SD", "mean SE", "no SE");
        for (const std::string& name : order) {
            const Tally& t = tallies[name];
            // The opening parenthesis marks the real parameters, which truth() does not hold;
            // their value is found from the name, with capture as the remaining case.
            const double truthValue = name[0] == '(' ? (name == "(real) PSI-NC" ? kPsiNC : name == "(real) SRV-C" ? kSurvival : kPC)
                                                     : truths.at(name);
            const double mean = t.estimates > 0 ? t.sum / t.estimates : std::nan("");
            // Sample SD from the running sums: estimates 0.6 and 0.8 give (1.00 - 2 x 0.49) / 1 =
            // 0.02 and an SD of 0.1414. The floor at 0 keeps rounding from putting a negative
            // number under the root when the estimates are nearly equal.
            const double sd = t.estimates > 1 ? std::sqrt(std::max(0.0, (t.sum2 - t.estimates * mean * mean) / (t.estimates - 1)))
                                              : std::nan("");
            // Coverage is taken over the given intervals, so 190 covered of 200 prints 0.950, and
            // nan appears when there are none. A mean SE close to the SD shows that the standard
            // errors match the real scatter.
            std::printf("  %-28s %6.4f %9.3f %9d %9.4f %9.4f %9.4f %6d\n", name.c_str(), truthValue,
                        t.given > 0 ? static_cast<double>(t.covered) / t.given : std::nan(""), t.given, mean, sd,
                        t.given > 0 ? t.sumSE / t.given : std::nan(""), t.withoutSE);
        }
        std::printf("\n");
        // Each finished design is written out at once, even when the output of a long run goes to
        // a file.
        std::fflush(stdout);
    }
    return 0;
}
