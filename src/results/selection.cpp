/*
 * Builds the model selection table: it ranks the fitted models by AICc, or by QAICc when c-hat is
 * above 1, and explains in notes what was left out. computeSelection first settles c-hat and the
 * likelihood to rank, then makes one row per model, takes out repeated fits, ranks what remains
 * and writes the notes on the table. The optional criterion of a row steers all this: a row
 * without one is shown but gets no rank or weight. While the rows are made, a RowTally collects
 * the counts that the table's notes need. offerChat separately proposes a c-hat from the most
 * general model, and sortSelection reorders a finished table without changing its ranks.
 */
#include "results/selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

#include "common/results_schema.h"
#include "enginefiles/model_set.h"
#include "results/number_format.h"
#include "results/results_table.h"

namespace kv {

namespace {

// The two wordings may carry the verb, so that it agrees with the count: "1 model has", "3 models
// have".
std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// -2 ln L values this close are the same maximum: the Engine's convergence puts fits of one
// model from different starts much closer, and different models rarely come closer.
bool sameDeviance(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::max(std::fabs(a), std::fabs(b))); }

// Groups the rows that would be ranked (those with a criterion) into fits of one model and
// leaves one of each group ranked (see computeSelection). Rows are taken best first, each
// joining the first kept row it matches. Returns how many rows it took out.
std::size_t markDuplicates(const ProjectResults& project, std::vector<SelectionRow>& rows) {
    auto entry = [&](std::size_t i) -> const ModelEntry& { return project.models[rows[i].model]; };
    auto converged = [&](std::size_t i) { return !(rows[i].flags & kNotConverged); };
    auto withSEs = [&](std::size_t i) { return !(rows[i].flags & kNoStandardErrors); };
    std::vector<std::size_t> order;
    // A criterion is set only when -2lnL, K and n are all known, and the code below dereferences
    // results and minus2lnL on the strength of that.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].criterion) order.push_back(i);
    // Fits with standard errors come first, then converged ones, then the lower -2lnL. The values
    // are compared exactly: "equal within a tolerance" does not carry over from pair to pair,
    // which the sort's ordering requires.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (withSEs(a) != withSEs(b)) return withSEs(a);
        if (converged(a) != converged(b)) return converged(a);
        if (*rows[a].minus2lnL != *rows[b].minus2lnL) return *rows[a].minus2lnL < *rows[b].minus2lnL;
        return rows[a].number < rows[b].number;
    });
    // Each row's structure is compared with another's only when their keys agree.
    auto sameStructure = [&](std::size_t a, std::size_t b) {
        // A model whose structure is unknown never matches here; it can still match by its
        // statistics.
        return entry(a).structure && entry(b).structure && sameModel(*entry(a).structure, *entry(b).structure);
    };
    // K and n must agree exactly and -2lnL within the tolerance: at 1000 the tolerance is 1e-6 *
    // 1000 = 0.001, so 1000 and 1000.0005 are the same and 1000 and 1000.01 are not.
    auto sameStatistics = [&](std::size_t a, std::size_t b) {
        return rows[a].k == rows[b].k && entry(a).results->n == entry(b).results->n &&
               sameDeviance(*rows[a].minus2lnL, *rows[b].minus2lnL);
    };

    std::vector<std::size_t> kept;                        // rows kept ranked
    std::map<std::size_t, std::vector<std::size_t>> of;   // kept row -> its duplicates
    for (std::size_t i : order) {
        auto match = std::find_if(kept.begin(), kept.end(),
                                  [&](std::size_t k) { return sameStructure(i, k) || sameStatistics(i, k); });
        if (match == kept.end()) {
            kept.push_back(i);
            continue;
        }
        // Equally good fits of one model: the lowest number stays.
        if (withSEs(i) == withSEs(*match) && converged(i) == converged(*match) &&
            sameDeviance(*rows[i].minus2lnL, *rows[*match].minus2lnL) && rows[i].number < rows[*match].number) {
            // The new row takes over the whole group, with the old keeper as one more member.
            // Example: #7 at 200 is sorted before #3 at 200.0001, but the tolerance is about
            // 0.0002, so #3 becomes the keeper. Its place in `kept` changes too, so later rows are
            // compared with #3.
            std::vector<std::size_t> group = std::move(of[*match]);
            of.erase(*match);
            group.push_back(*match);
            of[i] = std::move(group);
            *match = i;
        } else {
            of[*match].push_back(i);
        }
    }
    std::size_t taken = 0;
    for (auto& [k, members] : of) {
        SelectionRow& keeper = rows[k];
        // By number, so the keeper's note lists its duplicates in ascending order.
        std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return rows[a].number < rows[b].number; });
        std::string others;
        for (std::size_t i : members) {
            SelectionRow& row = rows[i];
            row.flags |= kDuplicate;
            row.duplicateOf = keeper.number;
            // Without its criterion the row drops out of the ranking and the weights. Its -2lnL, K
            // and AIC stay and are still shown.
            row.criterion.reset();
            const std::string keeperNumber = "#" + std::to_string(keeper.number);
            std::string note = "duplicate of " + keeperNumber +
                               (sameStructure(i, k) ? ", the same model (same data; its design spans the same real "
                                                      "parameters)"
                                                    : ", the same -2lnL, K and n") +
                               ": not ranked, so the fit counts once";
            // The match rests on the numbers alone although both structures are known and differ,
            // so the user is asked to judge.
            if (!sameStructure(i, k) && entry(i).structure && entry(k).structure)
                note += "; its design spans other real parameters than " + keeperNumber +
                        "'s: check whether they are one model";
            if (!withSEs(i) && withSEs(k)) note += "; " + keeperNumber + " has standard errors";
            if (!sameDeviance(*row.minus2lnL, *keeper.minus2lnL))
                note += "; its -2lnL is higher by " + formatShort(*row.minus2lnL - *keeper.minus2lnL) +
                        ", so one of the fits did not reach the maximum";
            // The reason for the missing rank goes before the notes the row already had.
            row.note = note + (row.note.empty() ? "" : "; " + row.note);
            others += (others.empty() ? "#" : ", #") + std::to_string(row.number);
            ++taken;
        }
        keeper.note += (keeper.note.empty() ? "" : "; ") + std::string("also fitted as ") + others + " (not ranked)";
    }
    return taken;
}

}  // namespace

