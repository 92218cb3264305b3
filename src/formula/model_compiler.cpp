/*
 * Compiles a model description into a complete Engine input: it takes an existing input, builds
 * the PIM, design matrix, names and starting values from the formulas, and sets them between the
 * input's data part and its closing part. compileModel drives the steps, and Compiler::run does
 * the modelling. Formulas first become sparse rows over column ids; only layOut settles the column
 * order and numbers the design rows. Errors gather in one list shared with the compiler, which run
 * tests before building, before the layout and before it returns.
 */
#include "formula/model_compiler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "common/file_limits.h"
#include "common/numbers.h"
#include "common/text_bytes.h"
#include "common/textfile.h"
#include "enginefiles/analysis_input.h"
#include "enginefiles/input_places.h"
#include "enginefiles/model_set.h"
#include "enginefiles/pim_layout.h"
#include "enginefiles/run_text.h"
#include "language/input_scanner.h"

namespace kv {

namespace {

// The entries a PIM row must have. With 10 years, rows 0 to 3 have 9, row 4 has 10 when it is
// ALPHA and 9 otherwise, and the later rows have 10. run() holds the input to this, and buildLine
// and layOut count by it, so all of them must use the same rule.
int entryCount(int row, int years, bool alpha) {
    if (row < 4) return years - 1;
    if (row == 4) return alpha ? years : years - 1;
    return years;
}

// A column of the design being built.
struct Column {
    std::string name;
    int order = 0;  // the first PIM row it belongs to: columns are laid out in PIM order
    // 0 for a column made from a formula; a column kept from the input brings its own starting
    // value.
    double initial = 0;
    std::string covariate;  // an individual covariate whose value multiplies the column's cells
};

// A covariate a term reads: its column in the table and how it is scaled.
struct CovariateColumn {
    // Stays -1 for an individual covariate and after an error, so code that reads the table must
    // test it first.
    int column = -1;               // index into the table's columns
    // In the units of the file, for the report in the built input; the arithmetic uses the scaled
    // pair below.
    double mean = 0, sd = 1;
    // Values beyond 1e150 are standardised divided by the largest magnitude among them, so that
    // neither the sums nor the differences overflow; smaller ones as they are (scale 1, the same
    // bits as always).
    double scale = 1;
    // Mean and SD of value / scale. covariateValue works with these, so (x / scale - scaledMean) /
    // scaledSd equals (x - mean) / sd without the large intermediate numbers.
    double scaledMean = 0, scaledSd = 1;
};

// The individual covariates of an input as its HISTORY lines give them, read with the
// Engine's scanner: where the declaration's names stand, and each line's sections.
struct HistorySection {
    std::string name;
    std::vector<std::string> values;  // as written, "." for not known
    std::size_t begin = 0, end = 0;   // from the end of the word before "/" to the end of the last value
};
struct HistoryStatement {
    // In the order written; withIndividualCovariates erases from the back and relies on it.
    std::vector<HistorySection> sections;
    std::size_t semicolon = 0;  // where its ";" stands
};
struct HistoryData {
    // While this is false HISTORY lines are not collected, so every place in lines lies after the
    // declaration.
    bool declared = false;
    // Places in the scanned text. The names run from the end of "covariates" up to the ";", the
    // statement from "individual" to just after the ";".
    std::size_t statementBegin = 0, namesBegin = 0, namesEnd = 0, statementEnd = 0;
    std::vector<std::string> names;
    std::vector<HistoryStatement> lines;
};

// Gathers tokens up to each ";" and then looks at the whole statement. The places it stores are
// offsets into text, so they hold only for a string with the same bytes.
HistoryData readHistoryData(std::string_view text) {
    HistoryData out;
    InputScanner scanner(text);
    std::vector<InputToken> statement;
    for (InputToken t = scanner.next(); t.kind != InputToken::Kind::End; t = scanner.next()) {
        if (t.kind != InputToken::Kind::Semicolon) {
            statement.push_back(std::move(t));
            continue;
        }
        // Only the first declaration counts. The names are kept as written, while the two keywords
        // match in either case.
        if (statement.size() >= 2 && !out.declared && lowerAscii(statement[0].text) == "individual" &&
            lowerAscii(statement[1].text) == "covariates") {
            out.declared = true;
            out.statementBegin = statement[0].begin;
            out.namesBegin = statement[1].end;
            out.namesEnd = t.begin;
            out.statementEnd = t.end;
            for (std::size_t k = 2; k < statement.size(); ++k) out.names.push_back(statement[k].text);
        } else if (!statement.empty() && lowerAscii(statement[0].text) == "history" && out.declared) {
            HistoryStatement h;
            h.semicolon = t.begin;
            for (std::size_t k = 1; k < statement.size(); ++k) {
                const std::string& w = statement[k].text;
                if (w.empty() || w[0] != '/') {
                    // Words before the first "/" belong to no section and are passed over; later
                    // ones are values of the section last opened, whose end moves along with them.
                    if (!h.sections.empty()) {
                        h.sections.back().values.push_back(w);
                        h.sections.back().end = statement[k].end;
                    }
                    continue;
                }
                HistorySection section;
                // Starting at the end of the word before takes in the blanks in front of "/", so
                // erasing the section leaves no gap. k is at least 1 here, so that word exists.
                section.begin = statement[k - 1].end;
                section.end = statement[k].end;
                section.name = w.substr(1);
                // A "/" standing alone has its name in the next word: "/ age 3" and "/age 3" give
                // the same section. Stepping k keeps the name from being read as a value.
                if (section.name.empty() && k + 1 < statement.size()) {
                    section.name = statement[++k].text;
                    section.end = statement[k].end;
                }
                h.sections.push_back(std::move(section));
            }
            out.lines.push_back(std::move(h));
        }
        // Cleared after every statement, known or not. Words after the last ";" never form a
        // statement.
        statement.clear();
    }
    return out;
}

// An individual covariate as the HISTORY lines give it.
struct IndividualCovariate {
    bool category = false;                 // some value is neither a number nor "."
    std::vector<std::string> levels;       // distinct values: numbers by value, words in byte order
};

// A factor of a design column that each female's own value multiplies: the covariate, and the
// level it is an indicator of (none: the value itself).
struct FemalePart {
    std::string covariate;
    std::optional<std::string> level;
};

// A level as a piece of a covariate name: characters other than letters, digits, "_" and "."
// become "_".
std::string namePiece(std::string_view level) {
    // Works byte by byte: "north east" becomes "north_east", and a letter of two bytes in UTF-8
    // becomes "__". Different levels can therefore give one piece, which columnCovariate checks
    // for.
    std::string out(level);
    for (char& c : out)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            c = '_';
    return out;
}

// The individual covariate a column's female parts make: "injury", "site.B", "injury_x_age".
std::string femaleName(const std::vector<FemalePart>& parts) {
    // The order of the parts counts: injury then age gives "injury_x_age", age then injury gives
    // "age_x_injury", two covariates with equal values.
    std::string out;
    for (const FemalePart& p : parts)
        out += (out.empty() ? "" : "_x_") + p.covariate + (p.level ? "." + namePiece(*p.level) : "");
    return out;
}

// The shortest digits that read back as the same double, so a level or a product keeps its exact
// value in the text. numberText, by contrast, rounds to 10 significant digits.
std::string shortestText(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : formatNumber(v);
}

// Whether a value as written is the level (numbers compare by value).
bool isLevel(const std::string& value, const std::string& level) {
    if (value == level) return true;
    // Reached when the texts differ, so that "1.0" still matches the level "1". Two different
    // words give no numbers and so do not match.
    const auto a = exactNumber(value), b = exactNumber(level);
    return a && b && *a == *b;
}

// Compiles one description against one input; run() is meant to be called once, since it moves its
// result out. It keeps references to the input, the description, the histories and the caller's
// error list, and a pointer to the covariate table that may be null, so all of these must outlive
// it. derived() and categories() have their answers only after run(), and read members that run()
// does not move away.
class Compiler {
public:
    Compiler(const InputModel& input, const ModelDescription& d, const CovariateTable* cov, const CovariateOptions& o,
             std::vector<FormulaError>& errors, const HistoryData& histories)
        : in_(input), d_(d), cov_(cov), opt_(o), errors_(errors), histories_(histories),
          individual_(histories.names.begin(), histories.names.end()) {}

