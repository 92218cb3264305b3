/*
 * Reads the text of a model description into FormulaLine records, writes those records back in one
 * canonical spelling, and expands lines with "|" alternatives into separate models. Each text line
 * is cut at "#", split into tokens and handed to its own LineParser, which stops at the line's
 * first error and adds it to a list the caller owns, so one pass can report errors from many
 * lines. What one line cannot know, a row named on two lines, is checked afterwards from the
 * parsed rows. The canonical text() of terms and lines is also the key by which repeated terms and
 * alternatives are found, so a change of spelling there changes what counts as a repeat.
 */
#include "formula/model_description.h"

#include <algorithm>
#include <bit>
#include <map>
#include <optional>
#include <set>

#include "common/numbers.h"
#include "common/text_bytes.h"
#include "common/textfile.h"

namespace kv {

// The position in this table is the row number used throughout: pimRowMeaning's cases,
// isIntervalRow's first four and the result of formulaRowIndex all depend on this order. The names
// must stay in upper case, because formulaRowIndex compares them with an upper-cased word.
const char* const kFormulaRowNames[kFormulaRowCount] = {"PSI-CC", "SRV-C", "PSI-NC", "SRV-N",  "PI",    "P1-C",
                                                        "P2-C",   "P1-N",  "P2-N",   "DLT1-C", "DLT2-C"};

// Row 4 alone has two readings, chosen by alphaData. The views point at string literals, so they
// stay valid after the call; a row outside 0 to 10 gives an empty view.
std::string_view pimRowMeaning(int row, bool alphaData) {
    switch (row) {
        case 0: return "PSI-CC, interval t: a surviving breeder (with a calf) of year t is a breeder again in year t + 1";
        case 1: return "SRV-C, interval t: a breeder of year t survives to year t + 1";
        case 2: return "PSI-NC, interval t: a surviving non-breeder of year t is a breeder in year t + 1";
        case 3: return "SRV-N, interval t: a non-breeder of year t survives to year t + 1";
        case 4:
            return alphaData ? "ALPHA (no-known-non-breeders data), year t: a female seen in year t is a breeder"
                             : "PI (standard data), year t before the last: a female seen in year t without a calf, "
                               "and not known to be a non-breeder, is a breeder (her calf was missed)";
        case 5: return "P1-C, year t: a breeder is seen on occasion 1 of year t";
        case 6: return "P2-C, year t: a breeder is seen on occasion 2 of year t";
        case 7: return "P1-N, year t: a non-breeder is seen on occasion 1 of year t";
        case 8: return "P2-N, year t: a non-breeder is seen on occasion 2 of year t";
        case 9: return "DLT1-C, year t: the calf is seen with a breeder seen on occasion 1 of year t";
        case 10: return "DLT2-C, year t: the calf is seen with a breeder seen on occasion 2 of year t";
        default: return {};
    }
}

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 character pass through
// as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// '-' belongs to words so that PSI-CC and -1 each arrive as one token. The price is that "a-b" is
// one word too, which isCovariateName then refuses.
bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '.' || c == '_' || c == '-'; }

// A name a covariate may have: a letter or ".", then letters, digits, "." and "_".
bool isCovariateName(std::string_view w) {
    // The first character may not be a digit, so a number is never taken for a covariate.
    if (w.empty() || !(isLetter(w[0]) || w[0] == '.')) return false;
    return std::all_of(w.begin(), w.end(), [](char c) { return isLetter(c) || isDigit(c) || c == '.' || c == '_'; });
}

// Text of kind Punct is one character but may be several bytes long, so it is compared as a string
// and not as a char.
struct Token {
    enum Kind { Word, Punct } kind = Word;
    std::string text;
};

