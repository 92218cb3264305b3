/*
 * Averages the estimates of a project's ranked models by their selection weights. averageModels
 * first chooses the set of models, then turns each model's value for an entry into a Contribution,
 * a weight and value with a kind saying whether a usable variance comes with it. Real parameters,
 * derived quantities and coefficients are collected differently, but share the later path: sift
 * decides which contributions count, pool forms the mean and unconditional SE, and an interval and
 * notes follow. The set holds indexes into project.models, whose results are dereferenced
 * directly, so a ranked row must belong to a model with results.
 */
#include "results/model_average.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "common/normal_quantile.h"
#include "common/results_schema.h"
#include "results/number_format.h"

namespace kv {

namespace {

// The normal quantile the Engine's own intervals use, so averaged and per-model intervals agree.
constexpr double kZ95 = kNormal975;

// A model of the averaging set: its index in project.models and its weight, which sums to 1 over
// the set once chooseSet returns.
struct Member {
    std::size_t model;
    double weight;
};

// Picks the averaging set in rank order and renormalises its weights. setWeight receives the sum
// of the table's own weights before that, so if fits of weight 0.2 are left out and all others
// taken, it is 0.8. leftOut gets the models refused for their fit, not those cut by delta or the
// confidence level.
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
    // The best of the remaining fits is the reference for delta, which can therefore differ from
    // the delta in the selection table when the top model was left out.
    const double bestCriterion = ranked.empty() ? 0 : *ranked.front()->criterion;
    std::vector<Member> set;
    double cumulative = 0;
    for (const SelectionRow* row : ranked) {
        // Rows are in rank order, so the first one beyond the cutoff ends the set. The negated
        // comparison also stops at a NaN difference.
        if (o.set == AveragingOptions::Set::DeltaCutoff && !(*row->criterion - bestCriterion <= o.delta)) break;
        // The test comes before the model is added, so the model that reaches the level is
        // included. With weights 0.6, 0.3 and 0.1 and a level of 0.9, the first two are taken and
        // become 0.667 and 0.333. The small tolerance keeps rounding in the sum from pulling in
        // one more model.
        if (o.set == AveragingOptions::Set::ConfidenceSet && cumulative / remaining >= o.confidence - 1e-12) break;
        set.push_back({row->model, *row->weight});
        cumulative += *row->weight;
    }
    setWeight = cumulative;
    for (auto& m : set) m.weight /= cumulative;
    return set;
}

// What one model gives an entry. Kinds that carry no SE (Boundary, NoVariance, Missing) are
// what the negligible-weight rule may leave out (see averageModels).
struct Contribution {
    // Fixed counts as having a known variance of 0. Boundary also enters with variance 0 but is
    // reported, NoVariance has a value that can be averaged without an SE, and Missing must never
    // reach pool, as its value means nothing.
    enum class Kind { WithSe, Fixed, Boundary, NoVariance, Missing };
    double weight = 0, value = 0, variance = 0;
    Kind kind = Kind::WithSe;
    long long number = 0;        // the model's number, for notes
    // A bare pointer, so it must point to text that outlives the contribution; string literals are
    // used throughout.
    const char* reason = "";     // Missing: why ("not estimable", "no such entry", ...)
};

bool lacksSe(const Contribution& c) {
    return c.kind == Contribution::Kind::Boundary || c.kind == Contribution::Kind::NoVariance ||
           c.kind == Contribution::Kind::Missing;
}

// The empty default is for WithSe and Fixed, which do not occur in the lists sift passes on to
// modelsText.
const char* kindText(const Contribution& c) {
    switch (c.kind) {
        case Contribution::Kind::Boundary: return "at a boundary";
        case Contribution::Kind::NoVariance: return "NOVAR";
        case Contribution::Kind::Missing: return c.reason;
        default: return "";
    }
}

// "#12 (0.0026, not estimable), #15 (0.0011, NOVAR)", at most five named.
std::string modelsText(const std::vector<const Contribution*>& models) {
    std::string out;
    for (std::size_t i = 0; i < models.size() && i < 5; ++i)
        out += (i ? ", #" : "#") + std::to_string(models[i]->number) + " (" + formatShort(models[i]->weight) + ", " +
               kindText(*models[i]) + ")";
    if (models.size() > 5) out += " and " + std::to_string(models.size() - 5) + " more";
    return out;
}

double weightOf(const std::vector<const Contribution*>& models) {
    double w = 0;
    for (const Contribution* c : models) w += c->weight;
    return w;
}

std::string percentText(double fraction) { return formatShortest(fraction * 100) + "%"; }

// The contributions an entry's average takes, after the negligible-weight rule.
struct Sifted {
    std::vector<Contribution> used;
    double leftOut = 0;
    std::string leftOutNote;   // "" when nothing was left out
    std::optional<std::string> notSure;
};

// Applies the negligible-weight rule in two steps. If all contributions without an SE together
// weigh less than the limit, they are dropped; otherwise only the missing ones are, if they alone
// are below it. With a limit of 0.01, a boundary model of 0.02 and a missing one of 0.003, the
// total 0.023 is too much, so the missing model goes and the boundary model stays. Missing weight
// at or over the limit makes the entry "not sure".
Sifted sift(const std::vector<Contribution>& all, double negligible) {
    Sifted out;
    std::vector<const Contribution*> lacking, missing;
    for (const Contribution& c : all) {
        if (lacksSe(c)) lacking.push_back(&c);
        if (c.kind == Contribution::Kind::Missing) missing.push_back(&c);
    }
    const double lackingWeight = weightOf(lacking);
    const double missingWeight = weightOf(missing);
    std::vector<const Contribution*> dropped;
    // The comparison is strict: a weight equal to the limit is not negligible, which is why the
    // note further down says "or more".
    if (!lacking.empty() && lackingWeight < negligible) {
        dropped = lacking;
        out.leftOutNote = "left out, without an SE for this entry: " + modelsText(lacking) + "; their weight " +
                          formatShort(lackingWeight) + " is below " + percentText(negligible) +
                          ", the others' weights renormalised";
    } else if (!missing.empty() && missingWeight < negligible) {
        dropped = missing;
        out.leftOutNote = "left out, without an estimate for this entry: " + modelsText(missing) + "; their weight " +
                          formatShort(missingWeight) + " is below " + percentText(negligible) +
                          ", the others' weights renormalised";
    } else if (!missing.empty()) {
        out.leftOut = missingWeight;
        out.notSure = "not sure: no usable estimate in models of weight " + formatShort(missingWeight) + ", " +
                      modelsText(missing) + " (" + percentText(negligible) + " or more)";
        // Returning here leaves `used` empty, so no contribution of an entry that is not sure can
        // be pooled.
        return out;
    }
    out.leftOut = weightOf(dropped);
    // Dropped contributions are recognised by address, so the loop must take references into
    // `all`; a copy would never match and nothing would be left out.
    for (const Contribution& c : all)
        if (std::find(dropped.begin(), dropped.end(), &c) == dropped.end()) out.used.push_back(c);
    // This also protects pool, which divides by the total weight of what it is given.
    if (out.used.empty()) out.notSure = "not sure: no model gives this entry an estimate";
    return out;
}

// The weighted mean of the contributions and its unconditional SE in the asked form, the
// weights renormalised over the contributions.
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
        if (p.kind == Contribution::Kind::Boundary) out.boundaryWeight += p.weight;
        if (p.kind == Contribution::Kind::NoVariance) out.noVarianceWeight += p.weight;
        out.allFixed = out.allFixed && p.kind == Contribution::Kind::Fixed;
    }
    out.mean /= total;
    // A second pass is needed because each spread is measured from the finished mean.
    for (const auto& p : parts) {
        // The squared distance from the mean adds the disagreement between models to each model's
        // own variance, so even fixed values yield an SE above 0 when they differ.
        double spread = p.variance + (p.value - out.mean) * (p.value - out.mean);
        out.se += (p.weight / total) * (o.seForm == AveragingOptions::SeForm::SumOfRoots ? std::sqrt(spread) : spread);
    }
    // In the sum-of-roots form the roots were already taken per model; taking another here would
    // be wrong.
    if (o.seForm == AveragingOptions::SeForm::RootOfSum) out.se = std::sqrt(out.se);
    return out;
}

