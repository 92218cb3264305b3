/*
 * Turns the rates of a sighting history into yearly state probabilities and one best path, then
 * adds them up over the lines of a model. decodeHistory does the work for one history.
 * decodeHistories calls it for each line at the given beta, sums by year, then repeats the
 * decoding at shifted betas through yearlyBreeders to get standard errors. betaCovariance gives a
 * covariance that can be passed in for those errors, and decodingJson writes the result as text. A
 * history that cannot be decoded carries a reason and is counted apart; it does not stop the run.
 */
#include "fitter/decode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "fitter/fit_internal.h"

namespace kv::fit {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
// The values are used as indexes: into the three-element arrays below, into the rates, and into
// the letters "BND" of the path. Their order cannot change on its own.
enum State { B = 0, N = 1, D = 2 };

// The probability of moving from state s to state u over interval t; the dead stay dead.
double move(const HistoryRates& r, int t, int s, int u) {
    // The six entries are B to B, B to N, N to B, N to N, then death from B and death from N. The
    // formula s * 2 + u holds for living states only (N to B is entry 2), so both tests for D must
    // come before it.
    const auto& m = r.moves[static_cast<size_t>(t)];
    if (s == D) return u == D ? 1.0 : 0.0;
    if (u == D) return s == B ? m[4] : m[5];
    return m[static_cast<size_t>(s * 2 + u)];
}

// What year j shows given state s: the dead are never seen, and once she has been seen for the
// last time, "dead" explains every later year as well as "alive, unseen" may.
double emit(const HistoryRates& r, int j, int s) {
    // Up to and including r.last the dead state gets 0, which forces every possible path to be
    // alive until then. With r.last = 3 she may be dead from year 4 on.
    if (s == D) return j > r.last ? 1.0 : 0.0;
    return r.emission[static_cast<size_t>(j)][static_cast<size_t>(s)];
}

// On refusal it fills out.reason and leaves decoded false, so decodeHistory can return the result
// as it stands, before it reads any rate.
bool startUsable(const HistoryRates& r, DecodedHistory& out) {
    if (!r.defined) {
        out.reason = "the conditioning on her first sighting has a zero denominator at these rates";
        return false;
    }
    if (!r.startKnown) {
        out.reason = "first seen without a calf in the last year: the model has no PI for that year, so her state "
                     "is not known";
        return false;
    }
    return true;
}

// Scaled forward-backward: the breeder posteriors only (per year, NaN before her first
// sighting), or nothing when the history is impossible at these rates.
std::vector<double> breederPosteriors(const HistoryRates& r, int years) {
    DecodedHistory d = decodeHistory(r, years);
    // An empty vector makes the loop in yearlyBreeders add nothing for this line.
    if (!d.decoded) return {};
    return d.breeder;
}

// Sum over the decoded lines of count x P(breeder in year t), per year.
std::vector<double> yearlyBreeders(const Model& model, const std::vector<double>& beta) {
    const int years = model.input().years;
    std::vector<double> sums(static_cast<size_t>(years), 0.0);
    const auto& lines = model.input().histories;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Written as a negation so that a NaN count is skipped too. A count of 0 would add
        // nothing, so its rates are not worked out.
        if (!(lines[i].count > 0)) continue;
        const std::vector<double> pb = breederPosteriors(model.historyRates(static_cast<int>(i), beta), years);
        // Years before her first sighting hold NaN, and a single one would spoil that year's sum
        // for all lines.
        for (size_t t = 0; t < pb.size(); ++t)
            if (!std::isnan(pb[t])) sums[t] += lines[i].count * pb[t];
    }
    return sums;
}

}  // namespace