// The line's code: up to a "#", without the CR of a CR LF line end.
std::string_view codeOf(std::string_view line) {
    // The comment goes first, then the CR: on a line with a comment the CR lies behind the "#" and
    // is already gone. The result is a view into the caller's line and lives no longer than it.
    std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Words (row names, keywords, covariate names, numbers) and single punctuation marks.
std::vector<Token> tokenize(std::string_view code) {
    // "SRV-C~lag(prey,1)" becomes the eight tokens SRV-C ~ lag ( prey , 1 ). Nothing is rejected
    // here; an unexpected character becomes a Punct token that the parser can quote in its
    // message.
    std::vector<Token> out;
    for (std::size_t i = 0; i < code.size();) {
        char c = code[i];
        if (isBlank(c)) {
            ++i;
        } else if (isWordChar(c)) {
            std::size_t start = i;
            while (i < code.size() && isWordChar(code[i])) ++i;
            out.push_back({Token::Word, std::string(code.substr(start, i - start))});
        } else {
            // One character, kept whole when it is the first byte of a UTF-8 sequence.
            std::size_t n = 1;
            while (i + n < code.size() && (static_cast<unsigned char>(code[i + n]) & 0xC0) == 0x80) ++n;
            out.push_back({Token::Punct, std::string(code.substr(i, n))});
            i += n;
        }
    }
    return out;
}

// A parser for one line, used once: i_ moves forward only, and seenTerms_ fills up as terms are
// read. The grammar is rows joined by ",", then "= 0", "~ same(ROW)" or "~" and terms, decided by
// looking at the next token.
class LineParser {
public:
    // The error list is held by reference and must outlive the parser. The tokens are owned and
    // stay unchanged after construction, which keeps the references returned by take() and peek()
    // valid while later tokens are read.
    LineParser(long line, std::vector<Token> tokens, std::vector<FormulaError>& errors)
        : line_(line), t_(std::move(tokens)), errors_(errors) {}

    // The line, or nothing after an error (which is reported).
    std::optional<FormulaLine> parse() {
        FormulaLine out;
        out.line = line_;
        for (;;) {
            // Reached for a line that ends after a comma as well, since the loop comes back here
            // for the next row name.
            if (atEnd()) return fail("", "a row name is expected before the end of the line");
            const Token& w = take();
            if (w.kind != Token::Word) return fail(w.text, "a row name is expected, not '" + w.text + "'");
            int r = formulaRowIndex(w.text);
            if (r < 0) return fail(w.text, "unknown row '" + w.text + "' (the rows: " + rowList() + ")");
            // Rows are compared by index, so "PI,ALPHA" counts as a repeat: both words mean row 4.
            if (std::find(out.rows.begin(), out.rows.end(), r) != out.rows.end())
                return fail(w.text, "the row '" + w.text + "' is named twice on this line");
            // rows and rowWords grow together and must stay parallel; parseEveryError looks up the
            // word of a row by its position. The word is kept because the index cannot tell PI
            // from ALPHA.
            out.rows.push_back(r);
            out.rowWords.push_back(w.text);
            if (isPunct(",")) {
                take();
                continue;
            }
            break;
        }
        if (atEnd()) return fail("", "'~' or '=' is expected after the row names");
        const Token& sign = take();
        if (sign.text == "=") {
            if (atEnd()) return fail("=", "'= 0' is the only fixed value a row can have");
            const Token& zero = take();
            // The token must be exactly "0"; "0.0" is a different word and is refused.
            if (zero.text != "0") return fail(zero.text, "'= 0' is the only fixed value a row can have, not '= " + zero.text + "'");
            if (!atEnd()) return fail(peek().text, "unexpected '" + peek().text + "' after '= 0'");
            out.kind = FormulaLine::Kind::Zero;
            return out;
        }
        if (sign.text != "~") return fail(sign.text, "'~' or '=' is expected after the row names, not '" + sign.text + "'");
        if (atEnd()) return fail("~", "a formula is expected after '~'");
        // same() stands for the whole formula, so it is recognised only directly after "~". Later
        // in the line the word reaches parseTerm, which reports it.
        if (peek().kind == Token::Word && lower(peek().text) == "same") return parseSame(out);
        out.kind = FormulaLine::Kind::Terms;
        for (;;) {
            // The first pass cannot fail here, as an empty formula was refused above, so the
            // message can name "+" as the token before the end.
            if (atEnd()) return fail("+", "a term is expected after '+'");
            // A product: groups joined by '*', each group parts joined by ':'.
            std::vector<std::vector<FormulaTerm>> groups(1);
            // ':' binds tighter than '*': "a*b:c" gives the groups {a} and {b, c}. A '*' opens a
            // new group, a ':' lets the next term join the current one, and anything else ends the
            // product.
            for (;;) {
                auto term = parseTerm(out);
                if (!term) return std::nullopt;
                groups.back().push_back(std::move(*term));
                if (isPunct("*")) groups.emplace_back();
                else if (!isPunct(":")) break;
                const std::string sign = take().text;
                if (atEnd()) return fail(sign, "a term is expected after '" + sign + "'");
            }
            // One group with one part is a plain term. Both '*' and ':' lead to the other branch,
            // where time, state and 1 are not allowed.
            const bool product = groups.size() > 1 || groups[0].size() > 1;
            if (!product) {
                FormulaTerm& term = groups[0][0];
                // The canonical text is the key, so "TIME + time" is a repeat, and so is "prey +
                // lag(prey,0)", since a lag of 0 is written as the plain name. Covariate names
                // keep their case, so Prey and prey are two terms.
                if (!seenTerms_.insert(term.text()).second)
                    return fail(term.text(), "the term '" + term.text() + "' is written twice");
                out.terms.push_back(std::move(term));
            } else {
                // x*y is x + y + x:y: every non-empty choice of the groups, by how many, as R
                // orders them; a term the expansion makes again is kept once.
                for (const std::vector<FormulaTerm>& g : groups)
                    for (const FormulaTerm& t : g)
                        if (t.kind != FormulaTerm::Kind::Covariate && t.kind != FormulaTerm::Kind::Trend)
                            return fail(t.text(), "'" + t.text() +
                                                      "' cannot be in an interaction (covariates, factor(), lag() "
                                                      "and trend can)");
                // A chain of ':' alone is one group, so the loops below make one choice, the whole
                // product, and add no main effects: "prey:trend" gives just that term.
                const std::size_t n = groups.size();
                // Four groups already give 15 terms, one per non-empty bit mask. The limit counts
                // groups, not the parts inside a group joined by ':'.
                if (n > 4) return fail("*", "at most four terms are joined by '*'");
                // The outer loop puts smaller products first, and within one size the masks rise:
                // a*b*c gives a, b, c, a:b, a:c, b:c, a:b:c. Bit k of the mask stands for group k.
                for (std::size_t size = 1; size <= n; ++size)
                    for (unsigned mask = 1; mask < (1u << n); ++mask) {
                        if (static_cast<std::size_t>(std::popcount(mask)) != size) continue;
                        FormulaTerm t;
                        t.kind = FormulaTerm::Kind::Interaction;
                        for (std::size_t k = 0; k < n; ++k)
                            if (mask & (1u << k)) t.parts.insert(t.parts.end(), groups[k].begin(), groups[k].end());
                        // Covariates are compared by name alone, without lag or factor, so
                        // prey:lag(prey,1) is refused as well as prey:prey. In a*b*a the second a
                        // is skipped as a single term, and the error comes at the pair a:a.
                        std::set<std::string> partNames;
                        for (const FormulaTerm& part : t.parts)
                            if (!partNames.insert(part.kind == FormulaTerm::Kind::Covariate ? part.covariate : "trend").second)
                                return fail(part.text(), "'" + part.text() + "' is twice in one interaction");
                        if (t.parts.size() == 1) t = t.parts[0];
                        // "prey + prey*trend" is accepted: prey is there already and is skipped,
                        // and prey:trend is new. Only the full product, the choice of every group,
                        // may not be there before, so "prey:trend + prey*trend" is an error.
                        if (seenTerms_.insert(t.text()).second) out.terms.push_back(std::move(t));
                        else if (size == n) return fail(t.text(), "the term '" + t.text() + "' is written twice");
                    }
            }
            if (atEnd()) break;
            const Token& next = take();
            // A "+" at the very end is caught at the top of the loop.
            if (next.text == "+") continue;
            return fail(next.text, "unexpected '" + next.text + "': terms are joined by '+', ':' and '*'");
        }
        return out;
    }

private:
    // Called with "same" as the next token, which is why the first take() needs no check. The rows
    // read so far are already in `out`; this adds the kind and the target row and leaves the terms
    // empty.
    std::optional<FormulaLine> parseSame(FormulaLine& out) {
        take();  // same
        if (!isPunct("(")) return fail("same", "'same' is written same(ROW)");
        take();
        if (atEnd() || peek().kind != Token::Word) return fail("same", "'same' is written same(ROW)");
        const Token& w = take();
        int r = formulaRowIndex(w.text);
        if (r < 0) return fail(w.text, "unknown row '" + w.text + "' in same() (the rows: " + rowList() + ")");
        // Catches a line that refers to itself directly. A cycle over several lines cannot be seen
        // from one line and is an error of compileModel.
        if (std::find(out.rows.begin(), out.rows.end(), r) != out.rows.end())
            return fail(w.text, "same(" + w.text + ") names a row of its own line");
        if (!isPunct(")")) return fail(w.text, "')' is expected after same(" + w.text);
        take();
        if (!atEnd()) return fail(peek().text, "unexpected '" + peek().text + "' after same(" + w.text + ")");
        out.kind = FormulaLine::Kind::Same;
        out.sameAs = r;
        return out;
    }

    // The caller must have checked that a token is left. `out` is read only for its number of
    // rows, which decides whether state is allowed. Every failure has been reported when nothing
    // is returned.
    std::optional<FormulaTerm> parseTerm(const FormulaLine& out) {
        const Token& w = take();
        FormulaTerm term;
        if (w.kind != Token::Word) {
            fail(w.text, "a term is expected, not '" + w.text + "'");
            return std::nullopt;
        }
        // Keywords are matched without regard to case, while a covariate's name is stored from
        // w.text as it was written.
        const std::string key = lower(w.text);
        // The untouched term stands for the intercept, so this relies on Intercept being the
        // default kind of FormulaTerm.
        if (key == "1") return term;
        if (key == "time") {
            term.kind = FormulaTerm::Kind::Time;
            return term;
        }
        if (key == "trend") {
            term.kind = FormulaTerm::Kind::Trend;
            return term;
        }
        if (key == "state") {
            if (out.rows.size() < 2) {
                fail(w.text, "'state' is the difference between the rows of a shared line; this line has one row");
                return std::nullopt;
            }
            term.kind = FormulaTerm::Kind::State;
            return term;
        }
        // lag and factor count as functions only with a "(" behind them; the bare words fall
        // through to the message about parentheses further down.
        if (key == "lag" && isPunct("(")) {
            take();
            if (atEnd() || peek().kind != Token::Word || !isCovariateName(peek().text)) {
                fail("lag", "'lag' is written lag(COVARIATE, YEARS)");
                return std::nullopt;
            }
            term.kind = FormulaTerm::Kind::Covariate;
            term.covariate = take().text;
            if (!isPunct(",")) {
                fail("lag", "'lag' is written lag(COVARIATE, YEARS)");
                return std::nullopt;
            }
            take();
            if (atEnd() || peek().kind != Token::Word) {
                fail("lag", "'lag' is written lag(COVARIATE, YEARS)");
                return std::nullopt;
            }
            const Token& k = take();
            std::string_view digits = k.text;
            bool negative = !digits.empty() && digits[0] == '-';
            if (negative) digits.remove_prefix(1);
            // One leading '-' was taken off, so "-2" passes while "--2" and "1.5" do not. At most
            // four digits keep the value within -9999 to 9999, and std::stoi cannot go out of
            // range.
            if (digits.empty() || digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), isDigit)) {
                fail(k.text, "the years of lag() must be a whole number, not '" + k.text + "'");
                return std::nullopt;
            }
            term.lag = std::stoi(std::string(digits)) * (negative ? -1 : 1);
            if (!isPunct(")")) {
                fail("lag", "')' is expected after lag(" + term.covariate + ", " + k.text);
                return std::nullopt;
            }
            take();
            return term;
        }
        if (key == "factor" && isPunct("(")) {
            take();
            if (atEnd() || peek().kind != Token::Word || !isCovariateName(peek().text)) {
                fail("factor", "'factor' is written factor(COVARIATE)");
                return std::nullopt;
            }
            term.kind = FormulaTerm::Kind::Covariate;
            term.factor = true;
            term.covariate = take().text;
            if (!isPunct(")")) {
                fail("factor", "')' is expected after factor(" + term.covariate);
                return std::nullopt;
            }
            take();
            return term;
        }
        // "-1" comes as one token because '-' is a word character, so R's way of dropping the
        // intercept, written "+ -1" or "+ 0", is met here and gets its own message instead of
        // "unknown term".
        if (key == "0" || key == "-1") {
            fail(w.text, "a formula without its intercept is not offered");
            return std::nullopt;
        }
        if (!isCovariateName(w.text)) {
            fail(w.text, "unknown term '" + w.text + "' (terms: 1, time, trend, state, a covariate, lag(COVARIATE, YEARS), "
                                          "factor(COVARIATE))");
            return std::nullopt;
        }
        // These three words pass isCovariateName, so without this check they would become
        // covariates of that name.
        if (key == "same" || key == "lag" || key == "factor") {
            fail(w.text, "'" + w.text + "' needs its parentheses");
            return std::nullopt;
        }
        term.kind = FormulaTerm::Kind::Covariate;
        term.covariate = w.text;
        return term;
    }

    // ALPHA is added by hand because it is a second name for row 4 and has no place in the table.
    static std::string rowList() {
        std::string s;
        for (const char* n : kFormulaRowNames) s += (s.empty() ? "" : ", ") + std::string(n);
        return s + ", ALPHA";
    }

    // Returning std::nullopt_t lets "return fail(...)" serve functions with different optional
    // results. The "line N: " put in front here is what FormulaError::describe looks for and
    // removes, so the two spellings must match.
    std::nullopt_t fail(const std::string& word, std::string message) {
        errors_.push_back({line_, word, "line " + std::to_string(line_) + ": " + std::move(message)});
        return std::nullopt;
    }

    bool atEnd() const { return i_ >= t_.size(); }
    // peek() and take() do not check the end, so each use has to follow atEnd() or a successful
    // isPunct(), which makes the check itself.
    const Token& peek() const { return t_[i_]; }
    const Token& take() { return t_[i_++]; }
    bool isPunct(const char* p) const { return !atEnd() && t_[i_].kind == Token::Punct && t_[i_].text == p; }

    long line_;
    std::vector<Token> t_;
    std::size_t i_ = 0;
    std::vector<FormulaError>& errors_;
    std::set<std::string> seenTerms_;  // the terms' texts so far: one look each, not a pass over all
};