    // The individual covariates the columns' cells name that the input does not have yet: each
    // one's name and the parts whose product it is.
    const std::map<std::string, std::vector<FemalePart>>& derived() const { return derived_; }
    // The categories of the input (whose text values the Engine cannot read).
    std::set<std::string> categories() const {
        std::set<std::string> out;
        for (const auto& [name, c] : individualInfo_)
            if (c.category) out.insert(name);
        return out;
    }

    std::optional<CompiledModel> run() {
        // Row 5 has one entry per year whether row 4 is ALPHA or not, so its length gives the
        // number of years, and the loop below holds every row to it. The caller has already made
        // sure that there are 11 rows.
        out_.years = static_cast<int>(in_.rows[5].indices.size());
        out_.alphaData = upperAscii(in_.rows[4].name) == "ALPHA";
        for (int r = 0; r < static_cast<int>(kFormulaRowCount); ++r) {
            const std::size_t have = in_.rows[static_cast<std::size_t>(r)].indices.size();
            if (static_cast<int>(have) != entryCount(r, out_.years, out_.alphaData)) {
                fail(0, "", "the input's PIM row " + in_.rows[static_cast<std::size_t>(r)].name + " has " +
                                std::to_string(have) + " entries; " +
                                std::to_string(entryCount(r, out_.years, out_.alphaData)) + " expected for " +
                                std::to_string(out_.years) + " years");
                return std::nullopt;
            }
        }
        // Null means that the description says nothing about the row, which then keeps the input's
        // design. The pointers go into d_.lines.
        lineOfRow_.assign(kFormulaRowCount, nullptr);
        for (const FormulaLine& l : d_.lines)
            for (int r : l.rows) lineOfRow_[static_cast<std::size_t>(r)] = &l;
        // The order matters: prepareCovariates asks which individual covariates are categories,
        // and the pieces built later need both the levels and the scales.
        readIndividualCovariates();
        prepareCovariates();
        checkSame();
        // Building relies on checked covariates and on same() chains that end, so it does not
        // start after an error. All the checks above run first, so their errors are reported
        // together.
        if (!errors_.empty()) return std::nullopt;

        rowVectors_.assign(kFormulaRowCount, {});
        for (const FormulaLine& l : d_.lines)
            if (l.kind == FormulaLine::Kind::Terms) buildLine(l);
        // After the formula lines, so that within one PIM row number the formula columns have the
        // lower ids; layOut's stable sort keeps that order.
        buildKeptRows();
        if (!errors_.empty()) return std::nullopt;
        layOut();
        if (!errors_.empty()) return std::nullopt;
        return std::move(out_);
    }

private:
    using Sparse = std::map<int, double>;  // column -> value, by column id before layout

    void fail(long line, std::string word, std::string message) {
        errors_.push_back({line, std::move(word), std::move(message)});
    }

    std::string rowName(int r) const {
        // Row 4 takes its name from the input, because it may be ALPHA or not; the other rows have
        // set names.
        return r == 4 ? in_.rows[4].name.empty() ? "PI" : upperAscii(in_.rows[4].name) : kFormulaRowNames[r];
    }

    int newColumn(std::string name, int order, double initial = 0) {
        // The id is the place in creation order and never changes; layOut maps ids to final
        // positions. Rows hold ids, not references, since adding a column may move the others in
        // memory.
        columns_.push_back({std::move(name), order, initial, {}});
        return static_cast<int>(columns_.size()) - 1;
    }

    // The calendar year of study year s.
    long long calendar(long long s) const {
        // Without a first year given, the year of the table's first data row is study year 1, and
        // without a table the study years number themselves. With 1998 as the first, study year 3
        // is 2000 and study year 0, which a lag of 1 reaches, is 1997.
        const long long first = opt_.firstYear ? *opt_.firstYear : (cov_ && !cov_->years.empty() ? cov_->years[0] : 1);
        return first + s - 1;
    }

