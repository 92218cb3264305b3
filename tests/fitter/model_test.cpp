// The model: cell probabilities and ln L against hand computations, exact derivatives against
// finite differences, structural zeros and the input errors only the model can find.
#include "fitter/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fitter/check.h"
#include "model_fixtures.h"

namespace kv::fit {
namespace {

using testing::line;
using testing::logit;
using testing::makeInput;
using testing::numberEveryEntry;
using ::testing::HasSubstr;

// Real values for Y = 2 when every entry has its own index, in PIM order (17 or 18 values).
const std::vector<double> kStandardTheta = {0.2, 0.8, 0.6, 0.7, 0.4,  0.5,  0.6, 0.55, 0.65,
                                            0.7, 0.75, 0.72, 0.8, 0.3, 0.35, 0.4, 0.45};
// One value more than kStandardTheta because ALPHA has an entry for each year where PI has one for
// each interval: 4 + 2 + 6 * 2 = 18 against 4 + 1 + 6 * 2 = 17 for Y = 2. Every position after the
// fifth is therefore shifted by one between the two tables.
const std::vector<double> kNoKnownTheta = {0.2,  0.8, 0.6, 0.7,  0.45, 0.35, 0.5, 0.6, 0.55,
                                           0.65, 0.7, 0.75, 0.72, 0.8, 0.3,  0.35, 0.4, 0.45};

// Turns real values into the beta that reproduces them, which works only with the identity design
// and one index per entry, where beta k is the logit of entry k. Each value must lie strictly
// between 0 and 1, since the logit is infinite at either end.
std::vector<double> betaOf(const std::vector<double>& theta) {
    std::vector<double> beta;
    for (double t : theta) beta.push_back(logit(t));
    return beta;
}

// The capture terms of one year, written out from the formulas of the model description.
struct Year {
    // For each of the two occasions a breeder is seen with her calf (a), seen with the calf missed
    // (b) or not seen (z), and a + b + z = 1. With p1 = 0.5 and d1 = 0.3 that is 0.15 + 0.35 +
    // 0.5. The q values are the capture probabilities of a non-breeder, who has no calf to miss.
    double a1, a2, b1, b2, z1, z2, q1, q2;
    // The three breeder outcomes of a year add up to 1: calf seen at least once, seen but never
    // with a calf, not seen at all. In year 1 of kStandardTheta a1 = 0.15, a2 = 0.22, z1 = 0.5 and
    // z2 = 0.45 give 0.337 + 0.438 + 0.225.
    double cB() const { return 1 - (1 - a1) * (1 - a2); }
    double nB() const { return (1 - a1) * (1 - a2) - z1 * z2; }
    double zeroB() const { return z1 * z2; }
    double nN() const { return 1 - (1 - q1) * (1 - q2); }
    double zeroN() const { return (1 - q1) * (1 - q2); }
};
// The braces fill the fields of Year by position, so this order must follow the declaration order
// a1, a2, b1, b2, z1, z2, q1, q2.
Year yearOf(double p1, double p2, double q1, double q2, double d1, double d2) {
    return {p1 * d1, p2 * d2, p1 * (1 - d1), p2 * (1 - d2), 1 - p1, 1 - p2, q1, q2};
}

// An empty cell adds exactly 0 even where its probability is 0; without the test 0 * log(0) would
// make the whole sum NaN.
double term(double n, double p) { return n > 0 ? n * std::log(p) : 0.0; }

// Rebuilds ln L from the formulas without calling the model for any intermediate value, so an
// error in the model's recursion cannot cancel out. The sum holds only count times log
// probability, with no multinomial constant.
TEST(ModelLogLikelihood, MatchesHandComputationStandardData) {
    EngineInput in = makeInput(2, DataType::Standard, 17);
    ASSERT_EQ(numberEveryEntry(in), 17);
    // The computation below finds lines by position: 0 to 2 are releases in states 1 to 3, then
    // each year has its breeder line at 3 + 2j and its non-breeder line at 4 + 2j. The last cell
    // comes from the total, so 10 released with {3, 2} written leaves 5 never seen again.
    in.cohorts = {line(LineKind::Recapture, 1, 1, 10, {3, 2}), line(LineKind::Recapture, 1, 2, 8, {1, 3}),
                  line(LineKind::Recapture, 1, 3, 6, {2, 1}),
                  line(LineKind::WithinBreeder, 1, 0, 10, {2, 3, 1, 2}),
                  line(LineKind::WithinNonBreeder, 1, 0, 5, {2, 1}),
                  line(LineKind::WithinBreeder, 2, 0, 7, {1, 1, 2, 1}),
                  line(LineKind::WithinNonBreeder, 2, 0, 4, {1, 2})};
    const Model model(in);
    const auto& th = kStandardTheta;

    // Positions follow the PIM numbering, row by row and year by year within a row. With two years
    // a capture row takes two neighbouring slots, so year 1 reads 5, 7, 9, ... and year 2 reads 6,
    // 8, 10, ...
    const double psiCC = th[0], sB = th[1], psiNC = th[2], sN = th[3], pi = th[4];
    const Year y1 = yearOf(th[5], th[7], th[9], th[11], th[13], th[15]);
    const Year y2 = yearOf(th[6], th[8], th[10], th[12], th[14], th[16]);
    double expected = 0;
    // Probabilities of being a breeder or a non-breeder at release: state 1 is surely a breeder,
    // state 2 surely a non-breeder, and state 3 is a mixture with breeder share pi.
    const double starts[3][2] = {{1, 0}, {0, 1}, {pi, 1 - pi}};
    for (int r = 0; r < 3; ++r) {
        const double vB = starts[r][0], vN = starts[r][1];
        // wB and wN are the probabilities of being alive in year 2 as a breeder or a non-breeder.
        // For state 1 they are 0.8 * 0.2 = 0.16 and 0.8 * 0.8 = 0.64; the remaining 0.2 is death.
        const double wB = vB * sB * psiCC + vN * sN * psiNC;
        const double wN = vB * sB * (1 - psiCC) + vN * sN * (1 - psiNC);
        const double c = wB * y2.cB();
        const double n = wB * y2.nB() + wN * y2.nN();
        // Death in the interval plus survival without being seen in year 2. It is summed directly
        // rather than taken as 1 - c - n, which makes it an independent term of the check.
        const double never = vB * (1 - sB) + vN * (1 - sN) + wB * y2.zeroB() + wN * y2.zeroN();
        const auto& cells = in.cohorts[static_cast<size_t>(r)].cells;
        expected += term(cells[0], c) + term(cells[1], n) + term(cells[2], never);
    }
    const Year* years[2] = {&y1, &y2};
    for (int j = 0; j < 2; ++j) {
        const Year& y = *years[j];
        // The cells in which the calf was seen at least once. They sum to a1 + (1 - a1) * a2 = cB,
        // so dividing by cB conditions on being a known breeder and makes the line sum to 1.
        const double breeder[5] = {y.a1 * y.a2, y.a1 * y.b2, y.b1 * y.a2, y.a1 * y.z2, y.z1 * y.a2};
        const auto& cb = in.cohorts[static_cast<size_t>(3 + 2 * j)].cells;
        for (int k = 0; k < 5; ++k) expected += term(cb[static_cast<size_t>(k)], breeder[k] / y.cB());
        // Seen on both occasions, only the first, only the second. The unseen case is left out, so
        // nN is the sum of the three and the right divisor.
        const double nonBreeder[3] = {y.q1 * y.q2, y.q1 * (1 - y.q2), (1 - y.q1) * y.q2};
        const auto& cn = in.cohorts[static_cast<size_t>(4 + 2 * j)].cells;
        for (int k = 0; k < 3; ++k) expected += term(cn[static_cast<size_t>(k)], nonBreeder[k] / y.nN());
    }
    // The tolerance is relative, and abs is needed because ln L is negative.
    EXPECT_NEAR(model.logLikelihood(betaOf(th)), expected, 1e-12 * std::abs(expected));
}

TEST(ModelLogLikelihood, MatchesHandComputationNoKnownNonBreedersData) {
    EngineInput in = makeInput(2, DataType::NoKnownNonBreeders, 18);
    ASSERT_EQ(numberEveryEntry(in), 18);
    in.cohorts = {line(LineKind::Recapture, 1, 1, 10, {3, 2}), line(LineKind::Recapture, 1, 2, 0, {0, 0}),
                  line(LineKind::Recapture, 1, 3, 6, {2, 1}),
                  line(LineKind::WithinAll, 1, 0, 12, {2, 1, 1, 2, 1, 2, 1}),
                  line(LineKind::WithinAll, 2, 0, 9, {1, 1, 1, 1, 1, 1, 1})};
    const Model model(in);
    const auto& th = kNoKnownTheta;

    const double psiCC = th[0], sB = th[1], psiNC = th[2], sN = th[3];
    const double alpha[2] = {th[4], th[5]};
    const Year y1 = yearOf(th[6], th[8], th[10], th[12], th[14], th[16]);
    const Year y2 = yearOf(th[7], th[9], th[11], th[13], th[15], th[17]);
    // Seen without a calf in year 1: a breeder with the calf missed, or a non-breeder.
    const double seenB1 = 1 - y1.z1 * y1.z2;
    // Weights the two states by Bayes' rule. alpha is the breeder share among the females seen in
    // year 1, and only the part nB / seenB1 of those breeders shows no calf, while every
    // non-breeder does. With alpha = 0.45 this gives wb = 0.45 * 0.438 / 0.775 = 0.254 against wn
    // = 0.55, so about 0.316 of these releases are breeders.
    const double wb = alpha[0] * y1.nB() / seenB1, wn = 1 - alpha[0];
    double expected = 0;
    const double starts[2][2] = {{1, 0}, {wb / (wb + wn), wn / (wb + wn)}};
    const size_t lines[2] = {0, 2};
    for (int r = 0; r < 2; ++r) {
        const double vB = starts[r][0], vN = starts[r][1];
        const double wB = vB * sB * psiCC + vN * sN * psiNC;
        const double wN = vB * sB * (1 - psiCC) + vN * sN * (1 - psiNC);
        const double c = wB * y2.cB();
        const double n = wB * y2.nB() + wN * y2.nN();
        const double never = vB * (1 - sB) + vN * (1 - sN) + wB * y2.zeroB() + wN * y2.zeroN();
        const auto& cells = in.cohorts[lines[r]].cells;
        expected += term(cells[0], c) + term(cells[1], n) + term(cells[2], never);
    }
    const Year* years[2] = {&y1, &y2};
    for (int j = 0; j < 2; ++j) {
        const Year& y = *years[j];
        const double seenB = 1 - y.z1 * y.z2;
        // The first five cells include a sighting with the calf; the last three are sightings
        // without one. Together they cover everything except being missed twice, so they sum to
        // seenB.
        const double breeder[8] = {y.a1 * y.a2, y.a1 * y.b2, y.b1 * y.a2, y.a1 * y.z2,
                                   y.z1 * y.a2, y.b1 * y.b2, y.b1 * y.z2, y.z1 * y.b2};
        // A non-breeder cannot be seen with a calf, hence the five zeros. The last three cells can
        // come from either state, which is why this data type needs a mixture.
        const double nonBreeder[8] = {0, 0, 0, 0, 0, y.q1 * y.q2, y.q1 * (1 - y.q2), (1 - y.q1) * y.q2};
        const auto& cells = in.cohorts[static_cast<size_t>(3 + j)].cells;
        // Each state's probabilities are divided by its own chance of being seen before mixing,
        // because alpha is a share of the females seen and not of all females alive.
        for (int k = 0; k < 8; ++k)
            expected += term(cells[static_cast<size_t>(k)],
                             alpha[j] * breeder[k] / seenB + (1 - alpha[j]) * nonBreeder[k] / y.nN());
    }
    EXPECT_NEAR(model.logLikelihood(betaOf(th)), expected, 1e-12 * std::abs(expected));
}

// Inputs with random counts, for properties that hold at any parameter value.
EngineInput randomInput(int years, DataType type, unsigned seed) {
    // The number of columns is known only once the entries are numbered, so a first input with no
    // columns is numbered for its count. The second gets a design of that size and takes over the
    // numbered PIMs.
    EngineInput numbered = makeInput(years, type, 0);
    EngineInput in = makeInput(years, type, numberEveryEntry(numbered));
    in.pim = numbered.pim;
    // A fixed seed makes runs repeatable, but the standard does not fix the algorithm of the
    // distributions, so counts may differ between standard libraries. Tests must not rely on
    // particular counts from here.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> count(0, 6);
    auto cells = [&](int n) {
        std::vector<double> c;
        for (int i = 0; i < n; ++i) c.push_back(count(gen));
        return c;
    };
    // Works the other way round from line(): all cells are drawn, the last one included, and the
    // total is their sum, so the implied cell can never be negative.
    auto add = [&](LineKind kind, int year, int state, int n) {
        CohortLine c;
        c.kind = kind;
        c.year = year;
        c.state = state;
        c.cells = cells(n);
        for (double v : c.cells) c.total += v;
        in.cohorts.push_back(c);
    };
    // A release in year i has two cells, with and without a calf, for each later year and one for
    // never seen again. With 5 years that is 9 cells for year 1 and 3 for year 4; the last year
    // has no release line.
    for (int i = 1; i < years; ++i)
        for (int r = 1; r <= 3; ++r) add(LineKind::Recapture, i, r, 2 * (years - i) + 1);
    for (int j = 1; j <= years; ++j) {
        if (type == DataType::Standard) {
            add(LineKind::WithinBreeder, j, 0, 5);
            add(LineKind::WithinNonBreeder, j, 0, 3);
        } else {
            add(LineKind::WithinAll, j, 0, 8);
        }
    }
    return in;
}

// With the identity design the bounds keep every real value between about 0.18 and 0.82, well away
// from 0 and 1 where logarithms and differences lose accuracy.
std::vector<double> randomBeta(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    std::vector<double> beta;
    for (int i = 0; i < n; ++i) beta.push_back(u(gen));
    return beta;
}

TEST(ModelCellProbabilities, EveryLineSumsToOne) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        const EngineInput in = randomInput(5, type, 3);
        const Model model(in);
        const auto prob = model.cellProbabilities(randomBeta(model.columnCount(), 5));
        ASSERT_EQ(prob.size(), in.cohorts.size());
        for (size_t i = 0; i < prob.size(); ++i) {
            ASSERT_EQ(prob[i].size(), in.cohorts[i].cells.size());
            double sum = 0;
            for (double p : prob[i]) {
                // Every entry has a nonzero index here, so no cell is structurally impossible and
                // each probability must be strictly positive.
                EXPECT_GT(p, 0);
                sum += p;
            }
            EXPECT_NEAR(sum, 1.0, 1e-13) << "line " << i;
        }
    }
}

