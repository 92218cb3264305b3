/*
 * Finds the reasons why a model cannot be fitted to its input and words each as an error tied to
 * the input file. checkModel first looks at the input as a whole and stops there if that fails;
 * otherwise it goes through the lines, leaving histories to checkHistories. Both paths evaluate
 * the model at beta = 0 and treat real values that are exactly 0 there as fixed. To explain an
 * impossible count, they set fixed entries to 0.5 and see which probabilities become positive.
 */
#include "fitter/check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/numbers.h"

namespace kv::fit {

namespace {

// A recapture state outside 1 to 3 gets no description, but its number still appears in the text.
// The return after the switch serves a kind that none of the cases names.
std::string lineText(const CohortLine& c) {
    const std::string year = std::to_string(c.year);
    switch (c.kind) {
        case LineKind::Recapture: {
            static const char* states[] = {"", "seen with a calf", "known non-breeders",
                                           "seen without a calf"};
            const char* s = c.state >= 1 && c.state <= 3 ? states[c.state] : "";
            return "the COHORT line of females released in year " + year + " " + s + " (state " +
                   std::to_string(c.state) + ")";
        }
        case LineKind::WithinBreeder:
            return "the within-year COHORT line of year " + year + " for breeders";
        case LineKind::WithinNonBreeder:
            return "the within-year COHORT line of year " + year + " for known non-breeders";
        case LineKind::WithinAll:
            return "the within-year COHORT line of year " + year;
    }
    return "the COHORT line";
}

// Cells count from 0 here and from 1 in the message.
std::string cellText(const CohortLine& c, size_t k) {
    const std::string number = "cell " + std::to_string(k + 1);
    if (c.kind == LineKind::Recapture) {
        // Tested first, because the last cell has no year of its own and the formula below would
        // give it one.
        if (k + 1 == c.cells.size()) return number + " (never seen again)";
        // Cells come in pairs per year, with a calf first and without second. For a release in
        // year 3, k = 2 gives 3 + 1 + 1 = 5, so the text is "cell 3 (next seen in year 5 with a
        // calf)".
        const int year = c.year + 1 + static_cast<int>(k / 2);
        return number + (k % 2 == 0 ? " (next seen in year " + std::to_string(year) + " with a calf)"
                                    : " (next seen in year " + std::to_string(year) + " without a calf)");
    }
    // The position in these lists is the cell's index, so their order must follow that of the
    // line's cells. An index past the end leaves the name empty.
    static const char* breeder[] = {"CC", "CN", "NC", "C0", "0C"};
    static const char* nonBreeder[] = {"NN", "N0", "0N"};
    static const char* all[] = {"CC", "CN", "NC", "C0", "0C", "NN", "N0", "0N"};
    const char* name = "";
    if (c.kind == LineKind::WithinBreeder && k < 5) name = breeder[k];
    if (c.kind == LineKind::WithinNonBreeder && k < 3) name = nonBreeder[k];
    if (c.kind == LineKind::WithinAll && k < 8) name = all[k];
    return number + " (" + name + ")";
}

std::string entryText(int p, int t, DataType type) {
    const std::string name = paramName(p, type);
    // Relies on the order of the parameters: those before PiOrAlpha belong to intervals between
    // years, the others to years.
    if (p < PiOrAlpha) return name + " of interval " + std::to_string(t + 1);
    return name + " of year " + std::to_string(t + 1);
}

// A place in the table of reals: parameter p and position t, both counted from 0.
struct Entry {
    int p, t;
};

// The cells that become possible when some fixed entries are freed (set to 0.5).
std::vector<std::vector<bool>> possibleWhenFreed(const Model& model, const std::vector<Entry>& entries) {
    // Works on its own copy of the reals. The value 0.5 serves because neither it nor its
    // complement is 0, so a freed entry cannot itself make a product vanish.
    RealTable r = model.realsAtZero();
    for (const Entry& e : entries) r[static_cast<size_t>(e.p)][static_cast<size_t>(e.t)] = 0.5;
    const auto prob = model.cellProbabilities(r);
    std::vector<std::vector<bool>> possible;
    for (const auto& line : prob) {
        std::vector<bool> row(line.size());
        // An undefined probability (NaN) compares false and so counts as not possible.
        for (size_t k = 0; k < line.size(); ++k) row[k] = line[k] > 0;
        possible.push_back(std::move(row));
    }
    return possible;
}

// A line or cell outside the table counts as not possible.
bool possibleAt(const std::vector<std::vector<bool>>& possible, size_t line, size_t k) {
    return line < possible.size() && k < possible[line].size() && possible[line][k];
}

// "a", "a or b", "a, b or c".
std::string joinOr(const std::vector<std::string>& items) {
    std::string s;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) s += i + 1 == items.size() ? " or " : ", ";
        s += items[i];
    }
    return s;
}