// The first four flags each replace the whole text, in this order: a duplicate with a parameter at
// a boundary reads only "duplicate of #3". Otherwise a word on convergence comes first and the
// remaining flags add to it, as in "converged, 2 at boundary, no SEs".
std::string verdictText(unsigned flags, const ModelResults* results, std::optional<long long> duplicateOf) {
    if (flags & kDuplicate) return "duplicate of #" + std::to_string(duplicateOf.value_or(0));
    if (flags & kNoResults) return "no results";
    if (flags & kResultsBroken) return "results unreadable";
    if (flags & kRepeatedNumber) return "repeated number";
    std::string out;
    // Tested before kNotConverged, because describeFit sets both flags for a maximum in doubt.
    if (flags & kMaximumInDoubt) out = "maximum in doubt";
    else if ((flags & kNotConverged) && results && results->verdict == results_schema::verdict::kMaxEvaluations)
        out = "not converged (MAXFN)";
    else if ((flags & kNotConverged) && results && results->verdict == results_schema::verdict::kFailed)
        out = "failed";
    else if (flags & kNotConverged) out = "not converged";
    else out = "converged";
    if (flags & kAtBoundary) {
        // The flag can be set without a known count; the text then leaves the number out.
        const long count = results && results->atBoundary ? *results->atBoundary : 0;
        out += count > 0 ? ", " + std::to_string(count) + " at boundary" : ", at boundary";
    }
    if (flags & kOtherMaxima) {
        // The count leaves out the maximum this fit reached, hence the 1 added: one other maximum
        // reads "2 maxima". An unknown count is taken as one other.
        const long others = results && results->otherMaxima ? *results->otherMaxima : 1;
        out += ", " + std::to_string(others + 1) + " maxima";
    }
    if (flags & kNotEstimable) {
        const long count = results && results->notEstimable ? *results->notEstimable : 0;
        out += count > 0 ? ", " + std::to_string(count) + " not estimable" : ", not estimable";
    }
    if (flags & kNoStandardErrors) out += ", no SEs";
    if ((flags & kOtherLikelihood) && results) out += ", " + results->likelihood + " likelihood";
    return out;
}