// ln L follows a release only as far as its last counted cell; it must still be the full sum.
TEST(ModelLogLikelihood, IsTheSumOfCountTimesLogProbability) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        EngineInput in = randomInput(6, type, 29);
        // Clears the cells from the middle up to the one before last and keeps the last, never
        // seen again. A line of 11 cells loses cells 5 to 9 counted from 0; a line of 3 loses only
        // cell 1.
        for (CohortLine& c : in.cohorts)  // empty tails, as real data have them
            for (size_t k = c.cells.size() / 2; k + 1 < c.cells.size(); ++k) c.cells[k] = 0;
        // The cells have changed, so the total must be summed again to stay equal to them.
        for (CohortLine& c : in.cohorts) {
            c.total = 0;
            for (double n : c.cells) c.total += n;
        }
        const Model model(in);
        const std::vector<double> beta = randomBeta(model.columnCount(), 31);
        const auto prob = model.cellProbabilities(beta);
        double expected = 0;
        for (size_t i = 0; i < in.cohorts.size(); ++i)
            for (size_t k = 0; k < prob[i].size(); ++k) expected += term(in.cohorts[i].cells[k], prob[i][k]);
        EXPECT_NEAR(model.logLikelihood(beta), expected, 1e-12 * std::abs(expected));
        // The value returned with the derivatives is checked against the same sum, so the two ways
        // of evaluating ln L cannot drift apart.
        EXPECT_NEAR(model.derivatives(beta, false).value, expected, 1e-12 * std::abs(expected));
    }
}

