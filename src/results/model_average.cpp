#include "results/model_average.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "common/normal_quantile.h"
#include "results/results_csv.h"

namespace kv {

namespace {

// The normal quantile the Engine's own intervals use, so averaged and per-model intervals agree.
constexpr double kZ95 = kNormal975;

struct Member {
    std::size_t model;
    double weight;
};

std::vector<Member> chooseSet(const ProjectResults& project, const SelectionTable& table,
                              const AveragingOptions& o, double& setWeight, std::vector<std::size_t>& leftOut) {
    std::vector<const SelectionRow*> ranked;
    for (const auto& row : table.rows) {
        if (!row.ranked()) continue;
        const auto& results = project.models[row.model].results;
        if (!o.includeNotConverged && results && fitLeftOutOfAverage(*results)) {
            leftOut.push_back(row.model);
            continue;
        }
        ranked.push_back(&row);
    }
    std::sort(ranked.begin(), ranked.end(), [](auto* a, auto* b) { return a->rank < b->rank; });
    // With fits left out, delta and the confidence set are taken among the ones that remain,
    // their weights renormalised first.
    double remaining = 0;
    for (const SelectionRow* row : ranked) remaining += *row->weight;
    const double bestCriterion = ranked.empty() ? 0 : *ranked.front()->criterion;
    std::vector<Member> set;
    double cumulative = 0;
    for (const SelectionRow* row : ranked) {
        if (o.set == AveragingOptions::Set::DeltaCutoff && !(*row->criterion - bestCriterion <= o.delta)) break;
        if (o.set == AveragingOptions::Set::ConfidenceSet && cumulative / remaining >= o.confidence - 1e-12) break;
        set.push_back({row->model, *row->weight});
        cumulative += *row->weight;
    }
    setWeight = cumulative;
    for (auto& m : set) m.weight /= cumulative;
    return set;
}

struct Contribution {
    double weight, value, variance;
    bool boundary, fixed;
    bool noVariance = false;  // an estimate fitted with NOVAR: it has a value but no variance
};

// The weighted mean of the contributions and its unconditional SE in the asked form.
struct Pooled {
    double mean = 0, se = 0, boundaryWeight = 0, noVarianceWeight = 0;
    bool allFixed = true;
};

Pooled pool(const std::vector<Contribution>& parts, const AveragingOptions& o) {
    Pooled out;
    double total = 0;
    for (const auto& p : parts) {
        total += p.weight;
        out.mean += p.weight * p.value;
        if (p.boundary) out.boundaryWeight += p.weight;
        if (p.noVariance) out.noVarianceWeight += p.weight;
        out.allFixed = out.allFixed && p.fixed;
    }
    out.mean /= total;
    for (const auto& p : parts) {
        double spread = p.variance + (p.value - out.mean) * (p.value - out.mean);
        out.se += (p.weight / total) * (o.seForm == AveragingOptions::SeForm::SumOfRoots ? std::sqrt(spread) : spread);
    }
    if (o.seForm == AveragingOptions::SeForm::RootOfSum) out.se = std::sqrt(out.se);
    return out;
}

std::string notSureNote(double leftOut) {
    return "not sure: no usable estimate in models of weight " + formatShort(leftOut);
}

std::string novarNote(double weight) {
    return "no SE or interval: models of weight " + formatShort(weight) + " were fitted with NOVAR (no standard errors)";
}

void averageEntry(AveragedEstimate& out, const std::vector<Contribution>& parts, double leftOut,
                  const AveragingOptions& o) {
    out.leftOutWeight = leftOut;
    out.models = parts.size();
    std::vector<std::string> notes;
    if (leftOut > o.negligibleWeight || parts.empty()) {
        out.note = notSureNote(leftOut);
        return;
    }
    const Pooled pooled = pool(parts, o);
    const double mean = pooled.mean, se = pooled.se;
    out.boundaryWeight = pooled.boundaryWeight;
    if (pooled.noVarianceWeight > 0) {
        // The average itself is known; its unconditional SE needs every model's variance.
        out.estimate = mean;
        out.note = novarNote(pooled.noVarianceWeight);
        return;
    }
    out.estimate = mean;
    out.se = se;
    out.fixedEverywhere = pooled.allFixed;
    if (pooled.allFixed && se == 0) {
        out.lcl = out.ucl = mean;
    } else if (auto interval = waldInterval(mean, se, IntervalScale::Logit, kZ95)) {
        out.lcl = interval->lcl;
        out.ucl = interval->ucl;
    } else {
        notes.push_back("no interval: the average is at " + formatShort(mean));
    }
    if (out.boundaryWeight > 0)
        notes.push_back("at a boundary in models of weight " + formatShort(out.boundaryWeight) +
                        " (counted with variance 0)");
    if (leftOut > 0)
        notes.push_back("models of weight " + formatShort(leftOut) + " without a usable estimate left out");
    for (std::size_t j = 0; j < notes.size(); ++j) out.note += (j ? "; " : "") + notes[j];
}

void averageDerivedEntry(AveragedDerived& out, const std::vector<Contribution>& parts, double leftOut,
                         const AveragingOptions& o) {
    out.leftOutWeight = leftOut;
    out.models = parts.size();
    if (leftOut > o.negligibleWeight || parts.empty()) {
        out.note = notSureNote(leftOut);
        return;
    }
    const Pooled pooled = pool(parts, o);
    out.estimate = pooled.mean;
    if (pooled.noVarianceWeight > 0) {
        out.note = novarNote(pooled.noVarianceWeight);
        return;
    }
    out.se = pooled.se;
    std::vector<std::string> notes;
    if (auto interval = waldInterval(pooled.mean, pooled.se, out.scale, kZ95)) {
        out.lcl = interval->lcl;
        out.ucl = interval->ucl;
    } else if (out.scale == IntervalScale::Unknown) {
        notes.push_back("no interval: the range of \"" + out.quantity + "\" is not known to this program");
    } else {
        notes.push_back("no interval: the average is at " + formatShort(pooled.mean));
    }
    if (leftOut > 0)
        notes.push_back("models of weight " + formatShort(leftOut) + " without a usable estimate left out");
    for (std::size_t j = 0; j < notes.size(); ++j) out.note += (j ? "; " : "") + notes[j];
}

// The derived quantities of the set, averaged (see averageModels).
std::vector<AveragedDerived> averageDerived(const ProjectResults& project, const std::vector<Member>& set,
                                            const SelectionTable& table, const AveragingOptions& o) {
    using Key = std::tuple<std::string, std::optional<long>, std::optional<long>>;
    auto keyOf = [](const DerivedEstimate& d) { return Key{d.quantity, d.entry, d.year}; };
    auto usable = [](const DerivedEstimate& d) { return d.method == "delta"; };
    // The rows: every quantity, entry and year a model of the set gives.
    std::vector<Key> keys;
    std::set<Key> seen;
    std::set<std::string> byYear;  // quantities some model gives by interval or year
    for (const Member& m : set)
        for (const DerivedEstimate& d : project.models[m.model].results->derived) {
            if (!usable(d)) continue;
            if (seen.insert(keyOf(d)).second) keys.push_back(keyOf(d));
            if (d.entry) byYear.insert(d.quantity);
        }
    // A quantity given once stands for its years where other models give them.
    std::erase_if(keys, [&](const Key& k) { return !std::get<1>(k) && byYear.count(std::get<0>(k)); });
    // Known quantities in their order, the others in the order the files give them; within a
    // quantity by entry and year.
    std::map<std::string, std::size_t> firstSeen;
    for (const Key& k : keys) firstSeen.try_emplace(std::get<0>(k), firstSeen.size());
    auto order = [&](const Key& k) {
        return std::tuple(derivedQuantityRank(std::get<0>(k)), firstSeen[std::get<0>(k)], std::get<1>(k).value_or(0),
                          std::get<2>(k).value_or(0));
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return order(a) < order(b); });
    std::vector<AveragedDerived> out;
    for (const Key& k : keys) {
        AveragedDerived row;
        row.quantity = std::get<0>(k);
        row.entry = std::get<1>(k);
        row.year = std::get<2>(k);
        row.scale = derivedQuantityScale(row.quantity);
        std::vector<Contribution> parts;
        double leftOut = 0;
        for (const Member& m : set) {
            const ModelResults& r = *project.models[m.model].results;
            const DerivedEstimate* exact = nullptr;
            const DerivedEstimate* once = nullptr;
            bool modelByYear = false;
            for (const DerivedEstimate& d : r.derived) {
                if (!usable(d) || d.quantity != row.quantity) continue;
                if (d.entry) modelByYear = true;
                if (!exact && keyOf(d) == k) exact = &d;  // a repeated entry: the first counts
                if (!once && !d.entry && !d.year) once = &d;
            }
            const DerivedEstimate* d = exact ? exact : modelByYear ? nullptr : once;
            if (d && d->estimate && d->se) {
                parts.push_back({m.weight, *d->estimate, *d->se * *d->se * table.cHat, false, false});
            } else if (d && d->estimate && r.novar && *r.novar) {
                Contribution c{m.weight, *d->estimate, 0, false, false};
                c.noVariance = true;
                parts.push_back(c);
            } else {
                leftOut += m.weight;
            }
        }
        averageDerivedEntry(row, parts, leftOut, o);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace

ModelAverage averageModels(const ProjectResults& project, const SelectionTable& table,
                           const AveragingOptions& options) {
    ModelAverage out;
    out.options = options;
    out.cHat = table.cHat;
    out.quasi = table.quasi;
    std::vector<Member> set = chooseSet(project, table, options, out.setWeight, out.notConvergedLeftOut);
    if (!out.notConvergedLeftOut.empty()) {
        std::string which;
        for (std::size_t i : out.notConvergedLeftOut)
            which += (which.empty() ? "" : ", ") + std::to_string(project.models[i].number);
        out.notes.push_back(std::to_string(out.notConvergedLeftOut.size()) +
                            (out.notConvergedLeftOut.size() == 1 ? " model" : " models") +
                            " that did not converge or whose maximum is in doubt left out of the average (" +
                            which + "); weights renormalised over the rest");
    }
    if (set.empty()) {
        out.notes.push_back(out.notConvergedLeftOut.empty() ? "no ranked model to average"
                                                            : "no ranked model that converged to average");
        return out;
    }
    for (const auto& m : set) {
        out.models.push_back(m.model);
        out.weights.push_back(m.weight);
    }

    // Entries by (PIM row, entry): the best model's order, then any that only others have.
    std::map<std::pair<std::string, long>, std::size_t> slotOf;
    std::vector<std::vector<Contribution>> parts;
    std::vector<double> leftOut;                // weight of the models without a usable value
    std::vector<std::size_t> lastContributor;  // member that last gave a value, set.size() for none
    double weightBefore = 0;
    auto slotFor = [&](std::size_t position, const RealEstimate& real) {
        // Models of one project share their PIM layout, so the entry's position is tried first.
        if (position < out.estimates.size() && out.estimates[position].entry == real.entry &&
            out.estimates[position].parameter == real.parameter)
            return position;
        auto [it, added] = slotOf.try_emplace({real.parameter, real.entry}, out.estimates.size());
        if (added) {
            AveragedEstimate e;
            e.parameter = real.parameter;
            e.entry = real.entry;
            e.year = real.year;
            out.estimates.push_back(std::move(e));
            parts.emplace_back();
            leftOut.push_back(weightBefore);  // the models before this one lack the entry
            lastContributor.push_back(set.size());
        }
        return it->second;
    };
    std::size_t notConverged = 0;
    for (std::size_t k = 0; k < set.size(); ++k) {
        const Member& m = set[k];
        const ModelResults& r = *project.models[m.model].results;
        if (!r.hasConverged()) ++notConverged;
        for (std::size_t i = 0; i < r.reals.size(); ++i) {
            const RealEstimate& real = r.reals[i];
            std::size_t slot = slotFor(i, real);
            if (lastContributor[slot] == k || !real.estimate) continue;  // a repeated entry: the first counts
            Contribution c{m.weight, *real.estimate, 0, false, false};
            if (real.fixed) {
                c.fixed = true;
            } else if (real.atBoundary) {
                c.boundary = true;
            } else if (real.estimable && real.se) {
                c.variance = *real.se * *real.se * table.cHat;
            } else if (real.estimable && r.novar && *r.novar) {
                c.noVariance = true;
            } else {
                continue;
            }
            parts[slot].push_back(c);
            lastContributor[slot] = k;
        }
        for (std::size_t s = 0; s < out.estimates.size(); ++s)
            if (lastContributor[s] != k) leftOut[s] += m.weight;
        weightBefore += m.weight;
    }
    const std::size_t slots = out.estimates.size();
    for (std::size_t s = 0; s < slots; ++s) averageEntry(out.estimates[s], parts[s], leftOut[s], options);
    out.derived = averageDerived(project, set, table, options);

    if (options.set != AveragingOptions::Set::All)
        out.notes.push_back(std::to_string(set.size()) + " models of summed weight " + formatShort(out.setWeight) +
                            " (" + subsetRuleText(options) + "), weights renormalised within the set");
    if (table.quasi)
        out.notes.push_back("QAICc weights; each model's variance multiplied by c-hat " + formatShort(table.cHat));
    if (notConverged > 0)
        out.notes.push_back(std::to_string(notConverged) + " not-converged fits take part in the average");
    out.notes.push_back(std::string("unconditional SE: ") + seFormName(options.seForm) +
                        (options.seForm == AveragingOptions::SeForm::RootOfSum
                             ? ", sqrt(sum w_i (var_i + (theta_i - theta_bar)^2))"
                             : ", sum w_i sqrt(var_i + (theta_i - theta_bar)^2)"));
    return out;
}

const char* seFormName(AveragingOptions::SeForm form) {
    return form == AveragingOptions::SeForm::RootOfSum ? "root-of-sum" : "sum-of-roots";
}

std::optional<AveragingOptions::SeForm> seFormOfName(std::string_view name) {
    if (name == "root-of-sum") return AveragingOptions::SeForm::RootOfSum;
    if (name == "sum-of-roots") return AveragingOptions::SeForm::SumOfRoots;
    return std::nullopt;
}

std::string subsetRuleText(const AveragingOptions& o) {
    switch (o.set) {
        case AveragingOptions::Set::All: return "all ranked models";
        case AveragingOptions::Set::DeltaCutoff: return "delta <= " + formatShortest(o.delta);
        case AveragingOptions::Set::ConfidenceSet: return "confidence set " + formatShortest(o.confidence);
    }
    return {};
}

std::string derivedYearsText(std::optional<long> entry, std::optional<long> year, std::optional<long> firstYear) {
    return entry ? yearsText(*entry, year, firstYear) : std::string("all");
}

bool fitLeftOutOfAverage(const ModelResults& r) { return !r.hasConverged() || r.maximumInDoubt(); }

}  // namespace kv