// A line's words, or an error (reported) when one is longer than kMaxFormulaWordBytes.
std::optional<std::vector<Token>> lineTokens(long lineNo, std::string_view line, std::vector<FormulaError>& errors) {
    // The length is checked before parsing, so messages that quote a word whole stay bounded. This
    // error itself quotes an excerpt, and one overlong word is enough to give up the line.
    std::vector<Token> tokens = tokenize(codeOf(line));
    for (const Token& t : tokens) {
        if (t.text.size() <= kMaxFormulaWordBytes) continue;
        errors.push_back({lineNo, quoteExcerpt(t.text, 40),
                          "line " + std::to_string(lineNo) + ": a word of " + std::to_string(t.text.size()) +
                              " bytes ('" + quoteExcerpt(t.text, 40) + "'); the words of a formula are at most " +
                              std::to_string(kMaxFormulaWordBytes) + " bytes"});
        return std::nullopt;
    }
    return tokens;
}

// One line parsed alone: nothing for a blank or comment line, the line, or an error (reported).
struct ParsedLine {
    // Three outcomes: blank is true and line empty for nothing to parse, line is set for success,
    // and with both unset an error has been added to the list.
    bool blank = false;
    std::optional<FormulaLine> line;
};
ParsedLine parseOneLine(long lineNo, std::string_view text, std::vector<FormulaError>& errors) {
    auto tokens = lineTokens(lineNo, text, errors);
    if (!tokens) return {};
    if (tokens->empty()) return {true, std::nullopt};
    // A new parser for each line means that repeated terms are looked for within one line only.
    return {false, LineParser(lineNo, std::move(*tokens), errors).parse()};
}

}  // namespace