DecodedHistory decodeHistory(const HistoryRates& r, int years) {
    DecodedHistory out;
    out.first = r.first;
    const size_t Y = static_cast<size_t>(std::max(years, 0));
    // Filled before any check, so that an early return still gives vectors of full length. first
    // is set early as well, because decodeHistories counts undecoded lines from that year on.
    out.breeder.assign(Y, kNaN);
    out.nonBreeder.assign(Y, kNaN);
    out.dead.assign(Y, kNaN);
    out.path.assign(Y, '.');
    if (!startUsable(r, out)) return out;
    // The passes below index emission by year and moves by interval: 5 years need 5 emission rows
    // and 4 rows of moves. Years of 0 or less are turned away here too, as no first year fits
    // them, so delta[Y - 1] exists further down.
    if (r.first < 0 || r.first >= years || static_cast<int>(r.emission.size()) != years ||
        static_cast<int>(r.moves.size()) != years - 1) {
        out.reason = "the rates do not fit the years";
        return out;
    }
    const int f = r.first;
    // Forward, each year's vector scaled to sum 1; log P is the sum of the logs of the scales.
    std::vector<std::array<double, 3>> alpha(Y);
    std::vector<double> scale(Y, 1.0);
    double logP = 0;
    for (int j = f; j < years; ++j) {
        std::array<double, 3> a{};
        if (j == f) {
            // No emission factor is applied in the first year: start is taken as it stands. D gets
            // 0 because she was seen alive.
            a = {r.start[0], r.start[1], 0.0};
        } else {
            for (int u = 0; u < 3; ++u) {
                double s = 0;
                // Interval j - 1 leads from year j - 1 to year j. Example: surely B before, moves
                // 0.3, 0.5 and 0.2 to B, N and D, emissions 0.4, 0.5 and 1. Then a is 0.12, 0.25,
                // 0.2, the scale c is 0.57, and the scaled vector is about 0.21, 0.44, 0.35.
                for (int v = 0; v < 3; ++v) s += alpha[static_cast<size_t>(j - 1)][static_cast<size_t>(v)] * move(r, j - 1, v, u);
                a[static_cast<size_t>(u)] = s * emit(r, j, u);
            }
        }
        const double c = a[0] + a[1] + a[2];
        // The negated comparison also catches NaN. The posteriors are written only after the whole
        // forward pass, so they are still NaN on this return.
        if (!(c > 0) || !std::isfinite(c)) {
            out.reason = "her history has probability 0 at these rates";
            return out;
        }
        // Without the scaling, the products of a long history would shrink towards underflow.
        for (double& x : a) x /= c;
        alpha[static_cast<size_t>(j)] = a;
        scale[static_cast<size_t>(j)] = c;
        logP += std::log(c);
    }
    // Backward, scaled by the same factors, so that alpha x beta is the posterior.
    std::vector<std::array<double, 3>> back(Y, std::array<double, 3>{1.0, 1.0, 1.0});
    // The last year keeps its ones, as nothing follows it. If she was first seen in that year, the
    // loop does not run at all.
    for (int j = years - 2; j >= f; --j) {
        for (int v = 0; v < 3; ++v) {
            double s = 0;
            for (int u = 0; u < 3; ++u)
                s += move(r, j, v, u) * emit(r, j + 1, u) * back[static_cast<size_t>(j + 1)][static_cast<size_t>(u)];
            back[static_cast<size_t>(j)][static_cast<size_t>(v)] = s / scale[static_cast<size_t>(j + 1)];
        }
    }
    for (int j = f; j < years; ++j) {
        const auto& a = alpha[static_cast<size_t>(j)];
        const auto& b = back[static_cast<size_t>(j)];
        const double g[3] = {a[0] * b[0], a[1] * b[1], a[2] * b[2]};
        const double sum = g[0] + g[1] + g[2];
        // Dividing by the sum takes out the rounding, so the three posteriors of a year add to 1.
        const double k = sum > 0 ? 1.0 / sum : 0.0;  // 1 up to rounding
        out.breeder[static_cast<size_t>(j)] = g[0] * k;
        out.nonBreeder[static_cast<size_t>(j)] = g[1] * k;
        out.dead[static_cast<size_t>(j)] = g[2] * k;
        // A year as breeder counts as one calf: posteriors of 1 and 0.21 in two years give 1.21.
        out.expectedCalves += g[0] * k;
    }
    // For a very unlikely history this can round to 0 although the decoding succeeded.
    out.probability = std::exp(logP);
    // Viterbi on the log scale; ties go to the earlier state (breeder, non-breeder, dead).
    auto lg = [](double x) { return x > 0 ? std::log(x) : kMinusInf; };
    // delta holds the log probability of the best path that ends in each state, and from holds the
    // state before it on that path. The result is the best path as a whole, which can differ from
    // picking the likeliest state year by year.
    std::vector<std::array<double, 3>> delta(Y);
    std::vector<std::array<int, 3>> from(Y, std::array<int, 3>{0, 0, 0});
    delta[static_cast<size_t>(f)] = {lg(r.start[0]), lg(r.start[1]), kMinusInf};
    for (int j = f + 1; j < years; ++j) {
        for (int u = 0; u < 3; ++u) {
            // Where no earlier state is possible, best stays at minus infinity and arg at 0. The
            // trace back does not reach such a state, because the forward pass has shown that some
            // path is possible.
            double best = kMinusInf;
            int arg = 0;
            for (int v = 0; v < 3; ++v) {
                const double x = delta[static_cast<size_t>(j - 1)][static_cast<size_t>(v)] + lg(move(r, j - 1, v, u));
                if (x > best) {
                    best = x;
                    arg = v;
                }
            }
            delta[static_cast<size_t>(j)][static_cast<size_t>(u)] = best + lg(emit(r, j, u));
            from[static_cast<size_t>(j)][static_cast<size_t>(u)] = arg;
        }
    }
    const auto& last = delta[Y - 1];
    int s = static_cast<int>(std::max_element(last.begin(), last.end()) - last.begin());
    for (int j = years - 1; j >= f; --j) {
        out.path[static_cast<size_t>(j)] = "BND"[s];
        // Year j is written before s steps back to its predecessor; the first year has none.
        if (j > f) s = from[static_cast<size_t>(j)][static_cast<size_t>(s)];
    }
    out.decoded = true;
    return out;
}

