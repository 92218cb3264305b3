// Simulation study of models built from formulas: PSI-NC a logistic function of a year
// covariate (logit PSI-NC = -0.5 + 1.0 x, eight years, 1000 + 1000 females), data simulated with
// those rates year by year, and "PSI-NC ~ x" and "PSI-NC ~ 1" built over the converter's input
// and fitted by the Engine's code. Prints, and writes to the file named by the third argument
// (default docs/formula-recovery-study.md), the coverage of the true slope by the 95% Wald
// interval, the mean estimate, SD and mean SE of the slope, and how often AICc prefers the
// covariate model. A second design halves the slope and the animals.
// Usage: fit_recovery_study [replicates, default 200] [first seed, default 1] [output file]
// Not a unit test: it takes minutes; run it in the background.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/numbers.h"
#include "formula_recovery.h"

using namespace kv;

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::uint64_t firstSeed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const std::string output = argc > 3 ? argv[3] : "docs/formula-recovery-study.md";
    struct Named {
        const char* name;
        test::RecoveryDesign design;
    };
    test::RecoveryDesign weak;
    weak.slope = 0.5;
    weak.breeders = weak.nonBreeders = 500;
    const Named designs[] = {{"slope 1.0, 1000 + 1000 females", test::RecoveryDesign{}},
                             {"slope 0.5, 500 + 500 females", weak}};
    std::string report =
        "# Recovering a covariate effect from simulated data\n\n"
        "Made by `bench/fit_recovery_study.cpp` (" + formatInteger(reps) + " replicates per design, seeds from " +
        formatInteger(static_cast<long long>(firstSeed)) +
        "). PSI-NC is simulated year by year as logit PSI-NC = -0.5 + b x over eight years, x = -1.2, 0.4, 1.5, "
        "-0.3, 0.9, -1.6, 0.2 for the seven intervals; survival 0.8, PSI-CC 0, capture 0.6 in both "
        "states, calf seen 0.5. Each replicate fits `PSI-NC ~ x` and `PSI-NC ~ 1` (covariate not standardised) "
        "over the converter's input, whose other rows follow the simulation.\n\n"
        "| design | fits | both converged | slope covered by the 95% Wald interval | mean slope | SD | mean SE | "
        "AICc prefers the covariate model |\n|---|---|---|---|---|---|---|---|\n";
    for (const Named& n : designs) {
        int fits = 0, converged = 0, covered = 0, preferred = 0;
        double sum = 0, sum2 = 0, sumSE = 0;
        for (int rep = 0; rep < reps; ++rep) {
            const test::RecoveryReplicate r = test::recoveryReplicate(n.design, firstSeed + static_cast<std::uint64_t>(rep));
            if (!r.ok) {
                std::fprintf(stderr, "replicate %d: %s\n", rep, r.problem.c_str());
                continue;
            }
            ++fits;
            converged += r.converged;
            covered += r.slopeCovered;
            preferred += r.aiccCovariate < r.aiccConstant;
            sum += r.slope;
            sum2 += r.slope * r.slope;
            sumSE += r.slopeSE;
        }
        const double mean = fits > 0 ? sum / fits : std::nan("");
        const double sd = fits > 1 ? std::sqrt((sum2 - fits * mean * mean) / (fits - 1)) : std::nan("");
        const auto share = [&](int k) { return formatInteger(k) + " (" + formatInCLocale("%.3f", fits ? double(k) / fits : std::nan("")) + ")"; };
        const std::string line = "| " + std::string(n.name) + " | " + formatInteger(fits) + " | " + share(converged) + " | " +
                                 share(covered) + " | " + formatInCLocale("%.4f", mean) + " | " + formatInCLocale("%.4f", sd) +
                                 " | " + formatInCLocale("%.4f", fits ? sumSE / fits : std::nan("")) + " | " + share(preferred) +
                                 " |\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        report += line;
    }
    if (Status written = writeFileAtomic(output, report); !written) {
        std::fprintf(stderr, "%s\n", written.error().describe().c_str());
        return 1;
    }
    return 0;
}