void keepFirstErrors(std::vector<FormulaError>& errors) {
    std::stable_sort(errors.begin(), errors.end(),
                     [](const FormulaError& a, const FormulaError& b) { return a.line < b.line; });
    if (errors.size() <= kMaxFormulaErrors) return;
    const std::size_t more = errors.size() - kMaxFormulaErrors;
    errors.resize(kMaxFormulaErrors);
    errors.push_back({0, "", "and " + std::to_string(more) + " more error" + (more == 1 ? "" : "s") +
                                 " (the first " + std::to_string(kMaxFormulaErrors) + " are shown)"});
}

std::string FormulaError::describe(std::string_view fileName) const {
    if (fileName.empty()) return message;
    std::string out(fileName);
    std::string_view text = message;
    if (line > 0) {
        out += ":" + std::to_string(line);
        // "FILE:LINE:" says the line already.
        const std::string own = "line " + std::to_string(line) + ": ";
        if (text.substr(0, own.size()) == own) text.remove_prefix(own.size());
    }
    return out + ": " + std::string(text);
}

// Ignores ASCII case and gives -1 for an unknown name, which callers must test before using the
// result as an index.
int formulaRowIndex(std::string_view name) {
    const std::string u = upperAscii(name);
    if (u == "ALPHA") return 4;
    for (std::size_t r = 0; r < kFormulaRowCount; ++r)
        if (u == kFormulaRowNames[r]) return static_cast<int>(r);
    return -1;
}

