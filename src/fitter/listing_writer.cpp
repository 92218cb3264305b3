/*
 * Turns a finished fit, its input and its goodness-of-fit results into the text of the listing,
 * either as a vector of lines or as one joined string. One Builder is handed through the section
 * writers in a fixed order: heading, echo of the input, what was understood, the fit, the
 * goodness-of-fit test. Free text enters through a filter that defuses marker words, while lines
 * meant to be searched for bypass it and keep fixed columns. The order of sections matters,
 * because several texts point to notes or marks "above". Estimates arrive ready made; the little
 * arithmetic here covers counts, the Wald limits of beta and AIC.
 */
#include "fitter/listing_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/normal_quantile.h"
#include "common/numbers.h"
#include "common/textfile.h"

namespace kv::fit {

namespace {

// Texts the desktop program searches for. Only the lines built for them may hold them.
struct Marker {
    // Matched exactly, capitals included, so the lower-case form of the same words passes.
    const char* text;
    // Must not contain its own marker, or the replacing loop in withoutMarkers would never end.
    // Changing case keeps the length, so columns stay put; only "@@" grows, by one blank.
    const char* harmless;
};
// A new line that is to be searched for needs its marker here and has to be added through
// Builder::marked; through Builder::text it would come out in the harmless form.
constexpr Marker kMarkers[] = {
    {"NAME=", "name="},
    {"PROC STOP", "proc stop"},
    {"@@", "@ @"},
    {"Log-likelihood", "log-likelihood"},
    {"Final function value", "final function value"},
    {"Akaike", "akaike"},
    {"GOODNESS-OF-FIT TEST", "goodness-of-fit test"},
};

// Makes any marker text in a free-text line harmless (a file name, a message).
std::string withoutMarkers(std::string s) {
    for (const Marker& m : kMarkers) {
        std::string text = m.text;
        // Each search starts again from the front, so overlapping hits are caught too: "@@@"
        // becomes "@ @@" and then "@ @ @".
        std::size_t at;
        while ((at = s.find(text)) != std::string::npos) s.replace(at, text.size(), m.harmless);
    }
    return s;
}

// The format must hold exactly one conversion, for a double, since v is the only argument passed.
std::string format(const char* fmt, double v) { return formatInCLocale(fmt, v); }

// "%.*f" without a minus sign on a value that rounds to zero.
std::string fixedText(double value, int decimals) {
    std::string s = formatInCLocale(("%." + std::to_string(decimals) + "f").c_str(), value);
    // Only a text made up of nothing but minus, zeros and point loses its sign: -0.0000001 at six
    // decimals gives "-0.000000" and is printed as "0.000000", while "-0.000001" keeps its minus.
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// Nothing is ever cut: a text longer than the width is returned whole and pushes the rest of its
// row to the right. Fields that must not move use fixedField instead.
std::string padLeft(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string padRight(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// A table number in 12 characters, at least one of them a blank: six decimals, or an exponent
// where that would not fit or would show only zeros.
std::string tableNumber(double v) {
    std::string s;
    // Infinities and NaN are spelled out here, before the size tests below, which are meant for
    // ordinary numbers.
    if (!std::isfinite(v)) {
        s = std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    } else {
        s = fixedText(v, 6);
        // 1234.567890 has 11 characters and stays; 12345.678901 has 12 and becomes 1.2346e+04. A
        // value such as 0.00005 would keep one digit at six decimals, so it is shown as
        // 5.0000e-05. Exact zero is excepted and stays 0.000000.
        if (s.size() > 11 || (v != 0 && std::fabs(v) < 1e-4)) s = format("%.4e", v);
    }
    // The blank in front is added outside the padding, so neighbouring numbers in a row never run
    // together, even when one fills its 11 characters.
    return " " + padLeft(s, 11);
}

// Counts are held as doubles. Whole ones print without a decimal point up to ten digits, and a
// fractional one keeps its fraction: 12 gives "12", 2.5 gives "2.5".
std::string countText(double v) { return format("%.10g", v); }

// An empty optional means that there is no P-value. Below 1e-4 four decimals would show little or
// nothing, so 0.00002 reads 2.000e-05.
std::string pValueText(const std::optional<double>& p) {
    if (!p) return "n/a";
    if (*p >= 1e-4) return fixedText(*p, 4);
    return format("%.3e", *p);
}

std::string statisticText(double v) {
    // NaN fails the comparison with 0 and so takes the "nan" branch; only positive infinity reads
    // "inf".
    if (!std::isfinite(v)) return v > 0 ? "inf" : "nan";
    return fixedText(v, 4);
}

// Collects the listing line by line. The choice of method decides whether marker words survive, so
// each section writer has to pick the right one for every line.
class Builder {
public:
    // For everything that is not itself a marker line, above all text from outside such as file
    // names, notes and messages.
    void text(const std::string& line) { lines_.push_back(withoutMarkers(line)); }
    void blank() { lines_.emplace_back(); }
    // Stores the line unfiltered. Use it only for lines built here to be found by their marker.
    void marked(const std::string& line) { lines_.push_back(line); }
    // Also unfiltered, but for another reason: the echo has to show the input line exactly as it
    // was read.
    void echo(const std::string& line) { lines_.push_back(line); }
    // Moves the lines out, so call it once, after the last section is written.
    std::vector<std::string> take() { return std::move(lines_); }

private:
    std::vector<std::string> lines_;
};

const char* dataTypeText(DataType t) {
    return t == DataType::Standard ? "standard" : "no-known-non-breeders";
}

// Names the cohort line in the goodness-of-fit section. The switch lists each kind without a
// default; the empty string after it is reached only by a value outside those kinds.
std::string cohortTitle(const CohortLine& c) {
    switch (c.kind) {
    case LineKind::Recapture:
        return "Release year " + std::to_string(c.year) + ", state " + std::to_string(c.state);
    case LineKind::WithinBreeder: return "Year " + std::to_string(c.year) + ", breeders seen with a calf";
    case LineKind::WithinNonBreeder: return "Year " + std::to_string(c.year) + ", known non-breeders";
    case LineKind::WithinAll: return "Year " + std::to_string(c.year) + ", all females seen";
    }
    return "";
}

// Labels are matched to a line's cells by position in writeGof, so their order has to be the order
// in which the cells are stored. A recapture line has two labels for each later year and one for
// the rest: released in year 3 of 5 gives C and N in year 4, C and N in year 5, "never seen
// again", five in all. A release in the last year has only that final label.
std::vector<std::string> cellLabels(const CohortLine& c, int years) {
    static const std::vector<std::string> breeder = {"CC", "CN", "NC", "C0", "0C"};
    static const std::vector<std::string> nonBreeder = {"NN", "N0", "0N"};
    static const std::vector<std::string> all = {"CC", "CN", "NC", "C0", "0C", "NN", "N0", "0N"};
    switch (c.kind) {
    case LineKind::Recapture: {
        std::vector<std::string> out;
        for (int j = c.year + 1; j <= years; ++j) {
            out.push_back("C in year " + std::to_string(j));
            out.push_back("N in year " + std::to_string(j));
        }
        out.push_back("never seen again");
        return out;
    }
    case LineKind::WithinBreeder: return breeder;
    case LineKind::WithinNonBreeder: return nonBreeder;
    case LineKind::WithinAll: return all;
    }
    return {};
}

// A file name on one listing line: a line break or other control character in it would
// start a line of its own.
std::string oneLine(std::string s) {
    for (char& c : s) {
        // The cast matters: where char is signed, bytes from 128 up are negative and would count
        // as below 32, turning every accented letter of a file name into question marks. 127 is
        // the DEL control character.
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    }
    return s;
}

// The two file names go through oneLine as well as the marker filter, since they come from the
// user and could hold either line breaks or marker words.
void writeHeading(Builder& b, const ListingHeader& h) {
    b.text(h.program + " " + h.version + "  -  multi-state capture-recapture with misclassified states");
    b.text("Run:     " + h.timestamp);
    b.text("Input:   " + oneLine(h.inputName));
    b.text("Listing: " + oneLine(h.listingName));
    b.blank();
}

void writeEcho(Builder& b, const EngineInput& in) {
    b.text("Input, line by line:");
    // Lines are numbered from 1, while the vector is indexed from 0.
    for (std::size_t k = 0; k < in.sourceLines.size(); ++k) b.echo(echoLine(static_cast<long>(k + 1), in.sourceLines[k]));
    b.blank();
}

// A PIM entry above 0 refers to a row of the design matrix and so can vary; one such entry
// anywhere in the PSI-CC rows is enough.
bool freePsiCC(const EngineInput& in) {
    return std::any_of(in.pim[PsiCC].begin(), in.pim[PsiCC].end(), [](int idx) { return idx > 0; });
}

// The same words stand, broken over three lines, in writeModelUnderstood. listingNotes hands out
// this one-piece form, so a change to one belongs in the other too.
constexpr const char* kPsiCCWarning =
    "PSI-CC has a free parameter with standard data. Standard data count a female seen without a calf in the "
    "year after one with a calf as a known non-breeder, which is exact only when PSI-CC is 0; the estimates are "
    "biased otherwise.";

// Declared ahead because writeUnderstood, which calls both, comes before their definitions.
void writeCohortsUnderstood(Builder& b, const EngineInput& in);
void writeModelUnderstood(Builder& b, const EngineInput& in, const Model& model, const FitResult& fit);

// The histories: their lines and females, the females by year of first sighting, and which
// likelihood is used.
void writeHistoriesUnderstood(Builder& b, const EngineInput& in) {
    // Sums the line counts, not the lines, as one history line can stand for several females. A
    // history without any sighting is included here but appears in no year of the table below.
    double females = 0;
    std::vector<double> first(static_cast<std::size_t>(in.years), 0.0), firstCalf = first;
    for (const HistoryLine& h : in.histories) {
        females += h.count;
        for (std::size_t j = 0; j < h.years.size() && j < first.size(); ++j)
            if (h.years[j] != O00) {
                // The first entry other than O00 settles the year, and the break keeps later
                // sightings out. A line of 3 females first seen in year 2 with a calf adds 3 to
                // first[1] and to firstCalf[1] and nothing elsewhere. The bound on j ignores
                // entries beyond year Y.
                first[j] += h.count;
                if (pairHasCalf(h.years[j])) firstCalf[j] += h.count;
                break;
            }
    }
    b.text("  History lines:      " + std::to_string(in.histories.size()) + " (" + countText(females) + " females)");
    b.text(in.historyForm == HistoryForm::Full
               ? "  Likelihood:         full-history likelihood (hidden Markov model of each history, conditioned"
               : "  Likelihood:         the cohort lines' likelihood, from the histories (restricted form)");
    if (in.historyForm == HistoryForm::Full) b.text("                      on the first sighting)");
    b.text("  Females by year of first sighting:");
    b.text("        year        first seen   with a calf");
    for (std::size_t j = 0; j < first.size(); ++j)
        b.text(padLeft(std::to_string(j + 1), 12) + padLeft(countText(first[j]), 18) + padLeft(countText(firstCalf[j]), 14));
    // The test on years comes before back(), which must not be called on an empty vector. The
    // difference is the number first seen without a calf in the last year: 10 seen, 4 with a calf,
    // gives 6.
    if (in.type == DataType::Standard && in.years >= 1 && first.back() > firstCalf.back())
        b.text("  Note: the " + countText(first.back() - firstCalf.back()) + " females first seen without a calf in year " +
               std::to_string(in.years) + " add nothing (PI has no entry for the last year).");
    if (!in.hasCovariates()) return;
    b.text("  Individual covariates (range over the years from each female's first sighting on):");
    for (std::size_t c = 0; c < in.covariateNames.size(); ++c) {
        // A name without a stored range falls back to a default CovariateRange instead of reading
        // past the end.
        const CovariateRange r = c < in.covariateRanges.size() ? in.covariateRanges[c] : CovariateRange{};
        b.text("    " + in.covariateNames[c] + ": " + countText(r.min) + " to " + countText(r.max));
    }
    b.text("  Each line's likelihood uses its own reals; the real parameters below are at the covariates'");
    b.text("  means (weighted by the lines' counts, over the lines with a value in the years of each row).");
}

void writeUnderstood(Builder& b, const EngineInput& in, const Model& model, const FitResult& fit) {
    b.text("Understood:");
    b.text("  Data type:          " + std::string(dataTypeText(in.type)));
    b.text("  Years (Y):          " + std::to_string(in.years));
    // Only one of the two summaries is written, depending on whether the input has HISTORY lines;
    // the model part follows in either case.
    if (in.hasHistories()) writeHistoriesUnderstood(b, in);
    else writeCohortsUnderstood(b, in);
    writeModelUnderstood(b, in, model, fit);
}

void writeCohortsUnderstood(Builder& b, const EngineInput& in) {
    int recaptureLines = 0;
    // The comparison adds 1 or 0, so this counts the recapture lines; the remainder are the
    // within-year lines.
    for (const CohortLine& c : in.cohorts) recaptureLines += c.kind == LineKind::Recapture;
    b.text("  Cohort lines:       " + std::to_string(in.cohorts.size()) + " (" + std::to_string(recaptureLines) +
           " in the recapture block, " + std::to_string(in.cohorts.size() - recaptureLines) + " within years)");
    if (recaptureLines > 0) {
        b.text("  Releases (R) by release year and state, recapture block:");
        b.text("        year      state 1      state 2      state 3");
        std::string row;
        for (const CohortLine& c : in.cohorts) {
            if (c.kind != LineKind::Recapture) continue;
            // A table row is built from three cohort lines: state 1 starts it with the year, every
            // state adds its total, state 3 writes it out. This relies on the lines of a year
            // coming in the order 1, 2, 3.
            if (c.state == 1) row = padLeft(std::to_string(c.year), 12);
            row += padLeft(countText(c.total), 13);
            if (c.state == 3) b.text(row);
        }
    }
    b.text("  Females by year, within-year block:");
    if (in.type == DataType::Standard) {
        b.text("        year     breeders   known non-breeders");
        std::string row;
        for (const CohortLine& c : in.cohorts) {
            // The breeders' line of a year only prepares the row; the known non-breeders' line
            // after it completes and writes it. Were the order reversed, the row would carry the
            // breeders of another year.
            if (c.kind == LineKind::WithinBreeder) row = padLeft(std::to_string(c.year), 12) + padLeft(countText(c.total), 13);
            if (c.kind == LineKind::WithinNonBreeder) b.text(row + padLeft(countText(c.total), 21));
        }
    } else {
        b.text("        year    females seen");
        for (const CohortLine& c : in.cohorts) {
            if (c.kind == LineKind::WithinAll) b.text(padLeft(std::to_string(c.year), 12) + padLeft(countText(c.total), 16));
        }
    }
}

void writeModelUnderstood(Builder& b, const EngineInput& in, const Model& model, const FitResult& fit) {
    b.text("  Design matrix:      " + std::to_string(in.designRows) + " rows x " + std::to_string(in.designCols) +
           " columns" + (in.identity ? ", identity" : ""));
    // Holds column numbers counted from 0. The binary search below needs them in ascending order.
    const std::vector<int>& used = model.usedColumns();
    b.text("  Parameters (K):     " + std::to_string(used.size()) + " design columns used by the PIM");
    std::string unused;
    for (int j = 0; j < model.columnCount(); ++j) {
        // Shifted by one for the reader. With 4 columns of which 0 and 2 are used, the text
        // becomes " 2 4", and substr(1) drops the leading blank.
        if (!std::binary_search(used.begin(), used.end(), j)) unused += " " + std::to_string(j + 1);
    }
    b.text("  Unused columns:     " + (unused.empty() ? std::string("none") : unused.substr(1)));
    b.text("  Options:            MAXFN=" + std::to_string(in.maxfn) + ", NSIG=" + std::to_string(in.nsig) +
           (in.novar ? ", NOVAR (no standard errors or intervals)" : ""));
    for (const std::string& note : in.notes) b.text("  Note: " + note);
    // The same condition guards the warning in listingNotes, and the order there is also the same:
    // input notes, warning, fit notes. Keep the two in step so that both report the same things.
    if (in.type == DataType::Standard && freePsiCC(in) && !in.hasHistories()) {
        b.text("  Warning: PSI-CC has a free parameter with standard data. Standard data count a female seen");
        b.text("           without a calf in the year after one with a calf as a known non-breeder, which is");
        b.text("           exact only when PSI-CC is 0; the estimates are biased otherwise.");
    }
    for (const std::string& note : fit.notes) b.text("  Note: " + note);
    b.blank();
}

// Only a converged fit has the rounding variant; the other verdicts ignore roundingLimited. The
// result ends the "Final function value" line.
std::string verdictText(const FitResult& fit) {
    switch (fit.verdict) {
    case Verdict::Converged: return fit.roundingLimited ? "converged (gradient limited by rounding)" : "converged";
    case Verdict::MaximumInDoubt: return "not converged (maximum in doubt)";
    case Verdict::MaxEvaluations: return "not converged (MAXFN reached)";
    case Verdict::Failed: return "not converged (failed)";
    }
    return "";
}

// A profile bound, or "missing" where it could not be found (NaN).
std::string profileBound(double v) {
    // Padded to 12 characters, the width of tableNumber, so the columns stay aligned.
    return std::isnan(v) ? padLeft("missing", 12) : tableNumber(v);
}

// Profile-likelihood intervals of the entries that have one (not under NOVAR).
void writeProfiles(Builder& b, const EngineInput& in, const FitResult& fit) {
    // Also leaves when there are no reals at all, since none_of is true for an empty range; a
    // heading over an empty table is avoided.
    if (in.novar || std::none_of(fit.reals.begin(), fit.reals.end(), [](const RealEstimate& r) { return r.hasProfile; }))
        return;
    b.text("  Profile-likelihood 95% intervals (ln L maximised with the parameter held; the bounds are where");
    b.text("  2 (ln L max - ln L profile) = 3.8415; a side that reaches 0 or 1 first ends there; a side");
    b.text("  whose bound could not be found reads \"missing\", the reason in the notes above; where another");
    b.text("  maximum lies inside the 95% region, the interval takes in the part around it, and a region that");
    b.text("  is not one interval gives its pieces):");
    b.text("   parameter   entry   index    estimate   95% lower   95% upper");
    for (const RealEstimate& r : fit.reals) {
        if (!r.hasProfile) continue;
        std::string pieces;
        // The first piece brings the introduction, later ones are joined by "and". Two pieces read
        // "not one interval: [0.100000, 0.200000] and [0.400000, 0.500000]". Without pieces the
        // string stays empty and the row ends as usual.
        for (const auto& [lo, hi] : r.profilePieces)
            pieces += (pieces.empty() ? "   not one interval: [" : " and [") + fixedText(lo, 6) + ", " + fixedText(hi, 6) + "]";
        // entry counts from 0 and is raised by one for print; designRow is printed as it stands.
        b.text("   " + padRight(paramName(r.param, in.type), 9) + padLeft(std::to_string(r.entry + 1), 8) +
               padLeft(std::to_string(r.designRow), 8) + tableNumber(r.value) + profileBound(r.profileLower) +
               profileBound(r.profileUpper) + (r.atBoundary ? "   at boundary" : "") + pieces);
    }
    b.text("  Profile fits: " + std::to_string(fit.profileEvaluations) + " evaluations.");
    b.blank();
}

// The other maxima within kOtherMaximumLnL whose reals differ materially, with those reals.
void writeMaxima(Builder& b, const EngineInput& in, const FitResult& fit) {
    if (fit.maxima.empty()) return;
    b.text("  Other maxima of ln L within " + format("%g", kOtherMaximumLnL) +
           " units of the estimate (the reals that differ by more than " + format("%g", kMaterialDifference) + "):");
    for (const OtherMaximum& m : fit.maxima) {
        // Both differences are in units of ln L: with -100 at the estimate and -101.5 at the other
        // maximum this reads "1.5 below the estimate".
        b.text("    ln L " + fixedText(m.logLik, 6) + ", " + format("%.4g", fit.logLik - m.logLik) +
               " below the estimate; on the straight line between them ln L falls by " + format("%.4g", m.dip));
        b.text("   parameter   entry   index    estimate       there   (entries that share an index: the first)");
        std::vector<int> shown;
        // differing and values run in parallel, the first holding positions in fit.reals and the
        // second the values at the other maximum. The loop stops at the shorter of the two.
        for (size_t k = 0; k < m.differing.size() && k < m.values.size(); ++k) {
            const RealEstimate& r = fit.reals[m.differing[k]];
            // Entries with the same design row share one real parameter, so only the first is
            // shown. The list starts empty for each maximum.
            if (std::find(shown.begin(), shown.end(), r.designRow) != shown.end()) continue;
            shown.push_back(r.designRow);
            b.text("   " + padRight(paramName(r.param, in.type), 9) + padLeft(std::to_string(r.entry + 1), 8) +
                   padLeft(std::to_string(r.designRow), 8) + tableNumber(r.value) + tableNumber(m.values[k]));
        }
    }
    // Refers to the marks set by writeReals, which therefore has to run before this section.
    b.text("  The Wald intervals of these reals rest on one maximum: they are marked unreliable above.");
    b.blank();
}

// The end of the search: ln L, the verdict and its message, the starts, the largest gradient.
void writeSearchSummary(Builder& b, const FitResult& fit) {
    // The sign is turned, as the line reports -ln L: a ln L of -100 prints as 100.000000. It
    // begins with a marker and so must not pass through text().
    b.marked("Final function value (-ln L) = " + fixedText(-fit.logLik, 6) + "   iterations " +
             std::to_string(fit.iterations) + ", evaluations " + std::to_string(fit.evaluations) + ": " +
             verdictText(fit));
    if (!fit.message.empty()) b.text("  " + fit.message);
    // startsRequested includes the initial values, hence one less for the random starts: 10 means
    // the initial values and 9 random ones. With a single start there is nothing to compare.
    if (fit.startsRequested > 1) {
        b.text("  Starts: " + std::to_string(fit.startsRequested) + " (the initial values and " +
               std::to_string(fit.startsRequested - 1) + " random ones); " + std::to_string(fit.startsReachedBest) +
               " reached the best ln L (within " + format("%.0e", kStartsTolerance) + " x max(1, |ln L|))");
        if (fit.startsReachedBest == 1)
            b.text("  The best ln L was reached only once: more starts may find a higher one.");
    }
    b.text("  Largest gradient component: " + format("%.3e", fit.maxGradient));
    b.blank();
}

// beta by design column, with its SE and Wald interval unless NOVAR; a named column (a "design
// names" statement) carries its name at the end of the row.
void writeCoefficients(Builder& b, const EngineInput& in, const Model& model, const FitResult& fit) {
    const bool withSE = !in.novar;
    const bool named = !in.designNames.empty();
    // The column number takes 12 characters and each table number 12 more: 12 + 4 x 12 = 60 with
    // SE and interval, 12 + 12 = 24 with beta alone.
    const std::size_t nameAt = withSE ? 60 : 24;  // where the header's last number column ends
    // Short rows, such as unused columns, are filled up so that the names line up under their
    // head. A row already longer than that is not cut; its name just starts further right.
    auto withName = [&](const std::string& row, std::size_t u) {
        if (!named || u >= in.designNames.size()) return row;
        return padRight(row, nameAt) + "   " + in.designNames[u];
    };
    b.text("  Coefficients beta (logit link), by design column:");
    b.text(std::string(withSE ? "      column        beta          SE   95% lower   95% upper" : "      column        beta") +
           (named ? "   name" : ""));
    for (int j = 0; j < model.columnCount(); ++j) {
        std::size_t u = static_cast<std::size_t>(j);
        std::string row = padLeft(std::to_string(j + 1), 12);
        // The vectors of the fit may be shorter than the number of columns, so each is checked
        // before use. A missing entry counts as unused here, and as estimable further down.
        bool used = u < fit.used.size() && fit.used[u];
        double beta = u < fit.beta.size() ? fit.beta[u] : 0.0;
        if (!used) {
            b.text(withName(row + "      unused", u));
            continue;
        }
        row += tableNumber(beta);
        bool estimable = u >= fit.estimable.size() || fit.estimable[u];
        // The boundary is tested first: a column that is both at a boundary and not estimable is
        // reported as at a boundary, and neither case gets an SE or interval.
        if (u < fit.columnAtBoundary.size() && fit.columnAtBoundary[u]) {
            row += "   at boundary";
        } else if (!estimable) {
            row += "   not estimable";
        } else if (withSE) {
            double se = u < fit.betaSE.size() ? fit.betaSE[u] : 0.0;
            // The limits are beta plus and minus about 1.96 standard errors, on the logit scale.
            // With beta 0.5 and SE 0.2 they are about 0.108 and 0.892.
            row += tableNumber(se) + tableNumber(beta - kNormal975 * se) + tableNumber(beta + kNormal975 * se);
        }
        b.text(withName(row, u));
    }
    b.blank();
}

// The real parameters by PIM row and entry, with SE and Wald interval unless NOVAR.
void writeReals(Builder& b, const EngineInput& in, const FitResult& fit) {
    const bool withSE = !in.novar;
    b.text("  Real parameters, by PIM row and entry:");
    b.text(withSE ? "   parameter   entry   index    estimate          SE   95% lower   95% upper"
                  : "   parameter   entry   index    estimate");
    for (const RealEstimate& r : fit.reals) {
        std::string row = "   " + padRight(paramName(r.param, in.type), 9) + padLeft(std::to_string(r.entry + 1), 8) +
                          padLeft(std::to_string(r.designRow), 8);
        // A fixed entry is shown as 0 without looking at r.value, and none of the later marks
        // apply to it.
        if (r.fixed) {
            row += tableNumber(0.0) + "       fixed";
        } else {
            row += tableNumber(r.value);
            if (r.atBoundary) {
                row += "   at boundary";
            } else if (!r.estimable) {
                row += "   not estimable";
            } else if (withSE) {
                row += tableNumber(r.se) + tableNumber(r.lower) + tableNumber(r.upper);
            }
            // Added after the cases above instead of being one of them, so it can follow an
            // interval as well as "at boundary". Under NOVAR there is no interval to warn about
            // and it is left out.
            if (r.waldUnreliable && withSE)
                row += r.movedAtOtherMaximum ? "   unreliable: another maximum" : "   unreliable: states swap";
        }
        b.text(row);
    }
    b.blank();
}

// How many parameters the data can estimate, the columns that cannot be, those at a boundary.
void writeParameterCounts(Builder& b, const EngineInput& in, const FitResult& fit) {
    std::string count = "  Parameters the data can estimate: " + std::to_string(fit.estimableCount) + " of " +
                        std::to_string(fit.parameterCount);
    std::string marked;
    for (std::size_t j = 0; j < fit.used.size(); ++j) {
        // Collects used columns only, numbered from 1; an unused column is not a parameter and is
        // not reported as failing to be estimable.
        if (fit.used[j] && j < fit.estimable.size() && !fit.estimable[j]) marked += " " + std::to_string(j + 1);
    }
    if (!marked.empty()) count += "; columns marked not estimable:" + marked;
    b.text(count);
    // The limits are printed from the constants themselves, so the text follows when they change.
    b.text("  Used columns at a boundary (estimate within " + format("%.0e", kBoundaryTolerance) +
           " of 0 or 1, or beyond " + format("%g", kBoundaryLogit) +
           " on the logit scale with its Wald interval there reaching 0; no standard error): " +
           std::to_string(fit.boundaryCount) +
           "; not estimable: " + std::to_string(fit.notEstimableCount));
    if (in.novar) b.text("  NOVAR: no standard errors or intervals.");
    b.blank();
}

// The order is part of the meaning: the reals come before the other maxima, whose closing line
// refers to marks above. The derived lines pass through the marker filter like any free text.
void writeFitBlock(Builder& b, const EngineInput& in, const Model& model, const FitResult& fit) {
    writeSearchSummary(b, fit);
    writeCoefficients(b, in, model, fit);
    writeReals(b, in, fit);
    writeMaxima(b, in, fit);
    writeProfiles(b, in, fit);
    for (const std::string& line : derivedListingLines(in, fit)) b.text(line);
    writeParameterCounts(b, in, fit);

    // K is the full parameter count, including parameters at a boundary or not estimable. With ln
    // L = -100 and K = 5, AIC = 200 + 10 = 210.
    double aic = -2.0 * fit.logLik + 2.0 * fit.parameterCount;
    b.marked(logLikelihoodLine(fit.logLik, aic));
    b.marked("Akaike's information criterion: AIC = -2 ln L + 2K = " + statisticText(aic) +
             "  (K = " + std::to_string(fit.parameterCount) + ")");
    b.blank();
}

void writeGof(Builder& b, const EngineInput& in, const GofResult& gof) {
    b.marked("GOODNESS-OF-FIT TEST");
    // Histories still get a totals line, filled with zeros, so that a search for its marker
    // succeeds with the columns in their places. gof is not read in this branch.
    if (in.hasHistories()) {
        // The histories have no table of cells with expected counts: the tests are not made.
        b.text("  Not computed for HISTORY lines: the full-history likelihood has no table of cells with expected");
        b.text("  counts to test against. df, G and chi-square read 0; the P-values and c-hat read n/a.");
        b.blank();
        // The widths repeat those of gofTotalsLine: 17 for the label, 4, 10, then 8 for the four
        // blanks plus the 4-character pooled df, and 10.
        b.text(std::string(17, ' ') + padLeft("df", 4) + padLeft("G", 10) + padLeft("pooled", 8) + padLeft("chi-sq", 10));
        b.marked(gofTotalsLine(0, 0, 0, 0));
        b.marked("GOODNESS-OF-FIT TEST totals: not computed for HISTORY lines; P = n/a, c-hat = n/a");
        return;
    }
    b.text("  Expected E = R x P. Cells that are 0 for every parameter value (structural zeros) take no part.");
    b.text("  G = 2 sum O ln(O/E) over cells with O > 0. For chi-square the cells of a line are pooled in");
    b.text("  order until a group expects at least 2; a short last group joins the one before it.");
    b.blank();
    for (const GofLine& l : gof.lines) {
        // cohort is a position in in.cohorts and must be valid for this very input; the title, the
        // total and the labels are all taken from there.
        const CohortLine& c = in.cohorts[static_cast<std::size_t>(l.cohort)];
        b.text("  " + cohortTitle(c) + " (input line " + std::to_string(c.sourceLine) + "), R = " + countText(c.total));
        b.text("      cell                   observed    expected   group");
        std::vector<std::string> labels = cellLabels(c, in.years);
        for (std::size_t k = 0; k < l.cells.size(); ++k) {
            const GofCell& cell = l.cells[k];
            // Should a line have more cells than labels, the extra ones are called by their number
            // instead of reading past the end.
            std::string label = k < labels.size() ? labels[k] : "cell " + std::to_string(k + 1);
            std::string row = "      " + padRight(label, 20) + padLeft(countText(cell.observed), 12) +
                              tableNumber(cell.expected);
            // A structural zero belongs to no pooling group, so the note takes the place of the
            // group number, which is otherwise counted from 1.
            row += cell.structuralZero ? "   structural zero" : padLeft(std::to_string(cell.group + 1), 8);
            b.text(row);
        }
        b.text("      G = " + statisticText(l.g) + "   chi-square = " + statisticText(l.chiSquare) +
               "   df = " + std::to_string(l.df) + "   groups = " + std::to_string(l.groups));
        b.blank();
    }
    // Parameters at a boundary are not charged against the degrees of freedom: K = 7 with 2 at a
    // boundary takes away 5. AIC, by contrast, uses the whole K.
    if (gof.boundaryCount == 0) {
        b.text("  K = " + std::to_string(gof.parameterCount) + " is taken from both df.");
    } else {
        b.text("  K = " + std::to_string(gof.parameterCount) + " less " + std::to_string(gof.boundaryCount) +
               " at a boundary (they fit no cell) = " + std::to_string(gof.parameterCount - gof.boundaryCount) +
               " is taken from both df.");
    }
    // Column heads over the fields of the totals line below.
    b.text(std::string(17, ' ') + padLeft("df", 4) + padLeft("G", 10) + padLeft("pooled", 8) + padLeft("chi-sq", 10));
    b.marked(gofTotalsLine(gof.df, gof.g, gof.pooledDf, gof.chiSquare));
    std::string chat = gof.cHat ? statisticText(*gof.cHat) : "n/a";
    b.marked("GOODNESS-OF-FIT TEST totals: df = " + std::to_string(gof.df) + ", G = " + statisticText(gof.g) +
             ", P = " + pValueText(gof.pG) + "; pooled df = " + std::to_string(gof.pooledDf) + ", chi-square = " +
             statisticText(gof.chiSquare) + ", P = " + pValueText(gof.pChiSquare) + "; c-hat = " + chat);
}

}  // namespace

// Gives exactly width characters, whatever the value, for lines read by position. Decimals are
// given up one at a time until the number fits: -1234567.891 in 12 characters from 5 decimals has
// 14, then 13, and fits at 3 as "-1234567.891". If even no decimals fit, or the value is not
// finite, the field is filled with asterisks.
std::string fixedField(double value, int width, int maxDecimals) {
    std::size_t w = static_cast<std::size_t>(width);
    if (!std::isfinite(value)) return std::string(w, '*');
    for (int d = maxDecimals; d >= 0; --d) {
        std::string s = fixedText(value, d);
        if (s.size() <= w) return padLeft(s, w);
    }
    return std::string(w, '*');
}

// Counting from 0, ln L fills characters 16 to 27 and AIC 38 to 51. Changing any of the fixed text
// moves these fields.
std::string logLikelihoodLine(double logLik, double aic) {
    // The marker, two characters, then ln L in the 12 characters from the marker's position + 16.
    return "Log-likelihood =" + fixedField(logLik, 12, 5) + "     AIC =" + fixedField(aic, 14, 5);
}

// Counting from 0, the fields are df at 17 to 20, G at 21 to 30, pooled df at 35 to 38 and
// chi-square at 39 to 48. A change here also needs the column heads in writeGof to change.
std::string gofTotalsLine(int df, double g, int pooledDf, double chiSquare) {
    auto integer = [](int v) {
        std::string s = std::to_string(v);
        // An integer that needs more than 4 characters, the minus included, becomes asterisks
        // instead of shifting the fields after it: 12345 gives "****".
        return s.size() <= 4 ? padLeft(s, 4) : std::string(4, '*');
    };
    std::string line = padRight("@@ Totals", 17);
    line += integer(df);
    line += fixedField(g, 10, 4);
    line += "    ";
    line += integer(pooledDf);
    line += fixedField(chiSquare, 10, 4);
    return line + "   (df, G, pooled df, chi-square)";
}

std::string echoLine(long number, const std::string& line) {
    char margin[32];
    // The margin is 11 characters for numbers up to 999999: six for the number and five blanks.
    // Only the number goes through the buffer; the input line is appended as a string, so its
    // length does not matter.
    std::snprintf(margin, sizeof margin, "%6ld     ", number);
    return margin + line;
}

// Builds the complete listing in memory and writes no file. The sections must keep this order, as
// the notes printed under "Understood" are referred to later as those above.
std::vector<std::string> listingLines(const ListingHeader& header, const EngineInput& in, const Model& model,
                                      const FitResult& fit, const GofResult& gof) {
    Builder b;
    writeHeading(b, header);
    writeEcho(b, in);
    writeUnderstood(b, in, model, fit);
    writeFitBlock(b, in, model, fit);
    writeGof(b, in, gof);
    return b.take();
}

std::string writeListing(const ListingHeader& header, const EngineInput& in, const Model& model,
                         const FitResult& fit, const GofResult& gof) {
    return joinLinesCrlf(listingLines(header, in, model, fit, gof));
}

// The notes and the warning without the listing's layout: no "Note:" prefix, no line breaks and no
// marker filter. It copies in.notes, so the input is left as it was.
std::vector<std::string> listingNotes(const EngineInput& in, const FitResult& fit) {
    std::vector<std::string> notes = in.notes;
    if (in.type == DataType::Standard && freePsiCC(in) && !in.hasHistories()) notes.emplace_back(kPsiCCWarning);
    notes.insert(notes.end(), fit.notes.begin(), fit.notes.end());
    return notes;
}

}  // namespace kv::fit