std::string novarNote(double weight) {
    return "no SE or interval: models of weight " + formatShort(weight) + " were fitted with NOVAR (no standard errors)";
}

std::string joined(const std::vector<std::string>& notes) {
    std::string out;
    for (std::size_t j = 0; j < notes.size(); ++j) out += (j ? "; " : "") + notes[j];
    return out;
}

// Sifts one entry's models (sift) into out's counts; nothing when the entry is "not sure",
// whose reason is then out's note.
template <class Out>
std::optional<Sifted> siftEntry(Out& out, const std::vector<Contribution>& all, const AveragingOptions& o) {
    Sifted sifted = sift(all, o.negligibleWeight);
    out.leftOutWeight = sifted.leftOut;
    // An entry that is not sure for its missing weight reports 0 models, while leftOutWeight still
    // tells how much weight lacked an estimate.
    out.models = sifted.used.size();
    if (sifted.notSure) {
        out.note = *sifted.notSure;
        return std::nullopt;
    }
    return sifted;
}

// Fills one real-parameter row from its contributions. Fields that cannot be determined stay unset
// and the note says why, so a reader must test the SE and the bounds apart from the estimate.
void averageEntry(AveragedEstimate& out, const std::vector<Contribution>& all, const AveragingOptions& o) {
    const std::optional<Sifted> sifted = siftEntry(out, all, o);
    if (!sifted) return;
    std::vector<std::string> notes;
    const Pooled pooled = pool(sifted->used, o);
    const double mean = pooled.mean, se = pooled.se;
    out.boundaryWeight = pooled.boundaryWeight;
    out.estimate = mean;
    if (pooled.noVarianceWeight > 0) {
        // The average itself is known; its unconditional SE needs every model's variance.
        notes.push_back(novarNote(pooled.noVarianceWeight));
    } else {
        out.se = se;
        out.fixedEverywhere = pooled.allFixed;
        // Fixed to the same value in each model: the interval collapses to that value. The logit
        // form could not give it for a parameter fixed at 0 or 1, where waldInterval returns
        // nothing.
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
    }
    if (!sifted->leftOutNote.empty()) notes.push_back(sifted->leftOutNote);
    out.note = joined(notes);
}