// The first four rows run from year t to year t + 1, the others belong to a single year. A
// negative row gives false, so the -1 of formulaRowIndex may be passed in.
bool isIntervalRow(int row) { return row >= 0 && row < 4; }

// Parsing the result gives the same term again for what the parser builds, apart from state, which
// also needs a line of several rows. "LAG(prey, 01)" comes out as "lag(prey,1)".
std::string FormulaTerm::text() const {
    switch (kind) {
    case Kind::Intercept: return "1";
    case Kind::Time: return "time";
    case Kind::Trend: return "trend";
    case Kind::State: return "state";
    case Kind::Covariate:
        if (factor) return "factor(" + covariate + ")";
        return lag == 0 ? covariate : "lag(" + covariate + "," + std::to_string(lag) + ")";
    case Kind::Interaction: {
        std::string out;
        // The parser puts only covariates and trend into parts, so this recursion goes one level
        // deep.
        for (const FormulaTerm& p : parts) out += (out.empty() ? "" : ":") + p.text();
        return out;
    }
    }
    return "";
}

// The rows keep the name they were written with, in upper case, so ALPHA stays ALPHA. The target
// of same() is stored as an index only and prints the table's name: same(alpha) becomes same(PI),
// which is the same row.
std::string FormulaLine::text() const {
    std::string out;
    for (std::size_t k = 0; k < rowWords.size(); ++k) out += (k ? "," : "") + upperAscii(rowWords[k]);
    switch (kind) {
    case Kind::Zero: return out + "=0";
    case Kind::Same: return out + "~same(" + std::string(kFormulaRowNames[static_cast<std::size_t>(sameAs)]) + ")";
    case Kind::Terms:
        out += "~";
        for (std::size_t k = 0; k < terms.size(); ++k) out += (k ? "+" : "") + terms[k].text();
        return out;
    }
    return out;
}