// Every model with results counts, converged or not. When no model has results, the answer is the
// cohort likelihood.
std::string rankedLikelihood(const ProjectResults& project) {
    std::map<std::string, std::size_t> counts;
    for (const ModelEntry& m : project.models)
        if (m.results) ++counts[m.results->likelihood];
    std::string best = results_schema::likelihood::kCohort;
    std::size_t most = 0;
    for (const auto& [likelihood, count] : counts) {  // by name, so the first of equal groups wins a tie
        const bool fullHistory = likelihood == results_schema::likelihood::kFullHistory;
        // On a tie only the full-history likelihood can displace an earlier name: three cohort and
        // three full-history fits give full history, and no later name with three displaces it.
        if (count > most || (count == most && fullHistory)) {
            best = likelihood;
            most = count;
        }
    }
    return best;
}

// Picks one model first and then looks only at that model's c-hats. If it has none, nothing is
// offered, even when other models have one; their bootstrap c-hats are merely listed in
// otherBootstraps.
std::optional<ChatOffer> offerChat(const ProjectResults& project) {
    // The most general model: the highest K among the converged fits, then the lowest -2 ln L
    // (equal within sameDeviance), then the lowest number.
    std::optional<std::size_t> best;
    auto deviance = [&](std::size_t i) {
        return project.models[i].results->deviance().value_or(std::numeric_limits<double>::infinity());
    };
    // Both models must have results and a K, which the filter on the candidates ensures. K decides
    // before the fit does: K 12 goes before K 9 even if its -2lnL is higher.
    auto before = [&](std::size_t a, std::size_t b) {
        const ModelResults& x = *project.models[a].results;
        const ModelResults& y = *project.models[b].results;
        if (*x.k != *y.k) return *x.k > *y.k;
        if (!sameDeviance(deviance(a), deviance(b))) return deviance(a) < deviance(b);
        return project.models[a].number < project.models[b].number;
    };
    std::vector<std::size_t> candidates;
    const std::string likelihood = rankedLikelihood(project);
    for (std::size_t i = 0; i < project.models.size(); ++i) {
        const auto& r = project.models[i].results;
        // Only converged fits of the likelihood that the table ranks can be the most general
        // model, so the offered c-hat belongs to the kind of data being ranked.
        if (!r || !r->k || !r->hasConverged() || r->likelihood != likelihood) continue;
        candidates.push_back(i);
        if (!best || before(i, *best)) best = i;
    }
    if (!best) return std::nullopt;
    const ModelEntry& m = project.models[*best];
    const ModelResults& r = *m.results;
    ChatOffer offer;
    offer.model = *best;
    const char* what = nullptr;
    // The order of preference is the deviance bootstrap, then the ratio bootstrap, then the
    // goodness-of-fit value; the first one present is taken.
    if (r.bootstrapChatDeviance) {
        offer.value = *r.bootstrapChatDeviance;
        offer.source = ChatOffer::Source::BootstrapDeviance;
        what = "bootstrap c-hat (deviance)";
    } else if (r.bootstrapChatRatio) {
        offer.value = *r.bootstrapChatRatio;
        offer.source = ChatOffer::Source::BootstrapRatio;
        what = "bootstrap c-hat (ratio)";
    } else if (r.gofChat) {
        offer.value = *r.gofChat;
        offer.source = ChatOffer::Source::GoodnessOfFit;
        what = "goodness-of-fit c-hat";
    } else {
        return std::nullopt;
    }
    // Why this model: the models that share its K, and what set it apart from them.
    std::size_t sameK = 0, sameDevianceToo = 0;
    for (std::size_t i : candidates) {
        if (*project.models[i].results->k != *r.k) continue;
        ++sameK;
        if (sameDeviance(deviance(i), deviance(*best))) ++sameDevianceToo;
    }
    std::string why = "the highest K, " + std::to_string(*r.k);
    if (sameK > 1) {
        why += ", which " + std::to_string(sameK) + " converged models have; of them the lowest -2lnL";
        if (sameDevianceToo > 1) why += " and, among " + std::to_string(sameDevianceToo) + " equal ones, the lowest number";
    }
    offer.description = std::string(what) + " of model " + std::to_string(m.number) + " \"" + m.name +
                        "\", the most general model (" + why + ")";
    // Bootstraps of other models give c-hats that are not offered: say so, so that the user
    // knows which one the table uses.
    for (std::size_t i = 0; i < project.models.size(); ++i) {
        const ModelEntry& other = project.models[i];
        if (i == *best || !other.results) continue;
        // The same preference as for the offered value, deviance before ratio. A goodness-of-fit
        // c-hat of another model is not mentioned.
        const auto c = other.results->bootstrapChatDeviance ? other.results->bootstrapChatDeviance
                                                            : other.results->bootstrapChatRatio;
        if (!c) continue;
        offer.otherBootstraps.push_back("model " + std::to_string(other.number) + " \"" + other.name +
                                        "\" has a bootstrap c-hat of " + formatShort(*c) + ", not offered: model " +
                                        std::to_string(m.number) + " is the most general");
    }
    return offer;
}