std::vector<double> betaCovariance(const Model& model, const std::vector<double>& beta) {
    const LogLikDerivatives d = model.derivatives(beta, true);
    if (!std::isfinite(d.value) || d.hessian.empty()) return {};
    const Eigen::Index K = static_cast<Eigen::Index>(model.usedColumns().size());
    detail::MatrixXd info(K, K);
    // The information matrix is minus the Hessian of ln L.
    for (Eigen::Index a = 0; a < K; ++a)
        for (Eigen::Index b = 0; b < K; ++b) info(a, b) = -d.hessian[static_cast<size_t>(a * K + b)];
    FitResult r;
    r.beta = beta;
    // addPrecision takes a FitResult, so one is built that holds only beta, with a coefficient for
    // every design column.
    r.beta.resize(static_cast<size_t>(model.columnCount()), 0.0);
    const detail::RowDesign rd(model);
    const detail::MatrixXd cov = detail::addPrecision(model, rd, info, r);
    std::vector<double> out(static_cast<size_t>(K * K));
    for (Eigen::Index a = 0; a < K; ++a)
        for (Eigen::Index b = 0; b < K; ++b) out[static_cast<size_t>(a * K + b)] = cov(a, b);
    return out;
}

Decoding decodeHistories(const Model& histories, const std::vector<double>& beta, const std::vector<double>& covariance,
                         const std::vector<int>& covarianceColumns) {
    Decoding out;
    const EngineInput& in = histories.input();
    const int years = in.years;
    out.years.assign(static_cast<size_t>(std::max(years, 0)), YearBreeders{});
    for (size_t i = 0; i < in.histories.size(); ++i) {
        DecodedHistory d = decodeHistory(histories.historyRates(static_cast<int>(i), beta), years);
        const double n = in.histories[i].count;
        if (d.first >= 0) {
            for (int t = d.first; t < years; ++t) {
                YearBreeders& y = out.years[static_cast<size_t>(t)];
                // Counted whether or not the line was decoded, and in every year after the first
                // sighting, since her death is not observed.
                y.marked += n;
                if (d.decoded) {
                    const double b = d.breeder[static_cast<size_t>(t)];
                    y.expected += n * b;
                    // The binomial variance: 3 females with b = 0.5 add 1.5 to expected and 0.75
                    // to spread.
                    y.spread += n * b * (1 - b);
                } else {
                    y.notDecoded += n;
                }
            }
        }
        out.lines.push_back(std::move(d));
    }
    // The SEs by the delta method. The derivatives of the yearly sums in beta are taken by central
    // differences of the forward-backward posteriors: they are smooth functions of beta, and the
    // step (1e-5 on the logit scale) leaves an error far below the SE's own precision.
    const size_t C = covarianceColumns.size();
    // The matrix must be C x C to be indexed below. The note is left out when the caller passed
    // neither columns nor covariance.
    if (covariance.size() != C * C || C == 0) {
        for (YearBreeders& y : out.years) y.se = kNaN;
        if (C > 0 || !covariance.empty()) out.notes.push_back("no covariance of beta: no standard errors");
        return out;
    }
    std::vector<std::vector<double>> grad(C);
    for (size_t a = 0; a < C; ++a) {
        const int col = covarianceColumns[a];
        // The gradient of a column outside beta stays empty, and the double sum below passes over
        // it.
        if (col < 0 || col >= static_cast<int>(beta.size())) continue;
        std::vector<double> up = beta, down = beta;
        // The step grows with the coefficient, so that the shift is not lost in rounding: 0.2 is
        // moved by 1e-5, and 4 by 4e-5.
        const double h = 1e-5 * std::max(1.0, std::abs(beta[static_cast<size_t>(col)]));
        up[static_cast<size_t>(col)] += h;
        down[static_cast<size_t>(col)] -= h;
        const std::vector<double> fu = yearlyBreeders(histories, up), fd = yearlyBreeders(histories, down);
        grad[a].resize(fu.size());
        for (size_t t = 0; t < fu.size(); ++t) grad[a][t] = (fu[t] - fd[t]) / (2 * h);
    }
    for (size_t t = 0; t < out.years.size(); ++t) {
        double v = 0;
        for (size_t a = 0; a < C; ++a)
            for (size_t b = 0; b < C; ++b) {
                if (grad[a].size() <= t || grad[b].size() <= t) continue;
                v += grad[a][t] * covariance[a * C + b] * grad[b][t];
            }
        // Rounding can leave a variance slightly below 0, and its root would be NaN.
        out.years[t].se = std::sqrt(std::max(v, 0.0));
    }
    out.notes.push_back("standard errors of the expected breeders by the delta method: the covariance of beta from "
                        "the exact Hessian of the fitted model's ln L at its estimate, the derivatives of the sums by "
                        "central differences (step 1e-5 on the logit scale)");
    return out;
}