    std::optional<double> rawValue(int column, long long studyYear) const {
        // Nothing comes back both when the year has no row and when its cell is empty;
        // covariateValue tells the two apart for its message. The table must exist and column must
        // be a valid index.
        const int row = cov_->rowOfYear(calendar(studyYear));
        if (row < 0) return std::nullopt;
        return cov_->values[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }

    // Collects the distinct values of each declared covariate over all HISTORY lines. One value
    // that is not a number makes the whole covariate a category.
    void readIndividualCovariates() {
        std::map<std::string, std::set<std::string>> words;
        std::map<std::string, std::map<double, std::string>> numbers;
        // Makes an entry for every declared name, so a covariate with no values is still known,
        // with no levels.
        for (const std::string& n : histories_.names) individualInfo_[n];
        for (const HistoryStatement& h : histories_.lines)
            for (const HistorySection& sec : h.sections) {
                auto it = individualInfo_.find(sec.name);
                // A section whose name was not declared is ignored.
                if (it == individualInfo_.end()) continue;
                for (const std::string& v : sec.values) {
                    if (v == ".") continue;
                    // Keyed by value, and emplace keeps the first spelling: with "1", "1.0" and
                    // "2" the levels are "1" and "2".
                    if (auto x = exactNumber(v)) numbers[sec.name].emplace(*x, v);
                    else it->second.category = true;
                    // Numbers go in here as well, because whether the covariate is a category is
                    // known only after the last line, and a category needs its number-like levels
                    // too.
                    words[sec.name].insert(v);
                }
            }
        for (auto& [name, c] : individualInfo_) {
            // The set gives words in byte order and the map gives numbers in rising order.
            // piecesOf takes the first level as the reference, so this order decides which level
            // has no column.
            if (c.category) c.levels.assign(words[name].begin(), words[name].end());
            else
                for (const auto& [x, text] : numbers[name]) c.levels.push_back(text);
        }
    }

    // Every covariate part of every term, interactions' parts included.
    static std::vector<FormulaTerm> covariateParts(const FormulaLine& l) {
        std::vector<FormulaTerm> out;
        for (const FormulaTerm& t : l.terms)
            for (const FormulaTerm& p : t.kind == FormulaTerm::Kind::Interaction ? t.parts : std::vector<FormulaTerm>{t})
                if (p.kind == FormulaTerm::Kind::Covariate) out.push_back(p);
        return out;
    }

    // Settles once per covariate how it is read and scaled, before any column is built. An entry
    // in scales_ also marks a name as dealt with, which is why the error branches store one too:
    // the same name is then not reported again for each term.
    void prepareCovariates() {
        for (const FormulaLine& l : d_.lines) {
            for (const FormulaTerm& t : covariateParts(l)) {
                // Tested before the scales_ lookup, because it depends on how this term uses the
                // name: factor(site) may come first and a plain site later.
                if (individual_.count(t.covariate) && individualInfo_[t.covariate].category && !t.factor &&
                    reportedCategory_.insert(t.covariate).second)
                    fail(l.line, t.covariate,
                         "line " + std::to_string(l.line) + ": '" + t.covariate +
                             "' is a category (its values are not numbers): write factor(" + t.covariate + ")");
                if (scales_.count(t.covariate)) continue;
                // A name of the input's "individual covariates": each female's own value, in the
                // HISTORY lines; the design cell names it.
                if (individual_.count(t.covariate)) {
                    if (cov_ && cov_->column(t.covariate) >= 0)
                        fail(l.line, t.covariate,
                             "line " + std::to_string(l.line) + ": '" + t.covariate + "' is both a year covariate (" +
                                 cov_->fileName + ") and an individual covariate of the input; rename one");
                    else if (t.lag != 0)
                        fail(l.line, t.text(),
                             "line " + std::to_string(l.line) + ": '" + t.text() +
                                 "': lag() reads year covariates; '" + t.covariate +
                                 "' is an individual covariate (give its earlier values as a covariate of their own)");
                    // Column -1: the compiler neither scales nor looks up these values, since each
                    // cell only names the covariate.
                    scales_[t.covariate] = {};
                    continue;
                }
                if (!cov_) {
                    fail(l.line, t.covariate,
                         "line " + std::to_string(l.line) + ": '" + t.covariate +
                             "' is not a term, and no covariate file was given (terms: 1, time, trend, state)");
                    scales_[t.covariate] = {};
                    continue;
                }
                CovariateColumn c;
                c.column = cov_->column(t.covariate);
                if (c.column < 0) {
                    std::string names;
                    for (const std::string& n : cov_->names) names += (names.empty() ? "" : ", ") + n;
                    fail(l.line, t.covariate,
                         "line " + std::to_string(l.line) + ": unknown term or covariate '" + t.covariate + "' (" +
                             cov_->fileName + " has: " + names + ")");
                    scales_[t.covariate] = c;
                    continue;
                }
                // A year covariate used only in factor() names levels by its values as they are.
                const bool numeric = usedAsNumber(t.covariate);
                // Neither scaled nor listed among the model's covariates: the level columns hold 0
                // and 1, and a covariate that does not vary is reported by piecesOf instead.
                if (!numeric) {
                    scales_[t.covariate] = c;
                    continue;
                }
                if (opt_.standardise) {
                    // Only the study years count, not every row of the file. A lagged value from
                    // before study year 1 is scaled with the same mean and SD but does not enter
                    // them.
                    std::vector<double> v;
                    for (long long s = 1; s <= out_.years; ++s)
                        if (auto x = rawValue(c.column, s)) v.push_back(*x);
                    double largest = 0;
                    for (double x : v) largest = std::max(largest, std::abs(x));
                    // With values 1e200 and 3e200 the scale is 3e200, and the sums run over 1/3
                    // and 1; squaring the differences of the unscaled values would overflow.
                    c.scale = largest > 1e150 ? largest : 1;
                    double sum = 0;
                    for (double x : v) sum += x / c.scale;
                    c.scaledMean = v.empty() ? 0 : sum / static_cast<double>(v.size());
                    double ss = 0;
                    for (double x : v) ss += (x / c.scale - c.scaledMean) * (x / c.scale - c.scaledMean);
                    // The sample SD, with n - 1: for 1, 2, 3 the mean is 2 and the SD is 1, so the
                    // design gets -1, 0 and 1. Fewer than two values give 0, which is reported
                    // below as not varying.
                    c.scaledSd = v.size() < 2 ? 0 : std::sqrt(ss / static_cast<double>(v.size() - 1));
                    c.mean = c.scaledMean * c.scale;
                    c.sd = c.scaledSd * c.scale;
                    // The scaled SD can be a good number while the SD in file units is not: for
                    // 1.7e308 and -1.7e308 it is about 1.41 scaled, and multiplying back overflows
                    // to infinity.
                    if (c.scaledSd > 0 && !(std::isfinite(c.sd) && c.sd > 0)) {
                        fail(l.line, t.covariate,
                             "line " + std::to_string(l.line) + ": the covariate '" + t.covariate +
                                 "' spreads too far for its standard deviation to be a number (values up to " +
                                 formatInCLocale("%.10g", largest) + "); rescale the column, or use --raw-covariates");
                    } else if (!(c.sd > 0)) {
                        fail(l.line, t.covariate,
                             "line " + std::to_string(l.line) + ": the covariate '" + t.covariate +
                                 "' does not vary over the study years " + std::to_string(calendar(1)) + " to " +
                                 std::to_string(calendar(out_.years)) + ", so it cannot be standardised");
                    }
                }
                scales_[t.covariate] = c;
                // Listed here once, in order of first use; modelBlock writes these as comments.
                // Raw covariates appear with mean 0 and SD 1.
                out_.covariates.push_back({t.covariate, c.mean, c.sd, opt_.standardise});
            }
        }
    }

    // Looks through all lines, not just the current one, because the scaling is decided at the
    // first use, which may be a factor() while a later term uses the number.
    bool usedAsNumber(const std::string& name) const {
        for (const FormulaLine& l : d_.lines)
            for (const FormulaTerm& t : covariateParts(l))
                if (t.covariate == name && !t.factor) return true;
        return false;
    }

    // A year covariate's levels: its distinct values over the study years, by value.
    std::vector<double> yearLevels(const CovariateColumn& c) const {
        // The set sorts and removes repeats, so the smallest value comes first and becomes the
        // reference level. Years without a value add no level; the piece reports them when an
        // entry needs one.
        std::set<double> v;
        for (long long y = 1; y <= out_.years; ++y)
            if (auto x = rawValue(c.column, y)) v.insert(*x);
        return {v.begin(), v.end()};
    }

    // One column of a term's part: its name, the number in each (row, entry) (nothing where a
    // value is missing, an error already given) and the female parts its cells name.
    struct Piece {
        std::string name;
        // Entries count from 1. The row does not change the number; it is there for the message
        // about a missing value.
        std::function<std::optional<double>(int row, int entry)> value;
        std::vector<FemalePart> female;
    };

    // The columns of one part of a term (a covariate, factor(), lag() or trend).
    std::vector<Piece> piecesOf(const FormulaLine& l, const FormulaTerm& t) {
        std::vector<Piece> out;
        if (t.kind == FormulaTerm::Kind::Trend) {
            // Entry 1 has trend 0, so in an interaction with trend the first entry's cells are 0
            // and the intercept describes that entry.
            out.push_back({"trend", [](int, int e) -> std::optional<double> { return e - 1; }, {}});
            return out;
        }
        if (individual_.count(t.covariate)) {
            const IndividualCovariate& info = individualInfo_[t.covariate];
            if (!t.factor) {
                // The number is 1 because the female's own value does the work: the cell becomes
                // the bare name, and in a product with trend entry 4 becomes 3*NAME.
                out.push_back({t.text(), [](int, int) -> std::optional<double> { return 1.0; }, {{t.covariate, {}}}});
                return out;
            }
            // From 1, as the first level is the reference and has no column: levels A, B and C
            // give two columns, for B and C. The loop does nothing for fewer than two levels,
            // which are reported below.
            for (std::size_t k = 1; k < info.levels.size(); ++k)
                out.push_back({t.text() + info.levels[k], [](int, int) -> std::optional<double> { return 1.0; },
                               {{t.covariate, info.levels[k]}}});
            if (info.levels.size() < 2)
                fail(l.line, t.text(), "line " + std::to_string(l.line) + ": '" + t.text() + "' has " +
                                           std::to_string(info.levels.size()) +
                                           (info.levels.size() == 1 ? " level" : " levels") +
                                           " in the HISTORY lines; a factor needs two or more");
            return out;
        }
        if (!t.factor) {
            // The lambda copies t but refers to l, which belongs to the description and outlives
            // the pieces.
            out.push_back({t.text(), [this, &l, t](int r, int e) { return covariateValue(l, r, e, t); }, {}});
            return out;
        }
        const CovariateColumn& c = scales_[t.covariate];
        // No column in the table: prepareCovariates has reported it, and there are no levels to
        // read.
        if (c.column < 0) return out;
        const std::vector<double> levels = yearLevels(c);
        if (levels.size() < 2)
            fail(l.line, t.text(), "line " + std::to_string(l.line) + ": '" + t.text() +
                                       "' has one value over the study years; a factor needs two or more");
        for (std::size_t k = 1; k < levels.size(); ++k) {
            // The comparison below is exact: level came from the same table cells, and no scaling
            // has touched it.
            const double level = levels[k];
            out.push_back({t.text() + shortestText(level),
                           [this, &l, t, level](int r, int e) -> std::optional<double> {
                               if (!rawValue(scales_[t.covariate].column, e)) {
                                   covariateValue(l, r, e, t);  // reports the missing value
                                   return std::nullopt;
                               }
                               return *rawValue(scales_[t.covariate].column, e) == level ? 1.0 : 0.0;
                           },
                           {}});
        }
        return out;
    }

    // The columns of a term: those of its parts multiplied out (an interaction), names joined by
    // ":", numbers multiplied, female parts gathered.
    std::vector<Piece> piecesOfTerm(const FormulaLine& l, const FormulaTerm& t) {
        if (t.kind != FormulaTerm::Kind::Interaction) return piecesOf(l, t);
        // Starts from one neutral piece, with no name and the value 1, so the first part comes
        // through unchanged. Each further part multiplies the number of columns: a factor of three
        // levels with trend gives 2 x 1 = 2, and with another such factor 2 x 2 = 4.
        std::vector<Piece> out{{"", [](int, int) -> std::optional<double> { return 1.0; }, {}}};
        for (const FormulaTerm& part : t.parts) {
            std::vector<Piece> next;
            for (const Piece& a : out)
                for (Piece& b : piecesOf(l, part)) {
                    Piece p;
                    p.name = a.name.empty() ? b.name : a.name + ":" + b.name;
                    p.value = [fa = a.value, fb = b.value](int r, int e) -> std::optional<double> {
                        // Both sides are evaluated before either is tested, so a missing value in
                        // each part gets its own report.
                        auto x = fa(r, e);
                        auto y = fb(r, e);
                        if (!x || !y) return std::nullopt;
                        return *x * *y;
                    };
                    p.female = a.female;
                    p.female.insert(p.female.end(), b.female.begin(), b.female.end());
                    next.push_back(std::move(p));
                }
            out = std::move(next);
        }
        return out;
    }

    // The individual covariate a column's cells name: the covariate itself, or one the compiler
    // writes (a factor's level, a product); "" for a column of numbers alone.
    std::string columnCovariate(const FormulaLine& l, const std::vector<FemalePart>& parts) {
        // No female parts means that the cells are plain numbers. One part without a level needs
        // no new covariate, because the input already has it by that name.
        if (parts.empty()) return {};
        if (parts.size() == 1 && !parts[0].level) return parts[0].covariate;
        const std::string name = femaleName(parts);
        // A name the input declares already (an earlier build wrote it) is used as it is.
        if (individual_.count(name)) return name;
        // emplace keeps the first parts stored under the name, so a second column made of the same
        // parts shares one derived covariate.
        auto [at, added] = derived_.emplace(name, parts);
        // The form with both ends given also finds lists of different lengths unequal. The levels
        // "a b" and "a_b" of site both make "site.a_b", and without this check one column would
        // get the other's values.
        const bool same = std::equal(parts.begin(), parts.end(), at->second.begin(), at->second.end(),
                                     [](const FemalePart& a, const FemalePart& b) {
                                         return a.covariate == b.covariate && a.level == b.level;
                                     });
        if (!added && !same)
            fail(l.line, name, "line " + std::to_string(l.line) + ": two levels make the covariate name '" + name +
                                   "' (a level's characters other than letters, digits, '_' and '.' become '_'); "
                                   "rename a level");
        return name;
    }

    // Follows same() to a row with parameters of its own; -1 on a cycle.
    int sameTarget(int r) const {
        // A chain without a cycle visits each row at most once, so it ends within kFormulaRowCount
        // steps; using up the loop means a cycle.
        for (std::size_t steps = 0; steps <= kFormulaRowCount; ++steps) {
            const FormulaLine* l = lineOfRow_[static_cast<std::size_t>(r)];
            // A row with no line in the description is an end point too: its kept design can be
            // shared.
            if (!l || l->kind != FormulaLine::Kind::Same) return r;
            r = l->sameAs;
        }
        return -1;
    }

    // Runs before anything is built, so that layOut can use the result of sameTarget as an index
    // without testing for -1.
    void checkSame() {
        for (const FormulaLine& l : d_.lines) {
            if (l.kind != FormulaLine::Kind::Same) continue;
            const std::string target = rowName(l.sameAs);
            for (std::size_t k = 0; k < l.rows.size(); ++k) {
                const int r = l.rows[k];
                if (sameTarget(r) < 0) {
                    fail(l.line, target, "line " + std::to_string(l.line) + ": same(" + target +
                                             ") goes round in a circle of same() rows");
                    // One message is enough, since every row on the circle would give the same
                    // error.
                    return;
                }
                // Compared with the row named directly, not with the end of the chain: when every
                // link has equal lengths, both ends do as well.
                const int a = entryCount(r, out_.years, out_.alphaData);
                const int b = entryCount(l.sameAs, out_.years, out_.alphaData);
                if (a != b)
                    fail(l.line, target, "line " + std::to_string(l.line) + ": " + rowName(r) + " has " +
                                             std::to_string(a) + " entries and " + target + " has " +
                                             std::to_string(b) + ", so " + rowName(r) + " cannot be same(" + target +
                                             ")");
            }
        }
    }

    // Builds the columns of one formula line and the sparse design rows of every PIM row it
    // covers. The rows share the columns, so a line for two rows has one intercept and one set of
    // slopes, and only a state term sets the rows apart. First all columns are made, term by term,
    // then each entry is filled in by the same order of terms.
    void buildLine(const FormulaLine& l) {
        std::string prefix;
        int order = static_cast<int>(kFormulaRowCount);
        int longest = 0;
        for (int r : l.rows) {
            prefix += (prefix.empty() ? "" : ",") + rowName(r);
            // The lowest row number places the columns of a shared line in layOut.
            order = std::min(order, r);
            // Rows on one line may differ in length, for example 9 and 10 entries. The time
            // columns follow the longest, and the shorter row does not reach the last one.
            longest = std::max(longest, entryCount(r, out_.years, out_.alphaData));
        }
        prefix += ":";
        // Made whether or not the line writes 1, which is why the Intercept term itself adds
        // nothing.
        const int intercept = newColumn(prefix + "(Intercept)", order);
        // The columns of each term, in the order written.
        std::vector<std::vector<int>> termColumns;
        std::vector<std::vector<Piece>> termPieces;  // per covariate term, in order
        for (const FormulaTerm& t : l.terms) {
            std::vector<int> cols;
            switch (t.kind) {
            case FormulaTerm::Kind::Intercept: break;
            case FormulaTerm::Kind::Time:
                // Entry 1 is the reference: 10 entries give nine columns, time2 to time10.
                for (int e = 2; e <= longest; ++e) cols.push_back(newColumn(prefix + "time" + std::to_string(e), order));
                break;
            case FormulaTerm::Kind::Trend: cols.push_back(newColumn(prefix + "trend", order)); break;
            // The first row on the line is the reference, so a line for a single row gets no state
            // column.
            case FormulaTerm::Kind::State:
                for (std::size_t k = 1; k < l.rows.size(); ++k)
                    cols.push_back(newColumn(prefix + "state" + rowName(l.rows[k]), order));
                break;
            case FormulaTerm::Kind::Covariate:
            case FormulaTerm::Kind::Interaction: {
                std::vector<Piece> pieces = piecesOfTerm(l, t);
                for (Piece& p : pieces) {
                    cols.push_back(newColumn(prefix + p.name, order));
                    // columns_.back() is the column just made, so this must follow newColumn
                    // directly.
                    columns_.back().covariate = columnCovariate(l, p.female);
                }
                // Kept for the filling loop below, where the numbers are evaluated per entry; here
                // only names and female parts were needed.
                termPieces.push_back(std::move(pieces));
                break;
            }
            }
            termColumns.push_back(std::move(cols));
        }
        for (std::size_t k = 0; k < l.rows.size(); ++k) {
            const int r = l.rows[k];
            std::vector<Sparse>& vectors = rowVectors_[static_cast<std::size_t>(r)];
            for (int e = 1; e <= entryCount(r, out_.years, out_.alphaData); ++e) {
                // The intercept makes every row of a formula line non-empty, so layOut cannot take
                // it for an entry fixed at 0.
                Sparse v{{intercept, 1.0}};
                // Counts covariate and interaction terms only, in step with termPieces, while j
                // counts every term.
                std::size_t pieceTerm = 0;
                for (std::size_t j = 0; j < l.terms.size(); ++j) {
                    const FormulaTerm& t = l.terms[j];
                    const std::vector<int>& cols = termColumns[j];
                    switch (t.kind) {
                    case FormulaTerm::Kind::Intercept: break;
                    case FormulaTerm::Kind::Time:
                        // cols[0] is time2, hence e - 2.
                        if (e >= 2) v[cols[static_cast<std::size_t>(e - 2)]] = 1.0;
                        break;
                    case FormulaTerm::Kind::Trend:
                        if (e > 1) v[cols[0]] = e - 1;
                        break;
                    case FormulaTerm::Kind::State:
                        // Row k of the line uses column k - 1, as the first row has none.
                        if (k >= 1) v[cols[k - 1]] = 1.0;
                        break;
                    case FormulaTerm::Kind::Covariate:
                    case FormulaTerm::Kind::Interaction: {
                        const std::vector<Piece>& pieces = termPieces[pieceTerm++];
                        // Zeros are left out to keep the row sparse; a column that is absent reads
                        // as 0 in layOut. A missing value also leaves no cell, but its error stops
                        // run before the layout.
                        for (std::size_t c = 0; c < pieces.size(); ++c)
                            if (auto x = pieces[c].value(r, e); x && *x != 0) v[cols[c]] = *x;
                        break;
                    }
                    }
                }
                vectors.push_back(std::move(v));
            }
        }
    }

    // The number of a year covariate for one entry, scaled as the options ask. A missing value is
    // an error only here, where an entry uses it.
    std::optional<double> covariateValue(const FormulaLine& l, int r, int entry, const FormulaTerm& t) {
        const CovariateColumn& c = scales_[t.covariate];
        if (c.column < 0) return std::nullopt;
        // Entry e stands for study year e, so with a lag of 1 entry 1 reads study year 0, the
        // calendar year before the first one. The file may hold that year although it is outside
        // the study.
        const long long studyYear = entry - t.lag;
        auto x = rawValue(c.column, studyYear);
        if (!x) {
            // One report per covariate and study year, however many rows and terms read it.
            const std::string key = t.covariate + "@" + std::to_string(studyYear);
            if (reportedMissing_.insert(key).second) {
                const bool listed = cov_->rowOfYear(calendar(studyYear)) >= 0;
                fail(l.line, t.text(),
                     "line " + std::to_string(l.line) + ": " + cov_->fileName + " has no value of '" + t.covariate +
                         "' for the year " + std::to_string(calendar(studyYear)) +
                         (listed ? "" : " (the year is not in the file)") + ", which " + rowName(r) + " entry " +
                         std::to_string(entry) + " uses through '" + t.text() + "'");
            }
            return std::nullopt;
        }
        // The scaled SD is above 0 here, because prepareCovariates refuses the covariate otherwise
        // and run stops before building.
        return opt_.standardise ? (*x / c.scale - c.scaledMean) / c.scaledSd : *x;
    }

    // Rows the description leaves alone keep the input's design rows, over the input's columns
    // that those rows use.
    void buildKeptRows() {
        // Shared by all kept rows, so that two rows which used one input column still share it.
        // Input columns that no kept row uses are never asked for and drop out of the model.
        std::map<long long, int> keptColumn;  // the input's column (0-based) -> column id
        auto columnFor = [&](long long inputColumn, int row) {
            auto it = keptColumn.find(inputColumn);
            if (it != keptColumn.end()) return it->second;
            const std::size_t j = static_cast<std::size_t>(inputColumn);
            std::string name = j < in_.columnNames.size() ? in_.columnNames[j]
                                                          : rowName(row) + ":input" + std::to_string(inputColumn + 1);
            double start = 0;
            if (j < in_.initialValues.size()) {
                if (auto v = exactNumber(in_.initialValues[j])) {
                    if (!in_.identity) start = *v;
                    else if (*v > 0 && *v < 1) start = std::log(*v / (1 - *v));
                }
            }
            // row is the first kept row that uses the column. As the rows are visited in rising
            // order, it is also the lowest, which is what Column::order needs.
            const int id = newColumn(std::move(name), row, start);
            keptColumn.emplace(inputColumn, id);
            return id;
        };
        for (int r = 0; r < static_cast<int>(kFormulaRowCount); ++r) {
            if (lineOfRow_[static_cast<std::size_t>(r)]) continue;
            std::vector<Sparse>& vectors = rowVectors_[static_cast<std::size_t>(r)];
            for (long long index : in_.rows[static_cast<std::size_t>(r)].indices) {
                if (index == 0) {
                    vectors.emplace_back();  // fixed at 0: no design row
                    continue;
                }
                // Design rows count from 1, so an index equal to designRows is the last valid one.
                // The check keeps the look-up below inside the matrix.
                if (index > in_.designRows) {
                    fail(0, "", "the input's PIM row " + rowName(r) + " names design row " + std::to_string(index) +
                                    " of " + std::to_string(in_.designRows));
                    return;
                }
                Sparse v;
                if (in_.identity) {
                    // In an identity design, row i has a single 1 in column i, so the index names
                    // the column directly.
                    v[columnFor(index - 1, r)] = 1.0;
                } else {
                    // Walks the input's row by its own column numbers and keeps the cells that are
                    // not 0.
                    const std::vector<double>& source = in_.design[static_cast<std::size_t>(index - 1)];
                    for (std::size_t j = 0; j < source.size(); ++j)
                        if (source[j] != 0) v[columnFor(static_cast<long long>(j), r)] = source[j];
                }
                // An all-zero design row is still a parameter row (logit 0): keep it apart from "fixed".
                if (v.empty()) v[-1] = 0;
                vectors.push_back(std::move(v));
            }
        }
    }

    // Orders the columns by PIM row, numbers the design rows by first appearance and writes
    // the PIM, the design and the starting values.
    void layOut() {
        // order[j] is the id of the column that ends up in place j; place, below, is the reverse
        // and gives the position for an id.
        std::vector<int> order(columns_.size());
        for (std::size_t j = 0; j < order.size(); ++j) order[j] = static_cast<int>(j);
        // The sort must be stable: columns of one PIM row stay as they were made, with the
        // intercept first and then the terms as written.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return columns_[static_cast<std::size_t>(a)].order < columns_[static_cast<std::size_t>(b)].order; });
        std::vector<int> place(columns_.size());
        for (std::size_t j = 0; j < order.size(); ++j) {
            place[static_cast<std::size_t>(order[j])] = static_cast<int>(j);
            const Column& c = columns_[static_cast<std::size_t>(order[j])];
            out_.columnNames.push_back(c.name);
            out_.initial.push_back(c.initial);
            out_.columnCovariates.push_back(c.covariate);
        }
        // Tested before the first dense row, because each of those takes memory for every column.
        if (!fitsTheEngine()) return;
        // From a complete design row to its number, counted from 1. Entries with equal rows get
        // the same number and so share one parameter: a line with only an intercept uses one
        // design row for all its entries.
        std::map<std::vector<double>, long long> indexOf;
        for (int r = 0; r < static_cast<int>(kFormulaRowCount); ++r) {
            const FormulaLine* l = lineOfRow_[static_cast<std::size_t>(r)];
            std::vector<long long>& pim = out_.pim[static_cast<std::size_t>(r)];
            if (l && l->kind == FormulaLine::Kind::Zero) {
                pim.assign(static_cast<std::size_t>(entryCount(r, out_.years, out_.alphaData)), 0);
                continue;
            }
            if (l && l->kind == FormulaLine::Kind::Same) continue;  // below, once its target is numbered
            for (const Sparse& v : rowVectors_[static_cast<std::size_t>(r)]) {
                if (v.empty()) {
                    pim.push_back(0);
                    continue;
                }
                std::vector<double> dense(columns_.size(), 0.0);
                // Id -1 only marks a row of zeros as present and has no place in the matrix.
                for (const auto& [id, x] : v)
                    if (id >= 0) dense[static_cast<std::size_t>(place[static_cast<std::size_t>(id)])] = x;
                // emplace stores its own copy, so dense can still be moved into the design. The
                // number is worked out before the push, hence the + 1.
                auto [it, added] = indexOf.emplace(dense, static_cast<long long>(out_.design.size()) + 1);
                if (added) out_.design.push_back(std::move(dense));

                pim.push_back(it->second);
            }
        }
        // A second pass, since the target may be a later row. Going to the end of the chain, and
        // not to the row named, makes the order among same() rows unimportant.
        for (int r = 0; r < static_cast<int>(kFormulaRowCount); ++r) {
            const FormulaLine* l = lineOfRow_[static_cast<std::size_t>(r)];
            if (l && l->kind == FormulaLine::Kind::Same)
                out_.pim[static_cast<std::size_t>(r)] = out_.pim[static_cast<std::size_t>(sameTarget(r))];
        }
        out_.name = d_.text();
    }

    // Each entry of the design is written as at least " 0": a design of more distinct rows times
    // columns than half the Engine's input limit is refused before the matrix is laid out (a
    // 1,000-year time model would take gigabytes to write an input the Engine cannot read).
    bool fitsTheEngine() {
        // Counts distinct rows in sparse form, without the -1 marker and without zeros, so the
        // count takes little memory.
        std::set<std::vector<std::pair<int, double>>> distinct;
        for (const auto& rowVectors : rowVectors_)
            for (const Sparse& v : rowVectors) {
                std::vector<std::pair<int, double>> entries;
                for (const auto& [id, x] : v)
                    if (id >= 0 && x != 0) entries.emplace_back(id, x);
                if (!entries.empty()) distinct.insert(std::move(entries));
            }
        // Two bytes per cell, a blank and a digit, is the least that modelBlock can write: 1,000
        // rows of 1,000 columns need at least 2,000,000 bytes.
        if (distinct.size() * columns_.size() * 2 <= kMaxEngineInputFileBytes) return true;
        fail(0, "", "the model's design has " + std::to_string(distinct.size()) + " rows of " +
                        std::to_string(columns_.size()) + " columns: its input would be larger than " +
                        std::to_string(kMaxEngineInputFileBytes >> 20) +
                        " MiB, more than the Engine reads; use fewer terms by year (time)");
        return false;
    }

    const InputModel& in_;
    const ModelDescription& d_;
    const CovariateTable* cov_;
    CovariateOptions opt_;
    std::vector<FormulaError>& errors_;
    const HistoryData& histories_;
    // The declared names as a set, for quick look-up.
    std::set<std::string> individual_;
    std::map<std::string, IndividualCovariate> individualInfo_;
    std::set<std::string> reportedCategory_;
    // Filled by columnCovariate while the formula lines are built; its order by name is the order
    // in which the new covariates are written.
    std::map<std::string, std::vector<FemalePart>> derived_;
    CompiledModel out_;
    std::vector<const FormulaLine*> lineOfRow_;
    // Also the record of which covariates prepareCovariates has handled; an individual covariate
    // has an entry with column -1.
    std::map<std::string, CovariateColumn> scales_;
    std::set<std::string> reportedMissing_;
    std::vector<Column> columns_;
    // Per PIM row, one sparse vector per entry. An empty vector means fixed at 0; Zero and Same
    // rows have none and are written by layOut.
    std::vector<std::vector<Sparse>> rowVectors_;
};

// Ten significant digits in the C locale, so the decimal point is "." on every system.
std::string numberText(double v) { return formatInCLocale("%.10g", v); }

}  // namespace

// Reads only the declaration and leaves the HISTORY lines alone. Returns an empty list when there
// is no such statement.
std::vector<std::string> individualCovariateNames(std::string_view text) {
    std::vector<std::string> names;
    InputScanner scanner(text);
    bool inStatement = false;
    std::string previous;
    for (InputToken t = scanner.next(); t.kind != InputToken::Kind::End; t = scanner.next()) {
        if (t.kind == InputToken::Kind::Semicolon) {
            // The ";" that closes the declaration ends the search; any other one starts a new
            // statement, so "individual" and "covariates" on two sides of a ";" do not match.
            if (inStatement) break;
            previous.clear();
            continue;
        }
        if (t.kind != InputToken::Kind::Word) continue;
        if (inStatement) names.push_back(t.text);
        else if (lowerAscii(previous) == "individual" && lowerAscii(t.text) == "covariates") inStatement = true;
        previous = t.text;
    }
    return names;
}

namespace {

// Writes the model part of the input: the PIM rows under the input's own row names, the design,
// the column names, the starting values, and comments that record the formulas and the scaling.
// Lines end in CR LF like the rest of the text.
std::string modelBlock(const CompiledModel& m, const InputModel& in) {
    std::string b = "PIM;\r\n";
    for (std::size_t r = 0; r < kFormulaRowCount; ++r) {
        b += in.rows[r].name + ";";
        for (long long i : m.pim[r]) b += " " + std::to_string(i);
        b += ";\r\n";
    }
    b += "design matrix rows=" + std::to_string(m.design.size()) + " cols=" + std::to_string(m.columnNames.size()) +
         ";\r\n";
    for (const std::vector<double>& row : m.design) {
        std::string line;
        // Most cells are 0 or 1: written directly, the formatting kept for the others. A cell of
        // an individual covariate's column names it (NAME or NUMBER*NAME).
        for (std::size_t j = 0; j < row.size(); ++j) {
            const double x = row[j];
            const std::string& name = j < m.columnCovariates.size() ? m.columnCovariates[j] : std::string();
            // For a column of the covariate injury, 0 stays 0, 1 becomes injury and 3 becomes
            // 3*injury. Testing for 0 first keeps the name out of cells where the column has no
            // part.
            if (!name.empty() && x != 0) line += " " + (x == 1 ? name : numberText(x) + "*" + name);
            else line += x == 0 ? " 0" : x == 1 ? " 1" : " " + numberText(x);
        }
        // Every cell was written with a blank in front; the first blank is dropped, and a design
        // without columns gives just ";".
        b += line.substr(line.empty() ? 0 : 1) + ";\r\n";
    }
    b += designNamesStatement(m.columnNames) + "\r\n";
    b += "initial;";
    for (double v : m.initial) b += " " + numberText(v);
    b += ";\r\n";
    b += "/* model: " + m.name + " */\r\n";
    for (const CovariateScale& c : m.covariates) {
        b += "/* covariate " + c.name +
             (c.standardised ? ": standardised, (value - " + numberText(c.mean) + ") / " + numberText(c.sd)
                             : ": as in the file") +
             " */\r\n";
    }
    return b;
}

// A derived covariate's values on one HISTORY line: the product of its parts (a level's part is
// 1 where the value is the level, else 0), "." where a part is not known; one value when every
// part gives one.
std::string derivedSection(const std::string& name, const std::vector<FemalePart>& parts, const HistoryStatement& h,
                           int years) {
    // In step with parts: sections[k] belongs to parts[k], and is null when this line lacks that
    // covariate.
    std::vector<const HistorySection*> sections;
    bool fixed = true;
    for (const FemalePart& p : parts) {
        const HistorySection* found = nullptr;
        for (const HistorySection& sec : h.sections)
            if (sec.name == p.covariate) found = &sec;
        sections.push_back(found);
        // Any part with other than one value, or with no section at all, makes the result run over
        // the years.
        if (!found || found->values.size() != 1) fixed = false;
    }
    const int n = fixed ? 1 : years;
    std::string out = " / " + name;
    for (int j = 0; j < n; ++j) {
        double product = 1;
        bool known = true;
        for (std::size_t k = 0; k < parts.size() && known; ++k) {
            const HistorySection* sec = sections[k];
            // A part with a single value applies to every year, so it can be multiplied with a
            // part that has one value per year: 2 times 1, 3, 5 gives 2, 6, 10.
            const std::size_t at = sec && sec->values.size() == 1 ? 0 : static_cast<std::size_t>(j);
            // No section, too few values or "." all mean not known, and one unknown part makes the
            // product unknown.
            if (!sec || at >= sec->values.size() || sec->values[at] == ".") {
                known = false;
                break;
            }
            const std::string& v = sec->values[at];
            if (parts[k].level) product *= isLevel(v, *parts[k].level) ? 1 : 0;
            else if (auto x = exactNumber(v)) product *= *x;
            else known = false;
        }
        out += known ? " " + shortestText(product) : std::string(" .");
    }
    return out;
}

// The data part of the input with the covariates the model's cells name that it does not have
// (a factor's levels, products) added to the declaration and to every HISTORY line, and the
// categories (text the Engine does not read) left out of both. Unchanged when there are none.
std::string withIndividualCovariates(std::string data, const HistoryData& h, int years,
                                     const std::map<std::string, std::vector<FemalePart>>& derived,
                                     const std::set<std::string>& categories) {
    // The places in h are offsets into data as passed in, so data must still be the text that
    // readHistoryData scanned.
    if (!h.declared || (derived.empty() && categories.empty())) return data;
    // Edits from the end, so that the places before stay where they are.
    for (auto line = h.lines.rbegin(); line != h.lines.rend(); ++line) {
        std::string added;
        for (const auto& [name, parts] : derived) added += derivedSection(name, parts, *line, years);
        // The ";" comes after all sections of its line, so inserting here first leaves their
        // places valid for the erasing below. The values come from h and not from data, so a
        // category can be erased although its level columns were made from it.
        data.insert(line->semicolon, added);
        for (auto sec = line->sections.rbegin(); sec != line->sections.rend(); ++sec)
            if (categories.count(sec->name)) data.erase(sec->begin, sec->end - sec->begin);
    }
    std::string names;
    for (const std::string& n : h.names)
        if (!categories.count(n)) names += " " + n;
    for (const auto& [name, parts] : derived) names += " " + name;
    // Last, because the declaration stands before every collected HISTORY line. With no names left
    // the whole statement goes; otherwise the new list, which brings its own leading blank, takes
    // the place of the old.
    if (names.empty()) data.erase(h.statementBegin, h.statementEnd - h.statementBegin);
    else data.replace(h.namesBegin, h.namesEnd - h.namesBegin, names);
    return data;
}

}  // namespace

std::string designNamesStatement(const std::vector<std::string>& names) {
    std::string s = "design names";
    for (const std::string& n : names) {
        s += " '";
        // An apostrophe inside a name is doubled, so that it does not end the quoted name: a'b is
        // written 'a''b'.
        for (char c : n) s += c == '\'' ? std::string("''") : std::string(1, c);
        s += "'";
    }
    return s + ";";
}

CompileOutcome compileModel(std::string_view inputText, std::string_view inputName,
                            const ModelDescription& description, const CovariateTable* covariates,
                            const CovariateOptions& options, NovarChoice novar) {
    CompileOutcome out;
    // Line ends are made uniform before anything is read, so that pimBegin, stopBegin and the
    // scanner's places are offsets into the very string that is cut and joined below.
    const std::string crlf = joinLinesCrlf(splitLines(inputText));
    auto input = readInputModel(crlf, inputName);
    if (!input) {
        out.errors.push_back({0, "", input.error().describe()});
        return out;
    }
    // Compiler indexes rows 0 to 10 without testing, so the count is settled here.
    if (input->rows.size() != kFormulaRowCount) {
        out.errors.push_back({0, "", std::string(inputName) + ": the input's PIM does not have the 11 rows"});
        return out;
    }
    // Only the part before the PIM is scanned; it is the same substring that
    // withIndividualCovariates edits, so the places agree.
    const HistoryData histories = readHistoryData(std::string_view(crlf).substr(0, input->pimBegin));
    Compiler compiler(*input, description, covariates, options, out.errors, histories);
    auto model = compiler.run();
    // The compiler writes into out.errors directly, so there is nothing to copy; the list is only
    // cut down here.
    if (!model || !out.errors.empty()) {
        keepFirstErrors(out.errors);
        return out;
    }
    // derived() and categories() are read after run(), which fills them.
    const std::string data = withIndividualCovariates(crlf.substr(0, input->pimBegin), histories, model->years,
                                                      compiler.derived(), compiler.categories());
    // The old model part, from pimBegin to stopBegin, is replaced; what stands before and after it
    // is carried over.
    std::string text = data + modelBlock(*model, *input) + crlf.substr(input->stopBegin);
    // data.size() is where the new model part begins in text, so this must come before any edit
    // that could move that place.
    text = withNpar(std::move(text), data.size(), model->columnNames.size());
    if (auto named = putModelName(text, model->name)) text = std::move(*named);
    // The source's name marker after PROC STOP names the source model, which a project rebuild
    // would then list this one as: the built model's own name replaces it.
    if (const InputPlaces places = findInputPlaces(text);
        places.stopBegin && text.find("MODELNAME=", places.stopEnd) != std::string::npos)
        if (auto marked = putNameMarker(text, model->name)) text = std::move(*marked);
    // NOVAR last, so that the errors' line numbers go by the input as given.
    model->text = analysisText(text, novar, &model->novarLeftOut);
    out.model = std::move(model);
    return out;
}

CompileOutcome compileModelText(std::string_view inputText, std::string_view inputName,
                                std::string_view descriptionText, const CovariateTable* covariates,
                                const CovariateOptions& options, NovarChoice novar) {
    // A description that does not parse never reaches the input: its errors go back alone, so
    // errors in the input show only once the formulas can be read.
    DescriptionParse parsed = parseModelDescription(descriptionText);
    if (!parsed.ok()) {
        CompileOutcome out;
        out.errors = std::move(parsed.errors);
        return out;
    }
    return compileModel(inputText, inputName, parsed.description, covariates, options, novar);
}

}  // namespace kv