// With survival and capture close to 1, "never seen again" is tiny; as 1 minus the other
// cells it would keep hardly a digit.
TEST(ModelCellProbabilities, NeverSeenAgainKeepsItsPrecisionWhenTiny) {
    EngineInput in = makeInput(2, DataType::Standard, 17);
    numberEveryEntry(in);
    in.cohorts = {line(LineKind::Recapture, 1, 1, 10, {3, 2})};
    std::vector<double> beta(17, 20.0);  // every real 1 - 2e-9
    beta[1] = 30.0;                      // SRV-C: 1 - 9.4e-14
    beta[0] = -3.0;                      // PSI-CC
    const Model model(in);
    const double sB = 1 / (1 + std::exp(-30.0));
    const double psiCC = 1 / (1 + std::exp(3.0));
    // The complement is computed from the exponential itself, since 1 - sB would lose most digits
    // to cancellation. Death is about 9.4e-14 and miss * miss only about 4e-18, so death makes up
    // nearly all of the expected value.
    const double death = std::exp(-30.0) / (1 + std::exp(-30.0));  // 1 - sB without cancelling
    const double miss = std::exp(-20.0) / (1 + std::exp(-20.0));
    const double expected = death + sB * psiCC * miss * miss + sB * (1 - psiCC) * miss * miss;
    // Guards the set-up: if the values above were changed so that the cell is no longer tiny, the
    // comparison below would pass without testing precision.
    ASSERT_LT(expected, 1e-13);
    const double never = model.cellProbabilities(beta)[0][2];
    // Rounding near 1 is about 1e-16, which against 9.4e-14 is a relative error near 1e-3. A
    // relative tolerance of 1e-10 is therefore met only if the small terms are summed directly.
    EXPECT_NEAR(never, expected, 1e-10 * expected);
}

