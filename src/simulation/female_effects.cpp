/*
 * Reads a small text language that defines covariates of simulated females and their effects on
 * rate rows, then draws the values and sums the effects. parseFemaleEffects feeds the lines one by
 * one to an EffectsReader, which stops at the first bad line and otherwise builds a FemaleEffects.
 * drawFemale turns that into one value per covariate and year, and logitOffset adds up what those
 * values contribute to a row in a year. Covariates and factor levels are referred to by their
 * position, so the lists must keep their order after parsing.
 */
#include "simulation/female_effects.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "common/file_limits.h"
#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

namespace {

// A file of a few statements: a typo cannot make it large.
constexpr std::uintmax_t kMaxEffectsFileBytes = std::uintmax_t{1} << 20;

// Splits a line at blanks, tabs and carriage returns, after cutting it at the first '#', even one
// inside a word. "effect SRV-C age 0.5 # note" gives four words. The words are views into the line
// and must not outlive it.
std::vector<std::string_view> wordsOf(std::string_view line) {
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        // Trailing blanks leave i and j both at the end of the line, and this test keeps an empty
        // word from being added.
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

// Since '=' is not allowed in a name, effect() can cut a term such as site=A at its first '='. The
// casts are needed because the character functions are undefined for negative char values.
bool isName(std::string_view w) {
    if (w.empty() || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_')) return false;
    return std::all_of(w.begin(), w.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    });
}

// Upper and lower case are equal here, so "srv-c" finds SRV-C, while statement words and covariate
// names must match exactly. The result is the row number logitOffset() compares with, or -1 when
// no row has the name.
int rateRowNamed(std::string_view word) {
    for (int r = 0; r < kRateRowCount; ++r) {
        const std::string_view name = kRateRowNames[static_cast<std::size_t>(r)];
        if (name.size() == word.size() &&
            std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
            }))
            return r;
    }
    return -1;
}

// Collects the statements of one file. Each handler checks its whole line before it adds anything,
// so a refused line leaves no half-made covariate or effect behind.
class EffectsReader {
public:
    EffectsReader(const std::string& fileName) : fileName_(fileName) {}

    Status line(std::string_view text, long number) {
        // Set before any handler runs, because fail() puts this number into its errors.
        number_ = number;
        const auto w = wordsOf(text);
        // A line that is blank or holds only a comment is accepted and adds nothing.
        if (w.empty()) return success();
        if (w[0] == "factor") return factor(w);
        if (w[0] == "fixed") return numeric(w, SimulatedCovariateKind::Fixed);
        if (w[0] == "yearly") return numeric(w, SimulatedCovariateKind::Yearly);
        if (w[0] == "effect") return effect(w);
        return fail("\"" + quoteExcerpt(w[0]) + "\" is not a statement (factor, fixed, yearly or effect)");
    }

    // Moves the result out, so it is called once, after the last line.
    FemaleEffects take() { return std::move(effects_); }

private:
    Error fail(std::string message) const { return Error{std::move(message), fileName_, number_}; }

    Result<double> number(std::string_view word, const char* what) const {
        auto v = exactNumber(word);
        if (!v) return fail(std::string(what) + ": \"" + quoteExcerpt(word) + "\" is not a number");
        return *v;
    }

    // Gives the position in the list, which is what an effect stores, or -1 when the name is not
    // defined yet.
    int covariateNamed(std::string_view name) const {
        for (std::size_t i = 0; i < effects_.covariates.size(); ++i)
            if (effects_.covariates[i].name == name) return static_cast<int>(i);
        return -1;
    }

    Status newName(std::string_view name) const {
        if (!isName(name))
            return fail("\"" + quoteExcerpt(name) +
                        "\" is not a covariate name (letters, digits, '_' and '.', starting with a letter)");
        // Effects find their covariate by name, so a second one of the same name could not be
        // reached.
        if (covariateNamed(name) >= 0) return fail("the covariate " + std::string(name) + " is named twice");
        return success();
    }