// Lines are joined by a space, so the result is a label for the model; a description of several
// lines cannot be parsed back from it.
std::string ModelDescription::text() const {
    std::string out;
    for (const FormulaLine& l : lines) out += (out.empty() ? "" : " ") + l.text();
    return out;
}

// Names come in order of first use, each once, compared with their case. A plain term is wrapped
// in a vector of one so that it and an interaction's parts go through the same loop; lag(prey,1)
// and factor(prey) both count as prey.
std::vector<std::string> ModelDescription::covariates() const {
    std::vector<std::string> out;
    for (const FormulaLine& l : lines)
        for (const FormulaTerm& t : l.terms)
            for (const FormulaTerm& p : t.kind == FormulaTerm::Kind::Interaction ? t.parts : std::vector<FormulaTerm>{t})
                if (p.kind == FormulaTerm::Kind::Covariate && std::find(out.begin(), out.end(), p.covariate) == out.end())
                    out.push_back(p.covariate);
    return out;
}

// Looks for the tokens "factor", "(" and a word without parsing the line, so it also finds names
// in lines that hold "|" alternatives or errors. A name found here has not been checked in any
// other way.
std::vector<std::string> factorCovariates(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(text)) {
        const std::vector<Token> t = tokenize(codeOf(line));
        // Written as k + 2 < size because size - 2 would wrap round for a line of fewer than two
        // tokens.
        for (std::size_t k = 0; k + 2 < t.size(); ++k)
            if (t[k].kind == Token::Word && lower(t[k].text) == "factor" && t[k + 1].text == "(" &&
                t[k + 2].kind == Token::Word && std::find(out.begin(), out.end(), t[k + 2].text) == out.end())
                out.push_back(t[k + 2].text);
    }
    return out;
}