struct DerivativeCase {
    const char* name;
    DataType type;
    bool generalDesign;  // a dense design with fewer columns than rows, else one index per entry
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const DerivativeCase& c, std::ostream* os) { *os << c.name; }

class ModelDerivatives : public ::testing::TestWithParam<DerivativeCase> {};

TEST_P(ModelDerivatives, GradientAndHessianMatchFiniteDifferences) {
    const DerivativeCase& c = GetParam();
    EngineInput in = randomInput(4, c.type, 11);
    // Replaces the identity by a dense random design. The rows stay, one per PIM index, while only
    // 7 columns remain, so each beta moves many real values and the chain rule through the design
    // is exercised. The starting beta has to be resized to the new column count.
    if (c.generalDesign) {
        const int rows = in.designRows, cols = 7;
        std::mt19937 gen(17);
        std::uniform_real_distribution<double> u(-0.8, 0.8);
        in.designCols = cols;
        in.identity = false;
        in.design.assign(static_cast<size_t>(rows) * cols, 0.0);
        for (double& x : in.design) x = u(gen);
        in.initialBeta.assign(static_cast<size_t>(cols), 0.0);
    }
    const Model model(in);
    const int K = static_cast<int>(model.usedColumns().size());
    // The helper loops over the used columns but shifts beta by the same number, which is right
    // only when every column is used.
    ASSERT_EQ(K, model.columnCount());
    testing::expectDerivativesMatchDifferences(model, randomBeta(K, 23));
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelDerivatives,
                         ::testing::Values(DerivativeCase{"StandardEveryEntry", DataType::Standard, false},
                                           DerivativeCase{"StandardDesign", DataType::Standard, true},
                                           DerivativeCase{"NoKnownEveryEntry", DataType::NoKnownNonBreeders, false},
                                           DerivativeCase{"NoKnownDesign", DataType::NoKnownNonBreeders, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The converter's model: PSI-CC fixed at 0, one index each for SRV-C, PSI-NC, SRV-N, one per
// year for PI or ALPHA, one for the four capture rows, one each for DLT1-C and DLT2-C.
EngineInput converterModel(int years, DataType type) {
    // PI belongs to an interval and ALPHA to a year. For Y = 3 that is 2 or 3 columns, so K is 8
    // for standard data and 9 otherwise; the other six are SRV-C, PSI-NC, SRV-N, capture and the
    // two DLT rows. PSI-CC has index 0 and takes no column.
    const int piCount = type == DataType::Standard ? years - 1 : years;
    const int K = piCount + 6;
    EngineInput in = makeInput(years, type, K);
    in.pim[PsiCC].assign(static_cast<size_t>(years - 1), 0);
    in.pim[SrvC].assign(static_cast<size_t>(years - 1), 1);
    in.pim[PsiNC].assign(static_cast<size_t>(years - 1), 2);
    in.pim[SrvN].assign(static_cast<size_t>(years - 1), 3);
    for (int t = 0; t < piCount; ++t) in.pim[PiOrAlpha].push_back(4 + t);
    // Shared by breeders and non-breeders. The index follows the last PI or ALPHA, so it moves
    // with the number of years and the data type, and the tests that address it by number must
    // move with it.
    for (int p : {P1C, P2C, P1N, P2N}) in.pim[p].assign(static_cast<size_t>(years), 4 + piCount);
    in.pim[Dlt1C].assign(static_cast<size_t>(years), 5 + piCount);
    in.pim[Dlt2C].assign(static_cast<size_t>(years), 6 + piCount);
    return in;
}

TEST(ModelStructuralZeros, BreederWithCalfNextYearIsImpossibleWhilePsiCCIsFixedAtZero) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        EngineInput in = converterModel(4, type);
        in.cohorts = randomInput(4, type, 1).cohorts;
        const Model model(in);
        EXPECT_EQ(static_cast<int>(model.usedColumns().size()), model.columnCount());
        const auto zeros = model.structuralZeros();
        for (size_t i = 0; i < in.cohorts.size(); ++i) {
            const CohortLine& c = in.cohorts[i];
            for (size_t k = 0; k < zeros[i].size(); ++k) {
                // Only a known breeder seen with a calf in the very next year needs the transition
                // fixed at 0. States 2 and 3 can start as non-breeders, and a sighting after a
                // longer gap can pass through a non-breeding year.
                const bool expected = c.kind == LineKind::Recapture && c.state == 1 && k == 0;
                EXPECT_EQ(zeros[i][k], expected) << "line " << i << " cell " << k;
            }
        }
    }
}

TEST(ModelLogLikelihood, IsMinusInfinityWhereACountedCellIsImpossible) {
    EngineInput in = converterModel(3, DataType::Standard);
    in.cohorts = {line(LineKind::Recapture, 1, 1, 10, {0, 2, 1, 1}),
                  line(LineKind::WithinNonBreeder, 2, 0, 4, {1, 2})};
    const Model model(in);
    const std::vector<double> beta(static_cast<size_t>(model.columnCount()), 0.3);
    // The first cell is impossible but holds no females, so it must not spoil ln L.
    EXPECT_TRUE(std::isfinite(model.logLikelihood(beta)));

    in.cohorts[0] = line(LineKind::Recapture, 1, 1, 10, {1, 2, 1, 1});  // calf seen in years 1 and 2
    // A new Model is built after each change to the cohorts, so the results do not depend on how
    // the earlier one holds its input.
    EXPECT_EQ(Model(in).logLikelihood(beta), -INFINITY);
    EXPECT_EQ(Model(in).derivatives(beta, true).value, -INFINITY);

    // Underflow: capture of breeders so small that a counted cell's probability is 0.
    in.cohorts[0] = line(LineKind::Recapture, 1, 1, 10, {0, 2, 1, 1});
    std::vector<double> far = beta;
    // Column 6 is at position 5. exp(-800) lies below the smallest double, near exp(-744), so the
    // real value is exactly 0 and not merely small.
    far[5] = -800;  // the capture index of Y = 3
    EXPECT_EQ(Model(in).logLikelihood(far), -INFINITY);
}

// The derivatives are recorded once and replayed at later points: every point, in any order,
// must give what a model recording it afresh gives, to the last bit, also after a point where a
// probability tested on the way is 0 (ln L -inf, or a real at exactly 0 that takes another
// branch) and when the Hessian is asked for after the gradient at the same point.
TEST(ModelDerivatives, ReplayedPointsEqualAFreshRecording) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        EngineInput in = converterModel(3, type);
        in.cohorts = randomInput(3, type, 41).cohorts;
        const Model model(in);
        const int K = model.columnCount();
        // PIM indices count from 1 and beta from 0: the capture index is 4 + 2 = 6 for standard
        // data and 4 + 3 = 7 otherwise, hence positions 5 and 6. The first PI or ALPHA has index
        // 4, hence position 3.
        const int capture = type == DataType::Standard ? 5 : 6;  // columns of the converter's model
        const int firstPi = 3;
        const std::vector<double> a = randomBeta(K, 43), b = randomBeta(K, 47);
        std::vector<double> noCapture = b, piZero = a;
        noCapture[static_cast<size_t>(capture)] = -800;  // capture probability 0: ln L -inf
        piZero[static_cast<size_t>(firstPi)] = -800;     // PI or ALPHA of year 1 exactly 0
        // The order matters: b comes back right after the point with ln L of -inf, and piZero, a,
        // piZero switches into the other branch, out of it and in again.
        const std::vector<std::vector<double>> points = {a, b, noCapture, b, piZero, a, piZero};
        for (size_t k = 0; k < points.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << "type " << static_cast<int>(type) << " point " << k);
            const LogLikDerivatives fresh = Model(in).derivatives(points[k], true);
            // Must come before the call with the Hessian, so that the second call is the one that
            // extends a gradient already computed at this point.
            const LogLikDerivatives gradientOnly = model.derivatives(points[k], false);
            const LogLikDerivatives replayed = model.derivatives(points[k], true);
            EXPECT_EQ(gradientOnly.value, fresh.value);
            // Vectors are compared element by element with ==, and NaN is unequal to itself, so
            // this also demands a gradient without NaN where ln L is -inf.
            EXPECT_EQ(gradientOnly.gradient, fresh.gradient);
            EXPECT_EQ(replayed.value, fresh.value);
            EXPECT_EQ(replayed.gradient, fresh.gradient);
            EXPECT_EQ(replayed.rowGradient, fresh.rowGradient);
            EXPECT_EQ(replayed.hessian, fresh.hessian);
        }
        // Confirms that the point really reaches -inf; otherwise the loop would have passed
        // without covering that case.
        EXPECT_EQ(model.derivatives(noCapture, false).value, -INFINITY);
    }
}