    // Reads "factor NAME LEVEL=SHARE ...". Levels and shares are added in step, so one index
    // serves both.
    Status factor(const std::vector<std::string_view>& w) {
        if (w.size() < 4) return fail("a factor needs a name and at least two LEVEL=SHARE words");
        if (Status s = newName(w[1]); !s) return s;
        SimulatedCovariate c;
        c.name = std::string(w[1]);
        c.kind = SimulatedCovariateKind::Factor;
        double sum = 0;
        for (std::size_t i = 2; i < w.size(); ++i) {
            // Only the first '=' separates: "a=b=0.5" gives the level a and the text "b=0.5",
            // which is then refused as a number.
            const auto eq = w[i].find('=');
            if (eq == std::string_view::npos || eq == 0)
                return fail("\"" + quoteExcerpt(w[i]) + "\" is not LEVEL=SHARE");
            const std::string level(w[i].substr(0, eq));
            if (std::find(c.levels.begin(), c.levels.end(), level) != c.levels.end())
                return fail("the level " + level + " of " + c.name + " is named twice");
            auto share = number(w[i].substr(eq + 1), level.c_str());
            if (!share) return share.error();
            if (*share < 0 || *share > 1) return fail(level + ": a share must be from 0 to 1");
            c.levels.push_back(level);
            c.shares.push_back(*share);
            sum += *share;
        }
        // The tolerance allows for rounded shares: three of 0.3333333 sum to 0.9999999 and pass,
        // three of 0.333 sum to 0.999 and are refused.
        if (std::abs(sum - 1) > 1e-6)
            return fail("the shares of " + c.name + " sum to " + formatNumber(sum) + ", not 1");
        effects_.covariates.push_back(std::move(c));
        return success();
    }

    // Serves both fixed and yearly statements, which differ only in the kind stored; drawFemale()
    // acts on it later. The word count is part of each test, so a surplus word is an error.
    Status numeric(const std::vector<std::string_view>& w, SimulatedCovariateKind kind) {
        if (w.size() < 3) return fail("\"" + std::string(w[0]) + " NAME normal MEAN SD\" or \"" +
                                      std::string(w[0]) + " NAME binary P\" expected");
        if (Status s = newName(w[1]); !s) return s;
        SimulatedCovariate c;
        c.name = std::string(w[1]);
        c.kind = kind;
        if (w[2] == "normal" && w.size() == 5) {
            auto mean = number(w[3], "the mean");
            if (!mean) return mean.error();
            auto sd = number(w[4], "the SD");
            if (!sd) return sd.error();
            // An SD of 0 is accepted and gives the mean at every draw.
            if (*sd < 0) return fail("the SD must not be negative");
            c.draw = SimulatedDraw::Normal;
            c.mean = *mean;
            c.sd = *sd;
        } else if (w[2] == "binary" && w.size() == 4) {
            auto p = number(w[3], "the chance");
            if (!p) return p.error();
            if (*p < 0 || *p > 1) return fail("the chance of 1 must be from 0 to 1");
            c.draw = SimulatedDraw::Binary;
            // For a binary covariate the mean field holds the chance of a 1, which drawValue()
            // compares with a uniform number.
            c.mean = *p;
        } else {
            return fail("\"normal MEAN SD\" or \"binary P\" expected after " + c.name);
        }
        effects_.covariates.push_back(std::move(c));
        return success();
    }

    // Reads "effect ROW TERM VALUE", where the term is NAME for a number and NAME=LEVEL for a
    // factor. The covariate must be defined on an earlier line. Repeated effects on the same row
    // and term are all kept, and logitOffset() adds them up.
    Status effect(const std::vector<std::string_view>& w) {
        if (w.size() != 4) return fail("\"effect ROW TERM VALUE\" expected");
        CovariateEffect e;
        e.row = rateRowNamed(w[1]);
        if (e.row < 0) return fail("\"" + quoteExcerpt(w[1]) + "\" is not a row the simulator draws (SRV-C ... DLT2-C)");
        const auto eq = w[2].find('=');
        // Without an '=' the position is npos, and substr then takes the whole word as the name.
        const std::string_view name = w[2].substr(0, eq);
        e.covariate = covariateNamed(name);
        if (e.covariate < 0) return fail("the covariate " + quoteExcerpt(name) + " is not defined above this line");
        const SimulatedCovariate& c = effects_.covariates[static_cast<std::size_t>(e.covariate)];
        // Refuses a factor without a level and a number with one. Past this test a factor has a
        // valid eq, which the substr below relies on.
        if (c.isFactor() != (eq != std::string_view::npos))
            return fail(c.isFactor() ? c.name + " is a factor: write " + c.name + "=LEVEL"
                                     : c.name + " is a number: write its name alone");
        if (c.isFactor()) {
            const std::string level(w[2].substr(eq + 1));
            const auto at = std::find(c.levels.begin(), c.levels.end(), level);
            if (at == c.levels.end()) return fail(c.name + " has no level " + quoteExcerpt(level));
            // Stored only for factors. logitOffset() takes a level of 0 or more as a factor's, so
            // the default of this field has to be negative.
            e.level = static_cast<int>(at - c.levels.begin());
        }
        auto value = number(w[3], "the effect");
        if (!value) return value.error();
        e.value = *value;
        effects_.effects.push_back(e);
        return success();
    }