// The counterpart of averageEntry for derived quantities. It has no branch for fixed or boundary
// values because averageDerived creates neither kind, and it forms the interval on the quantity's
// own scale instead of always the logit.
void averageDerivedEntry(AveragedDerived& out, const std::vector<Contribution>& all, const AveragingOptions& o) {
    const std::optional<Sifted> sifted = siftEntry(out, all, o);
    if (!sifted) return;
    const Pooled pooled = pool(sifted->used, o);
    out.estimate = pooled.mean;
    std::vector<std::string> notes;
    if (pooled.noVarianceWeight > 0) {
        notes.push_back(novarNote(pooled.noVarianceWeight));
    } else {
        out.se = pooled.se;
        if (auto interval = waldInterval(pooled.mean, pooled.se, out.scale, kZ95)) {
            out.lcl = interval->lcl;
            out.ucl = interval->ucl;
        } else if (out.scale == IntervalScale::Unknown) {
            notes.push_back("no interval: the range of \"" + out.quantity + "\" is not known to this program");
        } else {
            notes.push_back("no interval: the average is at " + formatShort(pooled.mean));
        }
    }
    if (!sifted->leftOutNote.empty()) notes.push_back(sifted->leftOutNote);
    out.note = joined(notes);
}

// The derived quantities of the set, averaged (see averageModels).
std::vector<AveragedDerived> averageDerived(const ProjectResults& project, const std::vector<Member>& set,
                                            const SelectionTable& table, const AveragingOptions& o) {
    using Key = std::tuple<std::string, std::optional<long>, std::optional<long>>;
    // The year is part of the key, so two models share a row only when both entry and year agree.
    auto keyOf = [](const DerivedEstimate& d) { return Key{d.quantity, d.entry, d.year}; };
    // Entries made by another method are ignored throughout; a model that has no others for a
    // quantity counts as lacking it.
    auto usable = [](const DerivedEstimate& d) { return d.method == results_schema::method::kDelta; };
    // The rows: every quantity, entry and year a model of the set gives.
    std::vector<Key> keys;
    std::set<Key> seen;
    std::set<std::string> byYear;  // quantities some model gives by interval or year
    for (const Member& m : set)
        for (const DerivedEstimate& d : project.models[m.model].results->derived) {
            if (!usable(d)) continue;
            // The set only detects repeats; the vector keeps the order in which names were met,
            // which firstSeen relies on below.
            if (seen.insert(keyOf(d)).second) keys.push_back(keyOf(d));
            if (d.entry) byYear.insert(d.quantity);
        }
    // A quantity given once stands for its years where other models give them.
    std::erase_if(keys, [&](const Key& k) { return !std::get<1>(k) && byYear.count(std::get<0>(k)); });
    // Known quantities in their order, the others in the order the files give them; within a
    // quantity by entry and year.
    std::map<std::string, std::size_t> firstSeen;
    // Numbers the quantities by first appearance, to separate unknown names that share one rank.
    for (const Key& k : keys) firstSeen.try_emplace(std::get<0>(k), firstSeen.size());
    auto order = [&](const Key& k) {
        // A missing entry or year sorts as 0.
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
            // An exact match wins. A model that gives the quantity by entry but lacks this one is
            // missing here, and its single value must not fill the gap; only a model with nothing
            // by entry lends its single value to each row. If one model has entries 1 to 5,
            // another 1 to 4 and a third one overall value, row 5 uses the first and the third,
            // and the second is missing.
            const DerivedEstimate* d = exact ? exact : modelByYear ? nullptr : once;
            Contribution c;
            c.weight = m.weight;
            c.number = project.models[m.model].number;
            if (d && d->estimate) c.value = *d->estimate;
            if (d && d->estimate && d->se) {
                // Multiplying the variance by c-hat widens the SE by its square root: SE 0.05 with
                // c-hat 1.5 gives variance 0.00375. Real parameters and coefficients are treated
                // alike.
                c.variance = *d->se * *d->se * table.cHat;
            } else if (d && d->estimate && r.novar && *r.novar) {
                c.kind = Contribution::Kind::NoVariance;
            } else {
                c.kind = Contribution::Kind::Missing;
                c.reason = !d ? "no such quantity" : !d->estimate ? "no estimate" : "no SE";
            }
            parts.push_back(c);
        }
        averageDerivedEntry(row, parts, o);
        out.push_back(std::move(row));
    }
    return out;
}