namespace {

// What the rows tell of the table as a whole, gathered while they are made.
struct RowTally {
    std::size_t withoutResults = 0, notConverged = 0, undefined = 0, otherLikelihood = 0;
    std::vector<std::string> brokenFiles;  // why each unreadable results file is unreadable
    // Filled in project order, so of several rows with one number the first keeps its claim to a
    // rank.
    std::unordered_set<long long> numbersSeen;
    std::optional<double> nMin, nMax;      // the range of the sample sizes
};

// A model without a readable results file: the project row's ln L and AIC, not ranked.
void describeWithoutResults(const ModelEntry& m, SelectionRow& row, std::vector<std::string>& notes, RowTally& tally) {
    // An empty problem text also counts as a missing file. Any other text marks the file as broken
    // and is kept for the notes on the table.
    bool missing = m.resultsProblem == kNoResultsFile || m.resultsProblem.empty();
    if (!missing) tally.brokenFiles.push_back(m.resultsProblem);
    row.flags |= missing ? kNoResults : kResultsBroken;
    ++tally.withoutResults;
    // -2lnL is made from the project row's ln L: -100 gives 200. It is for display only, since
    // this path never sets a criterion.
    if (m.rowLnL) row.minus2lnL = -2.0 * *m.rowLnL;
    row.aic = m.rowAic;
    notes.push_back(missing ? "no results file: not ranked" : "results file unreadable: not ranked");
}

// The fit as its results file judges it, in the row's flags and notes: convergence, other
// maxima, NOVAR, parameters not estimable, the file's own notes, parameters at a boundary.
void describeFit(const ModelResults& r, SelectionRow& row, std::vector<std::string>& notes, RowTally& tally) {
    if (r.maximumInDoubt()) {
        // Both flags are set, so markDuplicates and other tests for convergence treat a doubtful
        // maximum as not converged. The else below keeps the model from being counted twice.
        row.flags |= kNotConverged | kMaximumInDoubt;
        ++tally.notConverged;
        notes.push_back("maximum in doubt: the Engine knows of or suspects a higher ln L than this fit reached");
    } else if (!r.hasConverged()) {
        row.flags |= kNotConverged;
        ++tally.notConverged;
        // The file's verdict can say "converged" while hasConverged() is false. It is then left
        // out, so the note does not read "not converged (converged)".
        notes.push_back("not converged" + (r.verdict.empty() || r.verdict == results_schema::verdict::kConverged
                                               ? std::string()
                                               : " (" + r.verdict + ")"));
    }
    if (r.otherMaxima && *r.otherMaxima > 0) {
        row.flags |= kOtherMaxima;
        notes.push_back(plural(static_cast<std::size_t>(*r.otherMaxima), "other maximum", "other maxima") +
                        " of ln L within 2 units" +
                        (r.otherMaximumBelow ? " (the nearest " + formatShort(*r.otherMaximumBelow) + " below)"
                                             : std::string()) +
                        ": the data fit two sets of estimates almost equally well; Wald intervals unreliable");
    }
    // Only a NOVAR that is given and true sets the flag; a file that does not tell leaves the row
    // unmarked.
    if (r.novar && *r.novar) {
        row.flags |= kNoStandardErrors;
        notes.push_back("NOVAR: no standard errors; refit it without NOVAR to have them");
    }
    if (r.notEstimable && *r.notEstimable > 0) {
        row.flags |= kNotEstimable;
        notes.push_back(plural(static_cast<std::size_t>(*r.notEstimable), "parameter", "parameters") +
                        " not estimable: no SE for them or the reals they make");
    }
    for (const std::string& n : r.notes) notes.push_back(n);
    if (r.anyAtBoundary()) {
        row.flags |= kAtBoundary;
        const long count = r.atBoundary.value_or(0);
        notes.push_back((count > 0 ? plural(static_cast<std::size_t>(count), "parameter", "parameters")
                                   : std::string("parameters")) +
                        " at a boundary");
    }
}

// The row's AICc (QAICc when the table is quasi), or the reason it has none and is not ranked:
// a number an earlier row has, a statistic missing, or too many parameters for n.
void setCriterion(const ModelEntry& m, const SelectionTable& table, SelectionRow& row, std::vector<std::string>& notes,
                  RowTally& tally) {
    const ModelResults& r = *m.results;
    // The number is recorded before the other tests, so an earlier row blocks a later one with its
    // number even if it gets no criterion itself. Rows without readable results never come here
    // and claim no number.
    if (!tally.numbersSeen.insert(m.number).second) {
        row.flags |= kRepeatedNumber;
        notes.push_back("the same model number as an earlier row: not ranked");
        return;
    }
    if (r.likelihood != table.likelihood) {
        row.flags |= kOtherLikelihood;
        ++tally.otherLikelihood;
        notes.push_back("fitted by the " + r.likelihood + " likelihood, the ranked models by the " + table.likelihood +
                        " likelihood: their ln L are of different data, so not ranked");
        return;
    }
    if (!row.minus2lnL || !r.k || !r.n) {
        row.flags |= kStatisticsMissing;
        notes.push_back("-2lnL, K or n missing: not ranked");
        return;
    }
    // c-hat is itself an estimated quantity, so a quasi table counts one parameter more in both
    // the penalty and the sample size test.
    const double k = static_cast<double>(*r.k) + (table.quasi ? 1 : 0);
    const double room = *r.n - k - 1;
    // At 0 the last term would divide by zero, and below 0 it would turn into a bonus for more
    // parameters. With K 5 and c-hat 1, n must therefore be above 6.
    if (room > 0) {
        // With -2lnL 200, K 3 and n 50: at c-hat 1 this is 200 + 6 + 24 / 46 = 206.52; at c-hat 2
        // k is 4, which gives 100 + 8 + 40 / 45 = 108.89.
        row.criterion = *row.minus2lnL / table.cHat + 2 * k + 2 * k * (k + 1) / room;
        return;
    }
    row.flags |= kCriterionUndefined;
    ++tally.undefined;
    // The test in the row's own numbers, c-hat counted as one more parameter.
    const std::string n = formatShortest(*r.n), kText = std::to_string(*r.k);
    notes.push_back(table.quasi
                        ? "QAICc undefined: n - (K + 1) - 1 = " + n + " - (" + kText + " + 1) - 1 <= 0: not ranked"
                        : "AICc undefined: n - K - 1 = " + n + " - " + kText + " - 1 <= 0: not ranked");
}

// Model i's row before ranking: its statistics, flags, criterion and note.
SelectionRow selectionRow(const ProjectResults& project, std::size_t i, const SelectionTable& table, RowTally& tally) {
    const ModelEntry& m = project.models[i];
    SelectionRow row;
    row.model = i;
    row.name = m.name;
    row.formulas = m.formulas;
    row.number = m.number;
    std::vector<std::string> notes;
    if (!m.results) {
        describeWithoutResults(m, row, notes, tally);
    } else {
        const ModelResults& r = *m.results;
        row.k = r.k;
        row.notEstimable = r.notEstimable;
        row.n = r.n;
        row.minus2lnL = r.deviance();
        row.aic = r.aic;
        // The file's own AIC is preferred; else -2lnL + 2K, so 200 with K 3 gives 206. c-hat plays
        // no part in this column, even in a quasi table.
        if (!row.aic && row.minus2lnL && r.k) row.aic = *row.minus2lnL + 2.0 * static_cast<double>(*r.k);
        describeFit(r, row, notes, tally);
        // The range covers every model that gives an n, including those that end up not ranked.
        if (r.n) {
            tally.nMin = tally.nMin ? std::min(*tally.nMin, *r.n) : *r.n;
            tally.nMax = tally.nMax ? std::max(*tally.nMax, *r.n) : *r.n;
        }
        // Must come after the statistics are filled in, because it reads row.minus2lnL. Its reason
        // for not ranking also ends up behind the notes on the fit.
        setCriterion(m, table, row, notes, tally);
    }
    for (std::size_t j = 0; j < notes.size(); ++j) row.note += (j ? "; " : "") + notes[j];
    return row;
}

// Orders the rows, best criterion first and those without one after by number; gives each
// ranked row its rank, delta, weight and cumulative weight, and every row its verdict.
void rankRows(const ProjectResults& project, SelectionTable& table) {
    // Rows with a criterion must form the front of the table: the loop that sums the weights stops
    // at the first row without one.
    std::stable_sort(table.rows.begin(), table.rows.end(), [](const SelectionRow& a, const SelectionRow& b) {
        if (a.criterion.has_value() != b.criterion.has_value()) return a.criterion.has_value();
        if (a.criterion && *a.criterion != *b.criterion) return *a.criterion < *b.criterion;
        return a.number < b.number;
    });
    double best = 0, total = 0;
    for (const auto& row : table.rows) {
        if (!row.criterion) break;
        // total is 0 only at the first row, which then adds exp(0) = 1, so best is set once.
        // Taking the difference from best matters: at a criterion of 2000, exp(-1000) would
        // underflow to 0.
        if (total == 0) best = *row.criterion;
        total += std::exp(-(*row.criterion - best) / 2);
    }
    double cumulative = 0;
    std::size_t rank = 0;
    for (auto& row : table.rows) {
        if (row.criterion) {
            // Equal criteria still get successive ranks, in the order of their model numbers.
            row.rank = ++rank;
            row.delta = *row.criterion - best;
            // Criteria of 100 and 102 give terms 1 and exp(-1) = 0.368, so the weights are 0.731
            // and 0.269.
            row.weight = std::exp(-*row.delta / 2) / total;
            cumulative += *row.weight;
            // Rounding in the sum could carry it slightly above 1, so it is capped.
            row.cumulativeWeight = std::min(cumulative, 1.0);
        }
        const ModelEntry& m = project.models[row.model];
        // Needs the final flags and duplicateOf, so markDuplicates must have run before.
        row.verdict = verdictText(row.flags, m.results ? &*m.results : nullptr, row.duplicateOf);
    }
}

// The notes on the whole table: the c-hat used, and how many models were left out and why.
std::vector<std::string> tableNotes(const SelectionTable& table, double cHat, const RowTally& tally,
                                    std::size_t duplicates) {
    std::vector<std::string> notes;
    // Uses the c-hat as it was given, because table.cHat already reads 1 in this case. A c-hat of
    // exactly 1 needs no note.
    if (std::isfinite(cHat) && cHat < 1 && cHat > 0) notes.push_back("c-hat below 1 is taken as 1 (no adjustment)");
    if (table.quasi)
        notes.push_back("QAICc with c-hat " + formatShort(table.cHat) + ": K counts one more parameter for c-hat");
    if (tally.withoutResults > 0)
        notes.push_back(plural(tally.withoutResults, "model has", "models have") +
                        " no readable results file: shown with the listing's ln L and AIC, "
                        "left out of the ranking and of averaging");
    notes.insert(notes.end(), tally.brokenFiles.begin(), tally.brokenFiles.end());
    if (tally.otherLikelihood > 0)
        notes.push_back(plural(tally.otherLikelihood, "model is", "models are") + " fitted by another likelihood than the " +
                        table.likelihood + " likelihood of the ranked models (cohort lines against HISTORY lines, "
                        "whose ln L are of different data): not ranked and not averaged; the table ranks the "
                        "likelihood most models have (on a tie the full-history one)");
    if (tally.undefined > 0)
        notes.push_back(plural(tally.undefined, "model has", "models have") +
                        " too many parameters for the sample size (" +
                        (table.quasi ? "n - (K + 1) - 1 <= 0, c-hat counting as a parameter" : "n - K - 1 <= 0") +
                        "): not ranked");
    if (duplicates > 0)
        notes.push_back(plural(duplicates, "model is the same fit", "models are the same fit") +
                        " as a ranked one (one model in another parametrisation, or the same -2lnL, K and n): not "
                        "ranked, so no fit counts twice in the weights or the averages");
    if (tally.notConverged > 0)
        notes.push_back(plural(tally.notConverged, "model has", "models have") +
                        " not converged or a maximum in doubt: ranked and marked, but left out of "
                        "averaging unless asked; check them before relying on them");
    if (tally.nMin && tally.nMax && *tally.nMin != *tally.nMax)
        notes.push_back("the models differ in sample size n: models fitted to different data "
                        "cannot be compared by AICc");
    return notes;
}

}  // namespace