std::string decodingJson(const Decoding& decoding, const std::string& likelihood, int years) {
    using json = nlohmann::ordered_json;
    // JSON has no NaN or infinity, so these become null.
    auto number = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
    json lines = json::array();
    for (const DecodedHistory& d : decoding.lines) {
        json b = json::array(), n = json::array(), x = json::array();
        for (size_t t = 0; t < d.breeder.size(); ++t) {
            b.push_back(number(d.breeder[t]));
            n.push_back(number(d.nonBreeder[t]));
            x.push_back(number(d.dead[t]));
        }
        // Years are counted from 1 here, so a line without a first sighting (first = -1) shows 0.
        // On undecoded lines the last two values are null, as their default 0 would read like a
        // result.
        lines.push_back(json{{"decoded", d.decoded},
                             {"reason", d.reason},
                             {"first_year", d.first + 1},
                             {"p_breeder", b},
                             {"p_nonbreeder", n},
                             {"p_dead", x},
                             {"path", d.path},
                             {"expected_calves", d.decoded ? number(d.expectedCalves) : json(nullptr)},
                             {"probability", d.decoded ? number(d.probability) : json(nullptr)}});
    }
    json yearRows = json::array();
    for (size_t t = 0; t < decoding.years.size(); ++t) {
        const YearBreeders& y = decoding.years[t];
        yearRows.push_back(json{{"year", t + 1},
                                {"expected_breeders", number(y.expected)},
                                {"se", number(y.se)},
                                {"spread", number(y.spread)},
                                {"marked", number(y.marked)},
                                {"not_decoded", number(y.notDecoded)}});
    }
    json out = {{"format", "varnholt-decoding"}, {"format_version", 1}, {"likelihood", likelihood},
                {"years", years},             {"lines", lines},       {"by_year", yearRows},
                {"notes", decoding.notes}};
    return out.dump(1) + "\n";
}

}  // namespace kv::fit