// One edit of a valid base input and the errors it must cause. edit is a plain function pointer,
// so the lambdas in the table cannot capture anything.
struct CheckCase {
    const char* name;
    void (*edit)(EngineInput&);
    std::vector<long> lines;                 // source lines of the errors, in order
    std::vector<std::string> substrings;     // each in the first error
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class ModelCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ModelCheck, ReportsImpossibleCellsAndUndefinedLines) {
    const CheckCase& c = GetParam();
    EngineInput in = converterModel(3, DataType::Standard);
    // Valid as it stands: the impossible first cell of the state 1 releases is empty, and the
    // non-breeder line that cases below turn undefined has no females. The last argument is the
    // source line by which errors are matched, so an edit that replaces a line must repeat it.
    in.cohorts = {line(LineKind::Recapture, 1, 1, 10, {0, 2, 1, 1}, 3),
                  line(LineKind::Recapture, 1, 2, 5, {1, 1, 0, 1}, 4),
                  line(LineKind::Recapture, 1, 3, 5, {1, 1, 0, 1}, 5),
                  line(LineKind::Recapture, 2, 1, 4, {0, 1}, 7),
                  line(LineKind::WithinBreeder, 2, 0, 7, {1, 1, 2, 1}, 12),
                  line(LineKind::WithinNonBreeder, 2, 0, 0, {0, 0}, 13)};
    c.edit(in);
    const Model model(in);
    const auto errors = checkModel(in, model);
    // Has to stop the test on a mismatch, because the loop indexes both vectors with the same i.
    ASSERT_EQ(errors.size(), c.lines.size());
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].line, c.lines[i]);
        EXPECT_EQ(errors[i].file, "modelinp.001");
    }
    // front() needs at least one error, so a case that expects none must leave its substrings
    // empty.
    for (const std::string& s : c.substrings) EXPECT_THAT(errors.front().message, HasSubstr(s));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelCheck,
    ::testing::Values(
        CheckCase{"Valid", [](EngineInput&) {}, {}, {}},
        CheckCase{"CalfInSuccessiveYears",
                  [](EngineInput& in) { in.cohorts[3] = line(LineKind::Recapture, 2, 1, 4, {2, 1}, 7); },
                  {7},
                  {"released in year 2 seen with a calf", "cell 1 (next seen in year 3 with a calf)",
                   "a breeder seen with a calf in two successive years while PSI-CC is fixed at 0 (PSI-CC of interval 2 has index 0)"}},
        CheckCase{"NoCaptureOfBreedersInAYear",
                  [](EngineInput& in) {
                      in.pim[P1C][1] = 0;
                      in.pim[P2C][1] = 0;
                  },
                  {4, 5, 12},
                  {"cell 1 (next seen in year 2 with a calf)", "it would need P1-C of year 2 or P2-C of year 2, which are fixed at 0"}},
        CheckCase{"ZeroDenominatorOfAWithinYearLine",
                  [](EngineInput& in) {
                      in.pim[P1N][1] = 0;
                      in.pim[P2N][1] = 0;
                      // The base line has no females and would raise no error, so it is given
                      // three.
                      in.cohorts[5] = line(LineKind::WithinNonBreeder, 2, 0, 3, {1, 1}, 13);
                  },
                  {3, 13},
                  {"cell 2 (next seen in year 2 without a calf)", "PSI-CC of interval 1, P1-N of year 2 or P2-N of year 2"}},
        CheckCase{"NoFemalesNoError",
                  [](EngineInput& in) {
                      // The same entries are fixed as in the case before, but nobody is left in an
                      // affected cell: the two females of the first line move to never seen again,
                      // which rises from 6 to 8, and the non-breeder line stays empty.
                      in.pim[P1N][1] = 0;
                      in.pim[P2N][1] = 0;
                      in.cohorts[0] = line(LineKind::Recapture, 1, 1, 10, {0, 0, 1, 1}, 3);
                  },
                  {},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The table above checks the text of the first error only, and there the zero denominator comes
// second. Here the line stands alone, so its own message can be examined.
TEST(ModelCheck, ZeroDenominatorMessageNamesTheLineAndTheReason) {
    EngineInput in = converterModel(3, DataType::Standard);
    in.pim[P1N][1] = 0;
    in.pim[P2N][1] = 0;
    in.cohorts = {line(LineKind::WithinNonBreeder, 2, 0, 3, {1, 1}, 13)};
    const auto errors = checkModel(in, Model(in));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("within-year COHORT line of year 2 for known non-breeders"));
    EXPECT_THAT(errors[0].message, HasSubstr("zero denominator"));
    EXPECT_THAT(errors[0].message, HasSubstr("P1-N and P2-N of year 2 are fixed at 0"));
}

}  // namespace
}  // namespace kv::fit