SelectionTable computeSelection(const ProjectResults& project, double cHat) {
    SelectionTable table;
    // NaN, infinity and anything up to 1 give a plain AICc table with a divisor of 1.
    table.quasi = std::isfinite(cHat) && cHat > 1;
    table.cHat = table.quasi ? cHat : 1;
    // Settled before any row is made, since setCriterion compares each model's likelihood with it.
    table.likelihood = rankedLikelihood(project);
    table.rows.reserve(project.models.size());
    RowTally tally;
    for (std::size_t i = 0; i < project.models.size(); ++i)
        table.rows.push_back(selectionRow(project, i, table, tally));
    // Has to run between making the rows and ranking them: it reads the criteria to find its
    // candidates and removes those of the duplicates, which must not enter the sum of the weights.
    const std::size_t duplicates = markDuplicates(project, table.rows);
    rankRows(project, table);
    table.notes = tableNotes(table, cHat, tally, duplicates);
    return table;
}

std::string selectionColumnTitle(SelectionColumn column, bool quasi) {
    switch (column) {
        case SelectionColumn::Name: return "Model";
        case SelectionColumn::Number: return "#";
        case SelectionColumn::Verdict: return "Fit";
        case SelectionColumn::K: return "K";
        case SelectionColumn::Minus2LnL: return "-2lnL";
        case SelectionColumn::Aic: return "AIC";
        case SelectionColumn::Criterion: return quasi ? "QAICc" : "AICc";
        case SelectionColumn::Delta: return quasi ? "dQAICc" : "dAICc";
        case SelectionColumn::Weight: return quasi ? "QAICc weight" : "AICc weight";
        case SelectionColumn::CumulativeWeight: return "cumulative weight";
    }
    return {};
}