// A name that only numbers a column ("column3"), as files of inputs without names give.
bool placeName(const std::string& name) {
    // At least one digit must follow, so "column" and "column3b" remain real names while "column3"
    // does not.
    return name.size() > 6 && name.compare(0, 6, "column") == 0 &&
           std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Averages each named coefficient over the models that hold it. A model without the term adds no
// contribution at all, unlike in the other two averages, where an absent entry counts as missing
// weight.
std::vector<AveragedCoefficient> averageCoefficients(const ProjectResults& project, const std::vector<Member>& set,
                                                     const SelectionTable& table, const AveragingOptions& o) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<Contribution>> parts;
    for (const Member& m : set) {
        const ModelResults& r = *project.models[m.model].results;
        std::set<std::string> here;
        for (const BetaEstimate& b : r.beta) {
            // Place names are skipped because the same column number can mean different terms in
            // different models. This test precedes the repeat check, so an unusable first
            // occurrence does not block a later usable one.
            if (b.name.empty() || placeName(b.name) || !b.used || !b.estimate) continue;
            if (!here.insert(b.name).second) continue;  // a repeated name: the first counts
            Contribution c;
            c.weight = m.weight;
            c.number = project.models[m.model].number;
            c.value = *b.estimate;
            if (b.atBoundary) {
                c.kind = Contribution::Kind::Boundary;
            } else if (b.estimable && b.se) {
                c.variance = *b.se * *b.se * table.cHat;
            } else if (b.estimable && r.novar && *r.novar) {
                c.kind = Contribution::Kind::NoVariance;
            } else {
                c.kind = Contribution::Kind::Missing;
                c.reason = b.estimable ? "no SE" : "not estimable";
            }
            auto [it, added] = parts.try_emplace(b.name);
            // The map sorts by name, so the order of first appearance, best model first, is kept
            // separately.
            if (added) order.push_back(b.name);
            it->second.push_back(c);
        }
    }
    std::vector<AveragedCoefficient> out;
    for (const std::string& term : order) {
        std::vector<Contribution>& all = parts[term];
        AveragedCoefficient row;
        row.term = term;
        row.holding = all.size();
        for (const Contribution& c : all) row.termWeight += c.weight;
        // The sum must be complete before any weight is divided by it. Weights 0.5 and 0.3 give a
        // term weight of 0.8 and become 0.625 and 0.375.
        for (Contribution& c : all) c.weight /= row.termWeight;
        std::vector<std::string> notes;
        notes.push_back("in " + std::to_string(all.size()) + " of " + std::to_string(set.size()) + " models, of weight " +
                        formatShort(row.termWeight) + (all.size() < set.size() ? ", weights renormalised among them" : ""));
        // The negligible limit applies to the renormalised weights: a model of weight 0.006 in a
        // term held by 0.3 in all counts as 0.02. leftOutWeight is likewise a share of the term's
        // weight, not of the whole set.
        const Sifted sifted = sift(all, o.negligibleWeight);
        row.leftOutWeight = sifted.leftOut;
        row.models = sifted.used.size();
        if (sifted.notSure) {
            notes.push_back(*sifted.notSure);
        } else {
            const Pooled pooled = pool(sifted.used, o);
            row.estimate = pooled.mean;
            if (pooled.noVarianceWeight > 0) {
                notes.push_back(novarNote(pooled.noVarianceWeight));
            } else {
                row.se = pooled.se;
                // The coefficient is unbounded on the logit scale, so a symmetric interval needs
                // no transformation: 1.2 with SE 0.5 gives about 0.22 to 2.18.
                row.lcl = pooled.mean - kZ95 * pooled.se;
                row.ucl = pooled.mean + kZ95 * pooled.se;
                if (pooled.boundaryWeight > 0)
                    notes.push_back("at a boundary in models of weight " + formatShort(pooled.boundaryWeight) +
                                    " (counted with variance 0)");
            }
            if (!sifted.leftOutNote.empty()) notes.push_back(sifted.leftOutNote);
        }
        row.note = joined(notes);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace

const char* const kCoefficientCaveat =
    "a term's coefficient (logit scale) is averaged only over the models that hold it, their weights renormalised "
    "among them (the models left without it do not pull it towards 0); its meaning depends on the other terms of "
    "each model (a slope beside year effects is not the slope alone), so compare it only across models where it "
    "means the same, and read it with the summed weight of the models that hold it";

// Builds the whole average for one choice of options. The set is chosen once and shared by the
// three kinds of average, so their weights start from the same models; the notes collect what was
// left out and which rules applied.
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
        // The result then holds the options, c-hat and notes but no estimates.
        return out;
    }
    for (const auto& m : set) {
        out.models.push_back(m.model);
        out.weights.push_back(m.weight);
    }

    // Entries by (PIM row, entry): the best model's order, then any that only others have.
    // Each entry gets one contribution per member of the set, in set order.
    std::map<std::pair<std::string, long>, std::size_t> slotOf;
    // Runs parallel to out.estimates: the same index means the same entry, so both must grow
    // together, as slotFor does.
    std::vector<std::vector<Contribution>> parts;
    auto missing = [&](std::size_t member, const char* reason) {
        Contribution c;
        c.weight = set[member].weight;
        c.number = project.models[set[member].model].number;
        c.kind = Contribution::Kind::Missing;
        c.reason = reason;
        return c;
    };
    auto slotFor = [&](std::size_t position, const RealEstimate& real, std::size_t member) {
        // Models of one project share their PIM layout, so the entry's position is tried first.
        if (position < out.estimates.size() && out.estimates[position].entry == real.entry &&
            out.estimates[position].parameter == real.parameter)
            return position;
        // The map is the fallback when positions differ between models; a new key takes the next
        // free index.
        auto [it, added] = slotOf.try_emplace({real.parameter, real.entry}, out.estimates.size());
        if (added) {
            AveragedEstimate e;
            e.parameter = real.parameter;
            e.entry = real.entry;
            e.year = real.year;
            out.estimates.push_back(std::move(e));
            parts.emplace_back();
            // A row first met in a later model gets a missing contribution for each earlier
            // member, so that position j in its list still belongs to member j.
            for (std::size_t j = 0; j < member; ++j) parts.back().push_back(missing(j, "no such entry"));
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
            const std::size_t slot = slotFor(i, real, k);
            // Before member k is read each list has k contributions, so a longer one already holds
            // this member's.
            if (parts[slot].size() > k) continue;  // a repeated entry: the first counts
            Contribution c;
            c.weight = m.weight;
            c.number = project.models[m.model].number;
            c.value = real.estimate.value_or(0);
            if (!real.estimate) {
                c = missing(k, "no estimate");
            } else if (real.fixed) {
                c.kind = Contribution::Kind::Fixed;
            } else if (real.atBoundary) {
                c.kind = Contribution::Kind::Boundary;
            } else if (real.estimable && real.se) {
                c.variance = *real.se * *real.se * table.cHat;
            } else if (real.estimable && r.novar && *r.novar) {
                c.kind = Contribution::Kind::NoVariance;
            } else {
                c = missing(k, real.estimable ? "no SE" : "not estimable");
            }
            parts[slot].push_back(c);
        }
        // Fills the gaps of member k, so each list is k + 1 long before the next member starts and
        // the length test above stays valid.
        for (auto& p : parts)
            if (p.size() == k) p.push_back(missing(k, "no such entry"));
    }
    for (std::size_t s = 0; s < out.estimates.size(); ++s) averageEntry(out.estimates[s], parts[s], options);
    out.derived = averageDerived(project, set, table, options);
    out.coefficients = averageCoefficients(project, set, table, options);

    if (options.set != AveragingOptions::Set::All)
        out.notes.push_back(std::to_string(set.size()) + " models of summed weight " + formatShort(out.setWeight) +
                            " (" + subsetRuleText(options) + "), weights renormalised within the set");
    if (table.quasi)
        out.notes.push_back("QAICc weights; each model's variance multiplied by c-hat " + formatShort(table.cHat));
    // Counts members of the set alone, so it can be above 0 only when the options include fits
    // that did not converge.
    if (notConverged > 0)
        out.notes.push_back(std::to_string(notConverged) + " not-converged fits take part in the average");
    out.notes.push_back(std::string("unconditional SE: ") + seFormName(options.seForm) +
                        (options.seForm == AveragingOptions::SeForm::RootOfSum
                             ? ", sqrt(sum w_i (var_i + (theta_i - theta_bar)^2))"
                             : ", sum w_i sqrt(var_i + (theta_i - theta_bar)^2)"));
    return out;
}

// These names are read back by seFormOfName, so the two functions must keep the same spelling.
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

// Without an entry the value stands for the whole study and the year is ignored.
std::string derivedYearsText(std::optional<long> entry, std::optional<long> year, std::optional<long> firstYear) {
    return entry ? yearsText(*entry, year, firstYear) : std::string("all");
}

// The test chooseSet applies unless the options include such fits: a converged fit is still left
// out when its maximum is in doubt.
bool fitLeftOutOfAverage(const ModelResults& r) { return !r.hasConverged() || r.maximumInDoubt(); }

}  // namespace kv