namespace {

// The description with every error found, in the order found.
DescriptionParse parseEveryError(std::string_view text) {
    DescriptionParse out;
    const std::vector<std::string> lines = splitLines(text);
    std::map<int, long> namedAt;  // row -> the line that named it
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const long lineNo = static_cast<long>(k) + 1;
        ParsedLine parsed = parseOneLine(lineNo, lines[k], out.errors);
        // Blank lines and lines with an error are both skipped. The rows of a failed line are not
        // recorded, so a later line naming them gets no second message.
        if (!parsed.line) continue;
        std::optional<FormulaLine>& line = parsed.line;
        bool twice = false;
        for (std::size_t j = 0; j < line->rows.size(); ++j) {
            // emplace leaves an existing entry alone, so the message names the line that had the
            // row first. The key is the index: PI on one line and ALPHA on another collide.
            auto [it, added] = namedAt.emplace(line->rows[j], lineNo);
            if (!added) {
                out.errors.push_back({lineNo, line->rowWords[j],
                                      "line " + std::to_string(lineNo) + ": the row '" + line->rowWords[j] +
                                          "' was named already on line " + std::to_string(it->second)});
                twice = true;
            }
        }
        // One repeated row drops the whole line from the description, though its other rows stay
        // recorded in namedAt.
        if (!twice) out.description.lines.push_back(std::move(*line));
    }
    return out;
}

}  // namespace

// Lines that parsed are kept even when others failed, so the description is complete only if
// errors is empty.
DescriptionParse parseModelDescription(std::string_view text) {
    DescriptionParse out = parseEveryError(text);
    keepFirstErrors(out.errors);
    return out;
}

