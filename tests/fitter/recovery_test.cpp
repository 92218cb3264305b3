// Recovery: data simulated with known rates, converted as the desktop program converts them,
// parsed and fitted with a parameter structure that matches the simulation; the estimates must
// lie within three standard errors of the rates used.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitter/check.h"
#include "fitter/fit.h"
#include "fitter/model.h"
#include "simulated_input.h"

namespace kv::fit {
namespace {

constexpr int kYears = 5;

// Called once to make the data and again for the expected values, so both sides use the same
// rates. With 40000 females in all, the standard errors come out small enough for the 0.02 ceiling
// tested below.
SimulationParameters truth() {
    SimulationParameters s;
    s.years = kYears;
    s.breeders = 20000;
    s.nonBreeders = 20000;
    s.survival = 0.8;
    s.phiCC = 0.0;
    s.phiNN = 0.3;
    s.pC = 0.6;
    s.pN = 0.7;
    s.deltaC = 0.5;
    return s;
}

struct RecoveryCase {
    const char* name;
    DataType type;
    std::uint64_t seed;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, EstimatesLieWithinThreeStandardErrorsOfTheSimulatedRates) {
    const RecoveryCase& c = GetParam();
    EngineInput in = testing::simulatedInput(truth(), c.type, c.seed);
    // simulatedInput records its failures without stopping its caller, so this assertion checks
    // that a usable input of the requested type came back.
    ASSERT_EQ(in.type, c.type);
    // The returned columns index fit.beta, so this has to come before the Model is built from the
    // same input.
    const testing::Columns col = testing::matchSimulation(in);
    const Model model(in);
    ASSERT_TRUE(checkModel(in, model).empty());
    const FitResult fit = fitModel(in, model);
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    EXPECT_EQ(fit.parameterCount, in.designCols);
    EXPECT_EQ(fit.estimableCount, fit.parameterCount);

    const SimulationParameters s = truth();
    // Each rate is paired with the design column whose coefficient estimates it. PSI-NC is the
    // complement of phiNN: 1 - 0.3 = 0.7.
    const struct {
        const char* what;
        int column;
        double rate;
    } checks[] = {{"survival", col.survival, s.survival},     {"PSI-NC", col.psiNC, 1 - s.phiNN},
                  {"capture of breeders", col.captureC, s.pC}, {"capture of non-breeders", col.captureN, s.pN},
                  {"calf detection", col.calf, s.deltaC}};
    for (const auto& k : checks) {
        const size_t j = static_cast<size_t>(k.column);
        ASSERT_TRUE(fit.estimable[j]) << k.what;
        // Coefficients are on the logit scale: a beta of 1.3863 gives 1 / (1 + 0.25) = 0.8.
        const double theta = 1 / (1 + std::exp(-fit.beta[j]));
        // Delta method: the derivative of the inverse logit is theta * (1 - theta). At theta 0.8 a
        // coefficient SE of 0.05 becomes 0.16 * 0.05 = 0.008.
        const double se = theta * (1 - theta) * fit.betaSE[j];
        EXPECT_GT(se, 0) << k.what;
        // The tolerance below grows with the SE, so a very large SE would let a wrong estimate
        // pass. This ceiling keeps the tolerance under 0.06.
        EXPECT_LT(se, 0.02) << k.what;
        EXPECT_NEAR(theta, k.rate, 3 * se) << k.what << ": estimate " << theta << ", SE " << se;
    }
}

// The simulation does not depend on the data type, so Standard1 and NoKnown1 convert the same
// simulated records in two ways.
INSTANTIATE_TEST_SUITE_P(Seeds, Recovery,
                         ::testing::Values(RecoveryCase{"Standard1", DataType::Standard, 1},
                                           RecoveryCase{"Standard2", DataType::Standard, 2},
                                           RecoveryCase{"Standard3", DataType::Standard, 3},
                                           RecoveryCase{"NoKnown1", DataType::NoKnownNonBreeders, 1},
                                           RecoveryCase{"NoKnown2", DataType::NoKnownNonBreeders, 2},
                                           RecoveryCase{"NoKnown3", DataType::NoKnownNonBreeders, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::fit