// A count as written: whole numbers without decimals, weighted ones with what they have.
std::string countText(double n) {
    // The bound keeps the conversion to an integer in range; larger or infinite counts take the
    // general format. 12 gives "12" and 2.5 gives "2.5".
    if (n == std::floor(n) && std::abs(n) < 1e15) return formatInteger(static_cast<long long>(n));
    return formatInCLocale("%.6g", n);
}

// The history as the input writes it: "CC N0 00".
std::string historyText(const HistoryLine& h) {
    std::string s;
    for (std::uint8_t c : h.years) {
        if (!s.empty()) s += ' ';
        s += kPairOutcomeNames[c];
    }
    return s;
}

// Whether the history has a calf seen in two successive years.
bool calfInSuccessiveYears(const HistoryLine& h) {
    // Starts at the second year, so a history of one year or none gives false.
    for (size_t j = 1; j < h.years.size(); ++j)
        if (pairHasCalf(h.years[j - 1]) && pairHasCalf(h.years[j])) return true;
    return false;
}

// HISTORY lines: each history with females must have a defined probability that is not 0 for
// every parameter value (tested at beta = 0); an impossible one is explained by the fixed entries
// that, freed, would make it possible.
void checkHistories(const EngineInput& in, const Model& model, std::vector<kv::Error>& errors) {
    // The reals at beta = 0 serve three purposes: they give the probabilities to test, show which
    // entries are fixed, and are the table in which single entries are freed.
    const RealTable atZero = model.realsAtZero();
    const std::vector<double> p = model.historyProbabilities(atZero);
    std::vector<Entry> fixed;
    for (int q = 0; q < kParamCount; ++q)
        for (size_t t = 0; t < atZero[static_cast<size_t>(q)].size(); ++t)
            if (atZero[static_cast<size_t>(q)][t] == 0) fixed.push_back({q, static_cast<int>(t)});
    // Filled at the first impossible history and kept for the later ones, so the model is
    // evaluated once per fixed entry, and not at all when every history is possible.
    std::vector<std::vector<double>> byEntry;
    for (size_t line = 0; line < in.histories.size(); ++line) {
        const HistoryLine& h = in.histories[line];
        if (!(h.count > 0)) continue;
        const std::string what = "the HISTORY line " + historyText(h) + " of " + countText(h.count) + " females";
        // Must come before the test for a positive value: NaN fails that test too and would be
        // reported as an impossible history.
        if (std::isnan(p[line])) {
            errors.push_back({what + " has an undefined probability: " +
                                  model.historyUndefinedReason(static_cast<int>(line), atZero),
                              in.inputName, h.sourceLine});
            continue;
        }
        if (p[line] > 0) continue;
        if (byEntry.empty())
            for (const Entry& e : fixed) {
                RealTable r = atZero;
                r[static_cast<size_t>(e.p)][static_cast<size_t>(e.t)] = 0.5;
                byEntry.push_back(model.historyProbabilities(r));
            }
        std::vector<std::string> causes;
        bool psiCC = false;
        // Each fixed entry was freed by itself, so an entry listed here is enough on its own to
        // make the history possible. If none is, the last of the three wordings below is used.
        for (size_t e = 0; e < fixed.size(); ++e)
            if (byEntry[e][line] > 0) {
                causes.push_back(entryText(fixed[e].p, fixed[e].t, in.type));
                psiCC = psiCC || fixed[e].p == PsiCC;
            }
        std::string why;
        // The special wording needs PSI-CC as the sole cause and a history that does show calves
        // in successive years; otherwise the entries are listed by name.
        if (psiCC && causes.size() == 1 && calfInSuccessiveYears(h))
            why = "a breeder seen with a calf in two successive years while PSI-CC is fixed at 0 (" + causes[0] +
                  " has index 0)";
        else if (!causes.empty())
            why = "it would need " + joinOr(causes) + (causes.size() == 1 ? ", which is" : ", which are") +
                  " fixed at 0 (index 0)";
        else
            why = "several entries fixed at 0 (index 0) together make it impossible";
        errors.push_back({what + ": the model gives this history probability 0 for every parameter value: " + why,
                          in.inputName, h.sourceLine});
    }
}

}  // namespace