// Works in four steps: split each line at "|", parse each alternative once, count the
// combinations, and build them only when there are no errors and `generate` is set. A caller that
// wants just the check and the count passes false.
AlternativesParse expandAlternatives(std::string_view text, std::size_t maxModels, bool generate) {
    AlternativesParse out;
    const std::vector<std::string> lines = splitLines(text);
    // Per line: its alternatives (the whole line when it has none).
    std::vector<std::vector<std::string>> choices;
    for (const std::string& line : lines) {
        const std::string_view code = codeOf(line);
        const std::size_t tilde = code.find('~');
        // Such a line is its own single choice, kept with its comment. Blank lines stay too, so an
        // index into choices is the line number minus 1.
        if (tilde == std::string_view::npos || code.find('|') == std::string_view::npos) {
            choices.push_back({line});
            continue;
        }
        std::vector<std::string> alts;
        std::string_view rest = code.substr(tilde + 1);
        int depth = 0;
        std::size_t start = 0;
        // Runs one past the end so that the last piece is closed like the others. "SRV-C~1|prey"
        // gives "SRV-C~1" and "SRV-C~prey"; a "|" inside parentheses does not split. An empty
        // piece leaves "SRV-C~", which the parser reports.
        for (std::size_t i = 0; i <= rest.size(); ++i) {
            if (i < rest.size() && rest[i] == '(') ++depth;
            if (i < rest.size() && rest[i] == ')') --depth;
            if (i == rest.size() || (rest[i] == '|' && depth == 0)) {
                alts.push_back(std::string(code.substr(0, tilde + 1)) + std::string(rest.substr(start, i - start)));
                start = i + 1;
            }
        }
        choices.push_back(std::move(alts));
    }
    // The first alternatives together, for what lines say of each other (a row named on two
    // lines); then every line's alternatives each alone, read once: an error names its line.
    std::string first;
    for (const auto& c : choices) first += c[0] + "\n";
    // The row names stand before "~" and are the same in all alternatives of a line, so checking
    // one alternative per line is enough to find a row named twice.
    DescriptionParse base = parseEveryError(first);
    // The first alternatives are parsed here and again alone below; this set keeps their errors
    // from being listed twice.
    std::set<std::pair<long, std::string>> reported;
    for (FormulaError& e : base.errors)
        if (reported.insert({e.line, e.message}).second) out.errors.push_back(std::move(e));
    std::vector<std::vector<ParsedLine>> parsed(choices.size());
    for (std::size_t k = 0; k < choices.size(); ++k) {
        const long lineNo = static_cast<long>(k) + 1;
        std::vector<std::string> kept;
        std::set<std::string> seen;
        std::string merged;
        for (std::string& alternative : choices[k]) {
            std::vector<FormulaError> errors;
            ParsedLine p = parseOneLine(lineNo, alternative, errors);
            for (FormulaError& e : errors)
                if (reported.insert({e.line, e.message}).second) out.errors.push_back(std::move(e));
            // Compared by canonical text, so "time|TIME" is one model and gives a note, not an
            // error. The first alternative and those that failed to parse are always kept, so no
            // line is left without a choice; the division by c.size() below depends on that.
            if (p.line && !seen.insert(p.line->text()).second) {
                merged += (merged.empty() ? "" : ", ") + p.line->text();
                continue;
            }
            kept.push_back(std::move(alternative));
            // parsed[k] and choices[k] are filled together, so one index picks both the text and
            // its parsed line.
            parsed[k].push_back(std::move(p));
        }
        choices[k] = std::move(kept);
        if (!merged.empty())
            out.notes.push_back("line " + std::to_string(lineNo) + ": the alternative " + merged +
                                " is written more than once; it is fitted once");
    }
    std::size_t total = 1;
    for (const auto& c : choices) {
        // Dividing first keeps the product from overflowing. With maxModels 100 and 3 choices the
        // bound is 34: a total of 35 stops at once with 101, while 34 becomes 102 and is caught by
        // the check after the loop. A count of maxModels + 1 can therefore mean any larger number.
        if (total > maxModels / c.size() + 1) {
            total = maxModels + 1;
            break;
        }
        total *= c.size();
    }
    // Set before the errors are looked at, so the caller has both even when no models are made.
    out.combinations = total;
    out.first = first;
    if (total > maxModels)
        out.errors.push_back({0, "", "the alternatives make more than " + std::to_string(maxModels) + " models"});
    if (!out.errors.empty()) {
        keepFirstErrors(out.errors);
        return out;
    }
    if (!generate) return out;
    std::vector<std::size_t> pick(choices.size(), 0);
    for (std::size_t n = 0; n < total; ++n) {
        std::size_t rest = n;
        // Reads n as a number whose digits are the choices, the last line changing fastest. With 2
        // and 3 choices, n = 4 gives 4 % 3 = 1 for the second line, then 1 % 2 = 1 for the first.
        for (std::size_t k = choices.size(); k-- > 0;) {
            pick[k] = rest % choices[k].size();
            rest /= choices[k].size();
        }
        std::string joined;
        ModelDescription d;
        for (std::size_t k = 0; k < choices.size(); ++k) {
            joined += choices[k][pick[k]] + "\n";
            // The lines parsed earlier are copied, not moved, because each one is used again in
            // other combinations. Blank lines add to the joined text, which keeps its line
            // numbers, but not to the description.
            if (const ParsedLine& p = parsed[k][pick[k]]; p.line) d.lines.push_back(*p.line);
        }
        out.models.push_back({d.text(), std::move(joined)});
    }
    return out;
}

}  // namespace kv