// Brings the numeric columns to one type for sorting. The two text columns give no value, just as
// a number the row lacks does.
std::optional<double> selectionValue(const SelectionRow& r, SelectionColumn c) {
    switch (c) {
        case SelectionColumn::Number: return static_cast<double>(r.number);
        case SelectionColumn::K: return r.k ? std::optional<double>(static_cast<double>(*r.k)) : std::nullopt;
        case SelectionColumn::Minus2LnL: return r.minus2lnL;
        case SelectionColumn::Aic: return r.aic;
        case SelectionColumn::Criterion: return r.criterion;
        case SelectionColumn::Delta: return r.delta;
        case SelectionColumn::Weight: return r.weight;
        case SelectionColumn::CumulativeWeight: return r.cumulativeWeight;
        case SelectionColumn::Name:
        case SelectionColumn::Verdict: break;
    }
    return std::nullopt;
}

void sortSelection(SelectionTable& table, SelectionColumn column, bool descending) {
    // The tie-breaker for every column: ranked rows first, by rank, then the others by number. It
    // ignores `descending`, so equal values stay in rank order either way.
    auto rankOrder = [](const SelectionRow& a, const SelectionRow& b) {
        if (a.ranked() != b.ranked()) return a.ranked();
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.number < b.number;
    };
    std::sort(table.rows.begin(), table.rows.end(), [&](const SelectionRow& a, const SelectionRow& b) {
        if (column == SelectionColumn::Name || column == SelectionColumn::Verdict) {
            // Names follow the generic order, where numbers come before texts, while verdicts
            // compare byte by byte.
            int c = column == SelectionColumn::Name ? compareGeneric(a.name, b.name) : a.verdict.compare(b.verdict);
            if (c != 0) return descending ? c > 0 : c < 0;
            return rankOrder(a, b);
        }
        auto x = selectionValue(a, column), y = selectionValue(b, column);
        // Decided before the direction is looked at, so rows without a value come last in
        // ascending and descending order alike.
        if (x.has_value() != y.has_value()) return x.has_value();
        if (x && *x != *y) return descending ? *x > *y : *x < *y;
        return rankOrder(a, b);
    });
}

}  // namespace kv