// Returns all the errors found in a pass, and an empty list when there are none.
std::vector<kv::Error> checkModel(const EngineInput& in, const Model& model) {
    std::vector<kv::Error> errors;
    if (in.hasHistories()) {
        if (std::none_of(in.histories.begin(), in.histories.end(), [](const HistoryLine& h) { return h.count > 0; }))
            errors.push_back({"the data hold no females: the count of every HISTORY line is 0, so there is nothing to fit",
                              in.inputName, in.histories.front().sourceLine});
    } else if (std::none_of(in.cohorts.begin(), in.cohorts.end(), [](const CohortLine& c) { return c.total > 0; })) {
        // With no cohort lines at all this condition also holds, and the error then carries line
        // number 0.
        errors.push_back({"the data hold no females: the total of every COHORT line is 0, so there is nothing to fit",
                          in.inputName, in.cohorts.empty() ? 0 : in.cohorts.front().sourceLine});
    }
    // Counts the design columns in use, so a column that the PIM does not reach does not count
    // towards the limit.
    const std::size_t K = model.usedColumns().size();
    if (K > static_cast<std::size_t>(kMaxModelParameters)) {
        errors.push_back({"the model has " + std::to_string(K) +
                              " parameters (design columns that the PIM uses), more than the " +
                              std::to_string(kMaxModelParameters) + " the Engine fits",
                          in.inputName, 0});
    }
    // A lack of females and an excess of parameters can be reported together, but either one ends
    // the check before the single lines are looked at.
    if (!errors.empty()) return errors;
    if (in.hasHistories()) {
        checkHistories(in, model, errors);
        return errors;
    }
    const RealTable atZero = model.realsAtZero();
    const auto zeros = model.structuralZeros();

    // The fixed entries, and which cells each one alone, or each PIM row's fixed entries
    // together, would make possible; worked out only when some cell needs an explanation.
    std::vector<Entry> fixed;
    for (int p = 0; p < kParamCount; ++p)
        for (size_t t = 0; t < atZero[static_cast<size_t>(p)].size(); ++t)
            if (atZero[static_cast<size_t>(p)][t] == 0) fixed.push_back({p, static_cast<int>(t)});
    // byEntry follows the order of `fixed`, and byRow has one element per parameter, including
    // those without fixed entries, so that it can be indexed by p.
    std::vector<std::vector<std::vector<bool>>> byEntry, byRow;
    // Tries the narrowest explanation first: one entry alone, then all the fixed entries of one
    // parameter together, then a general sentence. The tables are built at the first call and
    // reused for later cells.
    auto explain = [&](size_t line, size_t k) -> std::string {
        if (byEntry.empty()) {
            for (const Entry& e : fixed) byEntry.push_back(possibleWhenFreed(model, {e}));
            for (int p = 0; p < kParamCount; ++p) {
                std::vector<Entry> row;
                for (const Entry& e : fixed)
                    if (e.p == p) row.push_back(e);
                byRow.push_back(possibleWhenFreed(model, row));
            }
        }
        // Each cause alone would make the cell possible.
        std::vector<std::string> causes;
        bool psiCC = false;
        for (size_t e = 0; e < fixed.size(); ++e)
            if (possibleAt(byEntry[e], line, k)) {
                causes.push_back(entryText(fixed[e].p, fixed[e].t, in.type));
                if (fixed[e].p == PsiCC) psiCC = true;
            }
        const CohortLine& c = in.cohorts[line];
        // State 1 is a release seen with a calf and cell 0 is a sighting with a calf in the next
        // year, which makes two successive years with a calf.
        if (psiCC && causes.size() == 1 && c.kind == LineKind::Recapture && c.state == 1 && k == 0)
            return "a breeder seen with a calf in two successive years while PSI-CC is fixed at 0 (" + causes[0] +
                   " has index 0)";
        if (!causes.empty())
            return "it would need " + joinOr(causes) + (causes.size() == 1 ? ", which is" : ", which are") +
                   " fixed at 0 (index 0)";
        // Reached when no entry is enough alone, for instance when two entries of the same
        // parameter must both differ from 0.
        std::vector<std::string> rows;
        for (int p = 0; p < kParamCount; ++p)
            if (possibleAt(byRow[static_cast<size_t>(p)], line, k)) rows.push_back(paramName(p, in.type));
        if (!rows.empty()) return "it would need entries of " + joinOr(rows) + " that are fixed at 0 (index 0)";
        return "several entries fixed at 0 (index 0) together make it impossible";
    };

    for (size_t line = 0; line < in.cohorts.size(); ++line) {
        const CohortLine& c = in.cohorts[line];
        // A line without females puts no demand on the model, so its undefined or zero
        // probabilities are not reported.
        if (!(c.total > 0)) continue;
        // Asked before the cells are looked at: with undefined probabilities the line gets this
        // one error and its cells are skipped.
        const std::string reason = model.undefinedReason(static_cast<int>(line), atZero);
        if (!reason.empty()) {
            errors.push_back({lineText(c) + " holds " + countText(c.total) +
                                  " females, but its cell probabilities are undefined: " + reason,
                              in.inputName, c.sourceLine});
            continue;
        }
        for (size_t k = 0; k < c.cells.size() && k < zeros[line].size(); ++k) {
            // A probability of 0 matters just where females were counted. Each such cell gets its
            // own error, so one line can produce several.
            if (!(c.cells[k] > 0) || !zeros[line][k]) continue;
            errors.push_back({lineText(c) + ", " + cellText(c, k) + ": a count of " + countText(c.cells[k]) +
                                  " where the model gives probability 0 for every parameter value: " +
                                  explain(line, k),
                              in.inputName, c.sourceLine});
        }
    }
    return errors;
}

}  // namespace kv::fit