    std::string fileName_;
    long number_ = 0;
    FemaleEffects effects_;
};

// A binary value uses one random number and a normal value two. As next() stays below 1, a chance
// of 1 gives 1 at every draw and a chance of 0 gives 0.
double drawValue(const SimulatedCovariate& c, UniformSource& source) {
    if (c.draw == SimulatedDraw::Binary) return source.next() < c.mean ? 1 : 0;
    // Box-Muller; 1 - u lies in (0, 1], so the logarithm is finite.
    const double u1 = 1 - source.next();
    // Drawn in a statement of its own, so the order in which the two numbers leave the source is
    // fixed.
    const double u2 = source.next();
    return c.mean + c.sd * std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

double drawLevel(const SimulatedCovariate& c, UniformSource& source) {
    const double u = source.next();
    double cumulative = 0;
    for (std::size_t i = 0; i + 1 < c.shares.size(); ++i) {
        cumulative += c.shares[i];
        if (u < cumulative) return static_cast<double>(i);
    }
    // The last level takes whatever remains, so shares that sum to slightly less than 1 still give
    // a level for every u.
    return static_cast<double>(c.shares.size() - 1);
}

}  // namespace

Result<FemaleEffects> parseFemaleEffects(std::string_view text, const std::string& fileName) {
    EffectsReader reader(fileName);
    long number = 0;
    for (const std::string& line : splitLines(text)) {
        // Every line is counted, blank ones too, so the number in an error matches the file.
        if (Status s = reader.line(line, ++number); !s) return s.error();
    }
    FemaleEffects effects = reader.take();
    if (effects.covariates.empty()) return Error{"no covariate is defined", fileName, 0};
    return effects;
}

Result<FemaleEffects> readFemaleEffects(const std::filesystem::path& path) {
    auto text = readRegularFile(path, kMaxEffectsFileBytes);
    if (!text) return text.error();
    return parseFemaleEffects(*text, path.string());
}

// The result is indexed by covariate, then by year from 0, and years must not be negative.
// Covariates draw in the order of the list, so reordering the statements changes the values a
// given random sequence leads to.
FemaleDraws drawFemale(const FemaleEffects& effects, int years, UniformSource& source) {
    FemaleDraws female;
    female.values.reserve(effects.covariates.size());
    for (const SimulatedCovariate& c : effects.covariates) {
        std::vector<double> values(static_cast<std::size_t>(years));
        if (c.kind == SimulatedCovariateKind::Yearly) {
            for (double& v : values) v = drawValue(c, source);
        } else {
            // The value is drawn once and copied to all years. Over 5 years a fixed normal
            // covariate takes 2 random numbers, a yearly one 10.
            std::fill(values.begin(), values.end(), c.isFactor() ? drawLevel(c, source) : drawValue(c, source));
        }
        female.values.push_back(std::move(values));
    }
    return female;
}

// The female must have been drawn from these same effects, and year must be below the number of
// years used there. A row without effects gives 0. For example, a matching level worth 0.5 and an
// effect of 0.1 on a value of 3 give 0.8.
double logitOffset(const FemaleEffects& effects, const FemaleDraws& female, int row, int year) {
    double offset = 0;
    for (const CovariateEffect& e : effects.effects) {
        if (e.row != row) continue;
        const double v = female.values[static_cast<std::size_t>(e.covariate)][static_cast<std::size_t>(year)];
        if (e.level >= 0) {
            // drawLevel() returns whole numbers, so the cast back to an index is exact. Levels
            // that do not match add nothing.
            if (static_cast<int>(v) == e.level) offset += e.value;
        } else {
            offset += e.value * v;
        }
    }
    return offset;
}

// For a factor the value must be a level index from drawLevel(), as it is used unchecked. Other
// values get at most six significant digits, so 12.3456789 becomes 12.3457.
std::string covariateText(const SimulatedCovariate& covariate, double value) {
    if (covariate.isFactor()) return covariate.levels[static_cast<std::size_t>(value)];
    return formatInCLocale("%.6g", value);
}

}  // namespace kv
