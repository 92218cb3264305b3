/*
 * Turns the text of an input file into an EngineInput and a list of errors with their line
 * numbers. Parser::run() makes one pass over the statements in their fixed order, pulling tokens
 * from the shared scanner as it needs them, and then runs the checks that need several statements
 * at once. Errors do not end the reading. Instead, flags such as designKnown_, typeKnown_ and
 * pimRead_ record what was read well enough for a later check to use, which keeps follow-on errors
 * down. finish() sorts the errors by line and moves the results out, so a Parser serves for one
 * run.
 */
#include "fitter/parser.h"

#include "common/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>

#include "common/text_bytes.h"
#include "common/textfile.h"
#include "language/input_scanner.h"

namespace kv::fit {

namespace {

// Sizes beyond these are refused with a message instead of exhausting memory.
constexpr long long kMaxYears = 1000;  // as many as the converter writes
constexpr long long kMaxIdentitySize = 2000;   // an identity design is filled in as D x D numbers
constexpr long long kMaxDesignSize = 1000000;  // rows or columns of any design
// The largest 32-bit int, so that a number accepted under this limit can be cast to int, as npar
// and the PIM indices are, without changing its value.
constexpr long long kMaxCount = 2147483647;
// The most numbers a cohort line holds: its total and two counts per later year.
constexpr std::size_t kMaxCohortNumbers = 2 * kMaxYears + 8;

// Compares with the ASCII digits directly, so the result depends on no locale and a char with a
// negative value is simply not a digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Ten significant digits without trailing zeros: a total read as 12.50 is shown as 12.5.
std::string showNumber(double v) {
    return formatInCLocale("%.10g", v);
}

// Only 1 takes the singular, so a count of 0 gives "0 years".
std::string plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The errors found, the first kMaxListedErrors of them kept; the others only counted, so that a
// file of nothing but errors neither floods the output nor fills the memory.
class ErrorList {
public:
    // Keeps errors in the order they are found, not by line. The checks that run after all
    // statements are read therefore lose their messages first when the list is full.
    void add(Error e) {
        if (list_.size() < kMaxListedErrors) {
            list_.push_back(std::move(e));
        } else {
            ++dropped_;
        }
    }
    // Gives write access because finish() sorts the list in place and then moves it out.
    std::vector<Error>& list() { return list_; }
    std::size_t dropped() const { return dropped_; }

private:
    std::vector<Error> list_;
    std::size_t dropped_ = 0;
};

// One token as the parser sees it. Raw covers the scanner's titles, names and quoted texts: the
// keyword tests accept only Word, so a title that reads "proc" is not mistaken for a statement.
struct Token {
    enum Kind { Word, Raw, Semicolon, End };
    Kind kind = End;
    std::string text;
    long line = 0;
};

// The tokens of the input's shared scanner, as the parser asks for them, so that only a few
// tokens exist at a time; the scanner's complaints join the parser's errors.
class Tokenizer {
public:
    // The callback and the tokenizer keep references to the error list, the file name and the
    // token queue, so all three must outlive this object.
    Tokenizer(std::string_view text, ErrorList& errors, const std::string& file, std::deque<Token>& out)
        : scanner_(text, [&errors, &file](std::string message, long line) {
              errors.add({std::move(message), file, line});
          }),
          tokens_(out) {}

    // Adds one token to the output, unless the End token was given already.
    void advance() {
        // After End nothing more is added, so End occurs once and stays the last element of the
        // queue. Parser::peek() relies on that when it is asked for a token beyond the end.
        if (done_) return;
        InputToken t = scanner_.next();
        Token::Kind kind = Token::Word;
        switch (t.kind) {
        case InputToken::Kind::Word: kind = Token::Word; break;
        case InputToken::Kind::Title:
        case InputToken::Kind::Name:
        case InputToken::Kind::Quoted: kind = Token::Raw; break;
        case InputToken::Kind::Semicolon: kind = Token::Semicolon; break;
        case InputToken::Kind::End:
            kind = Token::End;
            done_ = true;
            break;
        }
        tokens_.push_back({kind, std::move(t.text), t.line});
    }

    bool done() const { return done_; }
    bool unterminatedComment() const { return scanner_.unterminatedComment(); }

private:
    InputScanner scanner_;
    std::deque<Token>& tokens_;
    bool done_ = false;
};

// The statements in the order the input must give them.
enum class Stmt { Title, Model, Covariates, Cohort, Estimate, Pim, Design, DesignNames, Initial, Stop, Empty, Other, End };

// The texts are worded to follow "the " or "missing " in a message. Empty, Other and End have no
// text of their own and fall to the default.
const char* stmtName(Stmt s) {
    switch (s) {
    case Stmt::Title: return "title statement 'proc title'";
    case Stmt::Model: return "model statement 'proc model'";
    case Stmt::Covariates: return "'individual covariates' statement";
    case Stmt::Cohort: return "cohort line";
    case Stmt::Estimate: return "estimate statement 'PROC ESTIMATE'";
    case Stmt::Pim: return "'PIM' statement";
    case Stmt::Design: return "'design matrix' statement";
    case Stmt::DesignNames: return "'design names' statement";
    case Stmt::Initial: return "'initial' statement";
    case Stmt::Stop: return "'PROC STOP'";
    default: return "statement";
    }
}

// Cohort is not in the list: without any data lines, checkCohorts() reports the wrong number of
// lines. Stop is not either, as parseStatements() has its own message for an input that ends
// without it.
bool isRequired(Stmt s) {
    return s == Stmt::Model || s == Stmt::Estimate || s == Stmt::Pim || s == Stmt::Design;
}

// A cohort line as written, before the data type tells what it should hold.
struct RawCohort {
    long line = 0;
    std::size_t written = 0;  // numbers after the total
    bool valid = false;       // every number read and the total covers the cells
    double total = 0;
    // Filled only when valid is true. It holds the written counts and then the implied last cell,
    // so its size is written + 1.
    std::vector<double> cells;
};

// What a cohort line at a given place must hold.
struct CohortSlot {
    // The state is 1 to 3 for recapture lines and 0 for the within-year lines, which have none.
    // The number in `written` leaves out both the total and the implied last cell.
    LineKind kind;
    int year;
    int state;
    int written;
};

// Lists the lines in the order the input must give them, because checkCohorts() pairs lines and
// slots by position alone. For 3 years the recapture block has 6 lines, three with 4 counts
// (release year 1) and three with 2 (release year 2). Standard data add two lines per year, 12 in
// all; the other type adds one per year, 9 in all.
std::vector<CohortSlot> cohortLayout(int years, DataType type) {
    std::vector<CohortSlot> slots;
    for (int i = 1; i < years; ++i) {
        // Two counts for each year after the release, hence no recapture lines for the last year.
        for (int r = 1; r <= 3; ++r) slots.push_back({LineKind::Recapture, i, r, 2 * (years - i)});
    }
    for (int j = 1; j <= years; ++j) {
        if (type == DataType::Standard) {
            slots.push_back({LineKind::WithinBreeder, j, 0, 4});
            slots.push_back({LineKind::WithinNonBreeder, j, 0, 2});
        } else {
            slots.push_back({LineKind::WithinAll, j, 0, 7});
        }
    }
    return slots;
}

std::string describeSlot(const CohortSlot& s) {
    switch (s.kind) {
    case LineKind::Recapture:
        return "cohort line for release year " + std::to_string(s.year) + ", state " + std::to_string(s.state);
    case LineKind::WithinBreeder:
        return "cohort line for year " + std::to_string(s.year) + ", breeders (within-year block)";
    case LineKind::WithinNonBreeder:
        return "cohort line for year " + std::to_string(s.year) + ", known non-breeders (within-year block)";
    case LineKind::WithinAll:
        return "cohort line for year " + std::to_string(s.year) + ", all females seen (within-year block)";
    }
    return "cohort line";
}

// Each statement method finds its statement's first word still untaken and takes it itself, since
// classify() only looks ahead. After an error a method moves on to a place where the next
// statement can be recognised.
class Parser {
public:
    // The tokenizer is given the member file_, not the parameter, because its callback keeps a
    // reference to the name for as long as tokens are read.
    Parser(std::string_view text, const std::string& file) : file_(file), tokenizer_(text, errors_, file_, toks_) {
        in_.inputName = file;
        in_.sourceLines = splitLines(text);
        lastLine_ = std::max<long>(1, static_cast<long>(in_.sourceLines.size()));
    }

    ParseOutcome run() {
        parseStatements();
        // Each check runs when what it needs was read, so one run reports as much as it can.
        if (in_.years > 0 && pimRead_[PiOrAlpha] && typeKnown_ && !historiesGiven_) checkCohorts();
        // Without a usable design its row count says nothing reliable about the PIM indices, and
        // the initial values have no definite columns to go to.
        if (designKnown_) {
            checkPimAgainstDesign();
            applyInitial();
        }
        // Needs the histories, the PIM and the design together, since it writes covariate means
        // into the design cells. It tests for itself which of them are there.
        checkCovariates();
        // Must come last, as it moves the errors and the input out of the parser.
        return finish();
    }

private:
    // ---- tokens ----
    // The tokens are read as they are needed. A reference to a token stays valid for the next
    // kKeptTokens tokens taken: the statements hold on to the last few they took.
    static constexpr std::size_t kKeptTokens = 16;
    // Reads just as many tokens as the request needs, which is why the queue and the tokenizer are
    // mutable. Once End has been read, a position beyond it is clamped to End, so looking ahead
    // near the end of the input needs no check by the caller.
    const Token& peek(std::size_t ahead = 0) const {
        while (i_ + ahead >= toks_.size() && !tokenizer_.done()) tokenizer_.advance();
        return toks_[std::min(i_ + ahead, toks_.size() - 1)];
    }
    const Token& take() {
        const Token& t = peek();
        // End is handed out but not passed, so a loop or an error path may call take() at the end
        // of the input any number of times.
        if (t.kind != Token::End) ++i_;
        // Drops the oldest tokens so that a long input does not pile up in memory. Removing the
        // front of a deque leaves references to its other elements valid; a vector would not give
        // the statements that.
        while (i_ > kKeptTokens) {
            toks_.pop_front();
            --i_;
        }
        return t;
    }
    bool unterminatedComment() const { return tokenizer_.unterminatedComment(); }
    bool atSemicolon() const { return peek().kind == Token::Semicolon; }
    bool atEnd() const { return peek().kind == Token::End; }
    // The word w must be given in lower case, as only the token's text is converted.
    bool wordIs(const Token& t, const char* w) const { return t.kind == Token::Word && lowerAscii(t.text) == w; }

    // Skips to just after the next ";".
    void skipStatement() {
        while (!atEnd() && !atSemicolon()) take();
        if (atSemicolon()) take();
    }

    // Expects the ";" that ends a statement; reports and skips anything before it.
    void endStatement(const char* what) {
        // The normal case. The other two report what is wrong, and the last one also skips to the
        // next statement, so the caller can go on either way.
        if (atSemicolon()) {
            take();
            return;
        }
        if (atEnd()) {
            // An unterminated comment has already been reported and may have swallowed the ';', so
            // a second message would only mislead.
            if (!unterminatedComment()) error(peek().line, std::string("the ") + what + " has no closing ';'");
            return;
        }
        error(peek().line, std::string("unexpected '") + quoteExcerpt(peek().text) + "' in the " + what);
        skipStatement();
    }

    void error(long line, std::string message) { errors_.add({std::move(message), file_, line}); }

    // Decides from at most two tokens and takes none. "proc" before a word it does not know gives
    // Other, so the whole statement is reported as unexpected.
    Stmt classify() const {
        const Token& t = peek();
        if (t.kind == Token::End) return Stmt::End;
        if (t.kind == Token::Semicolon) return Stmt::Empty;
        if (t.kind != Token::Word) return Stmt::Other;
        std::string w = lowerAscii(t.text);
        if (w == "proc" && peek(1).kind == Token::Word) {
            std::string w2 = lowerAscii(peek(1).text);
            if (w2 == "title") return Stmt::Title;
            if (w2 == "model") return Stmt::Model;
            if (w2 == "estimate") return Stmt::Estimate;
            if (w2 == "stop") return Stmt::Stop;
        }
        if (w == "individual" && wordIs(peek(1), "covariates")) return Stmt::Covariates;
        // HISTORY lines stand where cohort lines do.
        if (w == "cohort" || w == "history") return Stmt::Cohort;
        if (w == "pim") return Stmt::Pim;
        // Anything but "names" after "design" counts as the design matrix statement, so that a
        // missing "matrix" gets its own message in parseDesign().
        if (w == "design") return wordIs(peek(1), "names") ? Stmt::DesignNames : Stmt::Design;
        if (w == "initial") return Stmt::Initial;
        return Stmt::Other;
    }

    // ---- numbers ----
    std::optional<double> number(const Token& t, const std::string& where) {
        // The error is reported here; a caller that gets no value has only to remember that its
        // line is incomplete.
        auto v = parseNumber(t.text);
        if (!v) error(t.line, "'" + quoteExcerpt(t.text) + "' is not a number (" + where + ")");
        return v;
    }

    // Looks at the token without taking it. Callers pass peek() and take the token after a
    // success; after a failure they take it too, unless it is the ';', which endStatement() still
    // has to find.
    std::optional<long long> whole(const Token& t, const std::string& what, long long maxValue) {
        if (t.kind != Token::Word) {
            error(t.line, what + " needs a whole number");
            return std::nullopt;
        }
        auto v = parseWholeNumber(t.text, maxValue);
        if (!v) {
            // A text of digits alone can have been refused only for its size, so the message can
            // name the limit.
            if (!t.text.empty() && std::all_of(t.text.begin(), t.text.end(), isDigit)) {
                error(t.line, what + "=" + quoteExcerpt(t.text) + " is too large (at most " + std::to_string(maxValue) + ")");
            } else {
                error(t.line, what + "=" + quoteExcerpt(t.text) + " is not a whole number of 0 or more");
            }
        }
        return v;
    }

    // ---- statements in order ----
    void parseStatements() {
        // The lowest rank that may still come, ranks being the positions in Stmt. After PROC
        // ESTIMATE (rank 4) it is 5, so a cohort line (rank 3) is out of place. After a cohort
        // line it stays 3, so another one may follow.
        int stage = static_cast<int>(Stmt::Title);
        bool seen[static_cast<int>(Stmt::Stop) + 1] = {};
        for (;;) {
            Stmt kind = classify();
            if (kind == Stmt::End) break;
            if (kind == Stmt::Empty) {
                take();
                continue;
            }
            if (kind == Stmt::Other) {
                const Token& t = peek();
                error(t.line, "unexpected statement '" + quoteExcerpt(t.text) + "'");
                skipStatement();
                continue;
            }
            int rank = static_cast<int>(kind);
            bool repeatable = kind == Stmt::Cohort;
            if (rank < stage || (rank == stage && seen[rank] && !repeatable)) {
                const bool history = kind == Stmt::Cohort && wordIs(peek(), "history");
                error(peek().line, std::string("the ") + (history ? "HISTORY line" : stmtName(kind)) + " is out of place");
                skipStatement();
                continue;
            }
            // Reports the required statements that this one jumped over. A design matrix (rank 6)
            // right after PROC ESTIMATE (stage 5) yields a missing PIM statement. The stage then
            // moves past them, so each is reported once, and one that comes later is out of place.
            for (int r = stage; r < rank; ++r) {
                if (!seen[r] && isRequired(static_cast<Stmt>(r))) {
                    error(peek().line, std::string("missing ") + stmtName(static_cast<Stmt>(r)) +
                                           " before the " + stmtName(kind));
                }
            }
            seen[rank] = true;
            stage = repeatable ? rank : rank + 1;
            switch (kind) {
            case Stmt::Title: parseTitle(); break;
            case Stmt::Model: parseModel(); break;
            case Stmt::Covariates: parseCovariates(); break;
            case Stmt::Cohort:
                if (wordIs(peek(), "history")) {
                    parseHistory();
                } else {
                    parseCohort();
                }
                break;
            case Stmt::Estimate: parseEstimate(); break;
            case Stmt::Pim: parsePim(); break;
            case Stmt::Design: parseDesign(); break;
            case Stmt::DesignNames: parseDesignNames(); break;
            case Stmt::Initial: parseInitial(); break;
            // Reading ends here; whatever follows PROC STOP is not parsed.
            case Stmt::Stop: return;
            default: break;
            }
        }
        if (unterminatedComment()) return;  // the comment swallowed the rest; that one error says it
        // Reached only when the tokens ran out before PROC STOP. Required statements from the
        // current stage on are missing; earlier ones were either seen or reported in the loop
        // above.
        for (int r = stage; r < static_cast<int>(Stmt::Stop); ++r) {
            if (!seen[r] && isRequired(static_cast<Stmt>(r))) {
                error(lastLine_, std::string("missing ") + stmtName(static_cast<Stmt>(r)));
            }
        }
        error(lastLine_, "the input ends without PROC STOP");
    }

    void parseTitle() {
        take();  // proc
        take();  // title
        // The title stays as it was if the scanner gave none. Any other word before the ';' is
        // reported by endStatement().
        if (peek().kind == Token::Raw) in_.title = take().text;
        endStatement("title statement");
    }

    void parseModel() {
        // Kept for the errors about absent words, which have no token of their own to point at.
        long line = take().line;  // proc
        take();                   // model
        bool addcell = false, strata = false, nyrs = false;
        // The words may come in any order, and a repeated one overwrites the earlier value. An
        // unknown word is reported and passed over, so the rest of the statement is still read.
        while (!atEnd() && !atSemicolon()) {
            const Token& t = take();
            std::string w = lowerAscii(t.text);
            if (w == "addcell") {
                addcell = true;
            } else if (w == "strata") {
                strata = true;
                if (auto v = whole(peek(), "strata", kMaxCount)) {
                    take();
                    if (*v != 2) error(t.line, "strata must be 2, not " + std::to_string(*v));
                } else if (!atSemicolon()) {
                    take();
                }
            } else if (w == "nyrs") {
                // Set before the value is looked at, so that a bad number gives one error and not
                // also the one about a missing nyrs.
                nyrs = true;
                if (auto v = whole(peek(), "nyrs", kMaxCount)) {
                    take();
                    if (*v == 0) {
                        error(t.line, "nyrs=0: there are no years to fit");
                    } else if (*v > kMaxYears) {
                        error(t.line, "nyrs=" + std::to_string(*v) + " is too large (at most " +
                                          std::to_string(kMaxYears) + " years)");
                    } else {
                        // Only 1 to kMaxYears gets here. The checks that depend on the number of
                        // years test for years > 0 and hold back when it was not read.
                        in_.years = static_cast<int>(*v);
                    }
                } else if (!atSemicolon()) {
                    take();
                }
            } else if (w == "npar") {
                if (auto v = whole(peek(), "npar", kMaxCount)) {
                    take();
                    in_.npar = static_cast<int>(*v);
                    // Lets checkPimAgainstDesign() compare npar with the design's columns only
                    // when the input gave it. A difference leads to a note, not an error.
                    nparGiven_ = true;
                } else if (!atSemicolon()) {
                    take();
                }
            } else {
                error(t.line, "unknown word '" + quoteExcerpt(t.text) + "' in the model statement");
            }
        }
        if (!addcell) error(line, "the model statement needs 'addcell' (the last cell of every cohort line is implied)");
        if (!strata) error(line, "the model statement needs strata=2");
        if (!nyrs) error(line, "the model statement needs nyrs, the number of years");
        endStatement("model statement");
    }

    // An input holds cohort lines or HISTORY lines; the first kind given sets which.
    bool dataKindAllowed(bool history, long line) {
        // The kind is settled by the first line that gets here, even if that line later proves
        // faulty.
        if (history ? cohortsGiven_ : historiesGiven_) {
            error(line, history ? std::string("a HISTORY line in an input with cohort lines: an input holds cohort lines "
                                              "or HISTORY lines, not both")
                                : std::string("a cohort line in an input with HISTORY lines: an input holds cohort lines "
                                              "or HISTORY lines, not both"));
            // Skips the refused line up to and including its ';', so the caller must return at
            // once without taking anything.
            skipStatement();
            return false;
        }
        (history ? historiesGiven_ : cohortsGiven_) = true;
        return true;
    }

    // HISTORY=n: o1 o2 ... oY; n females (a decimal of 0 or more) with this history, o_j the
    // year-j pair of occasion outcomes, each C, N or 0.
    void parseHistory() {
        // Reads a whole HISTORY line before judging it, so that one line can show several errors.
        // The line is stored only when its number of females, its outcomes and its covariates are
        // all usable.
        const long line = peek().line;
        if (!dataKindAllowed(true, line)) return;
        take();  // HISTORY
        HistoryLine h;
        h.sourceLine = line;
        bool allRead = true;
        if (atEnd() || atSemicolon()) {
            error(line, "HISTORY line without the number of females");
            endStatement("HISTORY line");
            return;
        }
        {
            const Token& t = take();
            auto v = number(t, "HISTORY line: the number of females");
            if (!v) {
                allRead = false;
            } else if (*v < 0) {
                error(t.line, "HISTORY line: the number of females " + quoteExcerpt(t.text) + " is negative");
                allRead = false;
            } else {
                h.count = *v;
            }
        }
        std::size_t found = 0;
        // The outcomes end at the first covariate section, or at the ';' when there is none.
        while (!atEnd() && !atSemicolon() && !startsSection(peek())) {
            const Token& t = take();
            // Counts unreadable outcomes too, so that the year named in a message and the
            // comparison with nyrs stay right.
            ++found;
            int code = -1;
            if (t.kind == Token::Word) {
                // Outcomes may be written in either case. The code stored is the position of the
                // name in kPairOutcomeNames.
                const std::string upper = upperAscii(t.text);
                for (int c = 0; c < kPairOutcomeCount; ++c)
                    if (upper == kPairOutcomeNames[c]) code = c;
            }
            if (code < 0) {
                error(t.line, "HISTORY line, year " + std::to_string(found) + ": '" + quoteExcerpt(t.text) +
                                  "' is not a year's outcome (two occasions, each C, N or 0: CC CN C0 NC NN N0 0C 0N 00)");
                // Outcomes beyond kMaxYears are counted but not stored, which bounds the memory
                // one line can use. Such a line cannot match nyrs, which is at most 1000, and is
                // refused below.
                allRead = false;
            } else if (h.years.size() < static_cast<std::size_t>(kMaxYears)) {
                h.years.push_back(static_cast<std::uint8_t>(code));
            }
        }
        // Read before any of the checks below can return, so that the sections are consumed even
        // on a line that is then refused.
        const bool sectionsRead = readCovariateSections(h, line);
        endStatement("HISTORY line");
        if (in_.years > 0 && found != static_cast<std::size_t>(in_.years)) {
            error(line, "HISTORY line: " + plural(in_.years, "year", "years") + " expected (nyrs=" +
                            std::to_string(in_.years) + "), " + std::to_string(found) + " found");
            return;
        }
        if (!allRead) return;
        // Needs a sighting, since the later search for the first seen year takes it that one
        // exists. If nyrs was not read, a line without outcomes ends here as well, because all_of
        // is true for an empty range.
        if (std::all_of(h.years.begin(), h.years.end(), [](std::uint8_t c) { return c == O00; })) {
            error(line, "HISTORY line: the female is never seen (every year 00); a history starts at a sighting");
            return;
        }
        // The second test runs only if all sections were read well, as otherwise values missing
        // through an error would be reported again as not known.
        if (!sectionsRead || !covariatesKnownWhereNeeded(h)) return;
        in_.histories.push_back(std::move(h));
    }

    // ---- individual covariates ----
    static bool isCovariateName(std::string_view w) {
        // A name can hold neither '/' nor '*': the first begins a covariate section on a HISTORY
        // line, the second joins a multiplier to a name in a design cell.
        if (w.empty() || !((w[0] >= 'A' && w[0] <= 'Z') || (w[0] >= 'a' && w[0] <= 'z'))) return false;
        return std::all_of(w.begin(), w.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '.';
        });
    }

    // Case matters here, unlike for the keywords, so "Age" and "AGE" are two covariates. The
    // position returned is the index used in the value blocks and in the design cells.
    int covariateIndex(std::string_view name) const {
        for (std::size_t c = 0; c < in_.covariateNames.size(); ++c)
            if (in_.covariateNames[c] == name) return static_cast<int>(c);
        return -1;
    }

    std::string declaredNames() const {
        std::string out;
        for (const std::string& n : in_.covariateNames) out += (out.empty() ? "" : ", ") + n;
        return out;
    }

    // individual covariates NAME1 NAME2 ...; once, before the HISTORY lines.
    void parseCovariates() {
        const long line = take().line;  // individual
        take();                         // covariates
        // Remembered because the checks on covariates against cohort lines and an identity design
        // can only be made after everything is read.
        covariatesLine_ = line;
        while (!atEnd() && !atSemicolon()) {
            const Token t = take();
            if (!isCovariateName(t.text)) {
                error(t.line, "individual covariates: '" + quoteExcerpt(t.text) +
                                  "' is not a name (letters, digits, '_' and '.', beginning with a letter)");
            } else if (covariateIndex(t.text) >= 0) {
                error(t.line, "individual covariates: '" + t.text + "' is declared twice");
            } else {
                in_.covariateNames.push_back(t.text);
            }
        }
        endStatement("'individual covariates' statement");
        if (in_.covariateNames.empty() && covariatesLine_ > 0)
            error(line, "the 'individual covariates' statement names no covariate");
    }

    // A HISTORY line's covariate sections begin with the word "/" (or "/NAME").
    static bool startsSection(const Token& t) { return t.kind == Token::Word && !t.text.empty() && t.text[0] == '/'; }

    // "/ NAME v" (the same every year) or "/ NAME v1 ... vY", "." for a value not known; one
    // section per declared covariate.
    bool readCovariateSections(HistoryLine& h, long line) {
        // Fills h.covariates as C blocks of Y values, one block per covariate. With Y = 3, the
        // value of the second covariate in year 2 stands at 1 * 3 + 1 = 4.
        const std::size_t C = in_.covariateNames.size();
        const std::size_t Y = static_cast<std::size_t>(std::max(in_.years, 0));
        bool ok = true;
        if (C == 0) {
            // One error covers the whole remainder of the line: the words are taken up to the ';',
            // so that endStatement() finds nothing more to complain about.
            if (startsSection(peek())) {
                error(peek().line, "HISTORY line: a covariate section ('/') without an 'individual covariates' "
                                   "statement before the HISTORY lines");
                while (!atEnd() && !atSemicolon()) take();
                return false;
            }
            return true;
        }
        // NaN marks a value as not known. It stays wherever a section gives "." or could not be
        // used.
        h.covariates.assign(C * Y, std::numeric_limits<double>::quiet_NaN());
        std::vector<bool> given(C, false);
        while (startsSection(peek())) {
            // A copy, not a reference: the line and the text are needed after all the section's
            // values are taken, and those may be more tokens than the queue keeps.
            const Token slash = take();
            std::string name = slash.text.substr(1);
            // Accepts "/NAME" as well as "/ NAME". The next word is taken as the name only if it
            // does not begin another section.
            if (name.empty() && !atEnd() && !atSemicolon() && !startsSection(peek())) name = take().text;
            std::vector<std::optional<double>> values;
            bool valuesRead = true;
            // The values are taken before the name is judged, so that after a bad name the loop
            // stands at the next section or at the ';'.
            while (!atEnd() && !atSemicolon() && !startsSection(peek())) {
                const Token t = take();
                if (t.text == ".") {
                    values.push_back(std::nullopt);
                } else if (auto v = parseNumber(t.text)) {
                    values.push_back(*v);
                } else {
                    error(t.line, "HISTORY line, covariate '" + quoteExcerpt(name) + "': '" + quoteExcerpt(t.text) +
                                      "' is neither a number nor '.' (not known)");
                    valuesRead = false;
                }
            }
            if (name.empty()) {
                error(slash.line, "HISTORY line: a covariate section without the covariate's name");
                ok = false;
                continue;
            }
            const int c = covariateIndex(name);
            if (c < 0) {
                error(slash.line, "HISTORY line: '" + quoteExcerpt(name) +
                                      "' is not a declared individual covariate (declared: " + declaredNames() + ")");
                ok = false;
                continue;
            }
            const std::size_t ci = static_cast<std::size_t>(c);
            if (given[ci]) {
                error(slash.line, "HISTORY line: covariate '" + name + "' is given twice");
                ok = false;
                continue;
            }
            // Set before the values are checked, so that a section with bad values is not also
            // reported as missing at the end.
            given[ci] = true;
            if (!valuesRead) {
                ok = false;
                continue;
            }
            if (values.size() != 1 && values.size() != Y) {
                error(slash.line, "HISTORY line, covariate '" + name + "': 1 value (the same every year) or " +
                                      std::to_string(Y) + " (one per year) expected, " + std::to_string(values.size()) +
                                      " found");
                ok = false;
                continue;
            }
            for (std::size_t j = 0; j < Y; ++j) {
                // A single value serves every year. A single "." therefore leaves all the years
                // unknown.
                const std::optional<double>& v = values.size() == 1 ? values[0] : values[j];
                if (v) h.covariates[ci * Y + j] = *v;
            }
        }
        for (std::size_t c = 0; c < C; ++c)
            if (!given[c]) {
                error(line, "HISTORY line: no section for covariate '" + in_.covariateNames[c] +
                                "' (every HISTORY line gives each declared covariate: '/ " + in_.covariateNames[c] +
                                " VALUE' or one value per year)");
                ok = false;
            }
        return ok;
    }

    // A value is needed in every year from the first sighting on; values before it are not
    // used and are dropped, so that the means and ranges are over the values the model uses.
    bool covariatesKnownWhereNeeded(HistoryLine& h) {
        // Runs on a line whose outcomes are all read and that has at least one sighting.
        const std::size_t C = in_.covariateNames.size();
        const std::size_t Y = h.years.size();
        // The sizes differ when nyrs was not read, since the value block was then made for 0
        // years. There is nothing to compare in that case, and the bad nyrs has its own error.
        if (C == 0 || h.covariates.size() != C * Y) return true;
        std::size_t f = 0;
        while (f < Y && h.years[f] == O00) ++f;
        bool ok = true;
        for (std::size_t c = 0; c < C; ++c) {
            // For the history 00 CN 0N the first sighting is in year 2, so a value given for year
            // 1 is dropped, while years 2 and 3 must have one. NaN makes checkCovariates() pass
            // over the dropped value.
            for (std::size_t j = 0; j < f; ++j) h.covariates[c * Y + j] = std::numeric_limits<double>::quiet_NaN();
            for (std::size_t j = f; j < Y; ++j)
                if (std::isnan(h.covariates[c * Y + j])) {
                    error(h.sourceLine, "HISTORY line: covariate '" + in_.covariateNames[c] + "' is not known ('.') in year " +
                                            std::to_string(j + 1) + ", a year from the female's first sighting (year " +
                                            std::to_string(f + 1) + ") on, where the model needs it");
                    ok = false;
                    // One error per covariate is enough; the later unknown years of the same
                    // covariate are not listed.
                    break;
                }
        }
        return ok;
    }

    // A design cell: a number, a covariate's name or NUMBER*NAME.
    struct Cell {
        // The cell's value when it is a plain number, or the factor before the covariate when it
        // names one.
        double number = 0;
        int covariate = -1;  // -1: a plain number
    };
    // Returns nothing after reporting an error. "2*AGE" gives the factor 2 with the index of AGE,
    // and "AGE" alone gives the factor 1. A text that reads as a number is taken as one before any
    // name is tried.
    std::optional<Cell> designCell(const Token& t, long long row) {
        if (in_.covariateNames.empty()) {
            auto v = number(t, "design matrix row " + std::to_string(row));
            if (!v) return std::nullopt;
            return Cell{*v, -1};
        }
        if (auto v = parseNumber(t.text)) return Cell{*v, -1};
        std::string_view text = t.text;
        double multiplier = 1;
        const std::size_t star = text.find('*');
        if (star != std::string_view::npos) {
            auto v = parseNumber(text.substr(0, star));
            if (!v) {
                error(t.line, "design matrix row " + std::to_string(row) + ": '" + quoteExcerpt(t.text) +
                                  "' is not a number, a covariate or NUMBER*COVARIATE");
                return std::nullopt;
            }
            multiplier = *v;
            text = text.substr(star + 1);
        }
        const int c = covariateIndex(text);
        if (c < 0) {
            error(t.line, "design matrix row " + std::to_string(row) + ": '" + quoteExcerpt(text) +
                              "' is neither a number nor a declared individual covariate (declared: " + declaredNames() +
                              ")");
            return std::nullopt;
        }
        return Cell{multiplier, c};
    }

    // Whether a word may begin a design row: a number, or with covariates declared a cell that
    // names one (not a statement's first word).
    bool startsDesignRow(const Token& t) const {
        // A lone ';' counts as a row without numbers, so it is reported as a short row and the
        // rows after it keep their numbers.
        if (t.kind == Token::Semicolon) return true;
        if (t.kind != Token::Word) return false;
        if (parseNumber(t.text)) return true;
        if (in_.covariateNames.empty()) return false;
        const std::string w = lowerAscii(t.text);
        // These words begin the statements that can follow the design matrix, so they end the rows
        // even though they have the form of a covariate's name.
        if (w == "design" || w == "initial" || w == "proc") return false;
        const std::size_t star = t.text.find('*');
        // Tests the form of the name only, not whether it is declared. A misspelt covariate thus
        // still begins a row, and designCell() can report it by name.
        return isCovariateName(std::string_view(t.text).substr(star == std::string::npos ? 0 : star + 1));
    }

    // Checks of the covariates against the rest, and the design cells at the covariates' means.
    void checkCovariates() {
        if (in_.covariateNames.empty()) return;
        if (cohortsGiven_)
            error(covariatesLine_, "individual covariates with cohort lines: covariates belong to HISTORY lines "
                                   "(one per female or group of females with the same history and values)");
        if (designKnown_ && in_.identity)
            error(covariatesLine_, "individual covariates with an identity design matrix: no cell of it can name "
                                   "a covariate; a general design matrix is needed");
        const std::size_t C = in_.covariateNames.size();
        const std::size_t Y = static_cast<std::size_t>(std::max(in_.years, 0));
        // A covariate without a known value in any stored history keeps the default range.
        in_.covariateRanges.assign(C, CovariateRange{});
        for (std::size_t c = 0; c < C; ++c) {
            bool any = false;
            for (const HistoryLine& h : in_.histories)
                for (std::size_t j = 0; j < Y && c * Y + j < h.covariates.size(); ++j) {
                    const double v = h.covariates[c * Y + j];
                    if (std::isnan(v)) continue;
                    CovariateRange& r = in_.covariateRanges[c];
                    // The first known value sets both ends, so the defaults do not take part in
                    // the range.
                    if (!any) r.min = r.max = v;
                    r.min = std::min(r.min, v);
                    r.max = std::max(r.max, v);
                    any = true;
                }
        }
        if (!designKnown_ || in_.identity) return;
        const std::size_t cols = static_cast<std::size_t>(in_.designCols);
        for (const CovariateCell& cell : in_.covariateCells) {
            // The count-weighted mean over the lines with a value in the years of the entries
            // that use the row.
            double sum = 0, weight = 0;
            // Two lines with counts 3 and 1 and values 2 and 6 give the mean (3 * 2 + 1 * 6) / 4 =
            // 3, and a cell with factor 0.5 then becomes 1.5. A row used by several PIM entries
            // gathers each female once per entry, with the value of that entry's year.
            for (int p = 0; p < kParamCount; ++p)
                for (std::size_t t = 0; t < in_.pim[p].size() && t < Y; ++t) {
                    if (in_.pim[p][t] != cell.row) continue;
                    for (const HistoryLine& h : in_.histories) {
                        const std::size_t at = static_cast<std::size_t>(cell.covariate) * Y + t;
                        if (at >= h.covariates.size() || std::isnan(h.covariates[at])) continue;
                        sum += h.count * h.covariates[at];
                        weight += h.count;
                    }
                }
            // The weight is 0 when no entry uses the row or no line has a value there; the cell
            // then stays 0.
            const double mean = weight > 0 ? sum / weight : 0.0;
            const std::size_t at = static_cast<std::size_t>(cell.row - 1) * cols + static_cast<std::size_t>(cell.col);
            // Replaces the 0 that readDesignRows() put in the cell. The multiplier and the
            // covariate remain in covariateCells.
            if (at < in_.design.size()) in_.design[at] = cell.multiplier * mean;
        }
    }

    // Reads the line by its form only. How many counts it should have depends on the data type,
    // which the PIM section tells later, so checkCohorts() judges that.
    void parseCohort() {
        if (!dataKindAllowed(false, peek().line)) return;
        const Token& head = take();  // COHORT
        RawCohort c;
        c.line = head.line;
        bool allRead = true;
        std::size_t numbers = 0;
        std::vector<double> values;
        while (!atEnd() && !atSemicolon()) {
            const Token& t = take();
            // Counts bad and surplus entries too, because `written` must give the number found in
            // the input.
            ++numbers;
            auto v = number(t, "cohort line");
            if (!v) {
                allRead = false;
            } else if (*v < 0) {
                error(t.line, "cohort line: the count " + quoteExcerpt(t.text) + " is negative");
                allRead = false;
            } else if (values.size() < kMaxCohortNumbers) {
                values.push_back(*v);
            } else {
                allRead = false;  // more counts than any line holds: only counted, for the message
            }
        }
        endStatement("cohort line");
        if (numbers == 0) {
            error(c.line, "cohort line without a total");
            // A faulty line is kept as well, marked as not valid. The lines are matched to their
            // slots by position, and leaving one out would shift all that follow.
            cohorts_.push_back(c);
            return;
        }
        c.written = numbers - 1;
        if (allRead) {
            c.total = values[0];
            double sum = 0;
            for (std::size_t k = 1; k < values.size(); ++k) sum += values[k];
            // With 3 written counts the tolerance is 0.005 * 4 = 0.02, plus 1e-9 for the rounding
            // of the sum itself: cells adding up to 10.02 pass with a total of 10.00, and 10.03
            // does not.
            double excess = sum - c.total;
            // Two-decimal counts and their total are each rounded, so the written cells may
            // exceed the total by half a hundredth per number.
            if (excess > 0.005 * static_cast<double>(c.written + 1) + 1e-9) {
                error(c.line, "cohort total " + showNumber(c.total) + " is below the sum of its cells, " +
                                  showNumber(sum));
            } else {
                values.erase(values.begin());
                // The implied last cell: a total of 10 with cells 3 and 4 leaves 3. The lower
                // bound of 0 is for sums that exceed the total within the tolerance.
                values.push_back(std::max(0.0, c.total - sum));
                c.cells = std::move(values);
                c.valid = true;
            }
        }
        cohorts_.push_back(std::move(c));
    }

    void parseEstimate() {
        long line = take().line;  // PROC
        take();                   // ESTIMATE
        bool named = false;
        while (!atEnd() && !atSemicolon()) {
            const Token& t = take();
            // Quoted texts among the options are passed over without a message.
            if (t.kind != Token::Word) continue;
            std::string w = lowerAscii(t.text);
            if (w == "novar") {
                in_.novar = true;
            } else if (w == "maxfn") {
                if (auto v = whole(peek(), "MAXFN", kMaxCount)) {
                    take();
                    in_.maxfn = static_cast<long>(*v);
                } else if (!atSemicolon()) {
                    take();
                }
            } else if (w == "nsig") {
                if (auto v = whole(peek(), "NSIG", 99)) {
                    take();
                    in_.nsig = static_cast<int>(*v);
                } else if (!atSemicolon()) {
                    take();
                }
            } else if (w == "name") {
                // The scanner delivers the model name as a raw token right after NAME. Without one
                // there is nothing to store, and the statement is skipped with this single error.
                if (peek().kind != Token::Raw) {
                    error(t.line, "NAME must be followed directly by '=' and the model name");
                    skipStatement();
                    return;
                }
                in_.name = take().text;
                named = true;
                // Leaves the loop so that anything between the name and the ';' is reported by
                // endStatement().
                break;  // NAME= is the statement's last word
            } else {
                error(t.line, "unknown word '" + quoteExcerpt(t.text) + "' in the estimate statement");
            }
        }
        if (!named) error(line, "the estimate statement needs NAME= as its last word");
        endStatement("estimate statement");
    }

    // The name at row p matches a given word, case-insensitively; PI and ALPHA share row 4.
    static bool rowNameMatches(int p, const std::string& w) {
        if (p == PiOrAlpha) return w == "pi" || w == "alpha";
        // The data type passed here is fixed, since the input's own type becomes known only from
        // the PI or ALPHA row.
        return w == lowerAscii(paramName(p, DataType::Standard));
    }

    // Starts at the row expected now, so the normal case returns `from` itself. A row that has
    // already gone by is not found and counts as an unexpected name.
    int laterRowNamed(int from, const std::string& w) const {
        for (int q = from; q < kParamCount; ++q) {
            if (rowNameMatches(q, w)) return q;
        }
        return -1;
    }

    std::string expectedRowName(int p) const {
        // The inner quotes are deliberate: callers put the result between single quotes, which
        // gives 'PI' or 'ALPHA'.
        return p == PiOrAlpha ? std::string("PI' or 'ALPHA") : std::string(paramName(p, DataType::Standard));
    }

    void parsePim() {
        take();  // PIM
        endStatement("'PIM' statement");
        // The row expected next. It moves up by one after each row read, and further when a later
        // row's name shows that some were left out.
        int p = 0;
        while (p < kParamCount) {
            // Row names and index numbers both classify as Other, so any recognised statement word
            // marks the end of the PIM section.
            Stmt kind = classify();
            if (kind == Stmt::End || (kind != Stmt::Other && kind != Stmt::Empty)) {
                // The next section began: every row not read is missing.
                if (kind == Stmt::End && unterminatedComment()) return;
                for (; p < kParamCount; ++p) {
                    error(peek().line, "missing PIM row '" + expectedRowName(p) + "'");
                }
                return;
            }
            const Token& head = peek();
            if (head.kind == Token::Word && !parseNumber(head.text)) {
                std::string w = lowerAscii(head.text);
                // If row 2 is expected and the name of row 4 is found, rows 2 and 3 are reported
                // as missing and reading goes on at row 4. An unknown name is reported, and the
                // entries after it are taken as those of the expected row.
                int q = laterRowNamed(p, w);
                if (q < 0) {
                    error(head.line, "PIM row '" + expectedRowName(p) + "' expected, found '" + quoteExcerpt(head.text) + "'");
                    // The name of this row is what tells the data type. Without it, the checks on
                    // cohort lines and on this row's length would compare against a guess.
                    if (p == PiOrAlpha) typeKnown_ = false;
                } else {
                    for (; p < q; ++p) error(head.line, "missing PIM row '" + expectedRowName(p) + "'");
                    if (p == PiOrAlpha) {
                        // ALPHA means data without known non-breeders, PI means standard data.
                        // This decides which cohort lines checkCohorts() expects and how many
                        // entries a row needs.
                        in_.type = w == "alpha" ? DataType::NoKnownNonBreeders : DataType::Standard;
                        typeKnown_ = true;
                    }
                }
                take();
                endStatement("PIM row name");
            } else {
                error(head.line, "PIM row '" + expectedRowName(p) + "' expected");
                // The row has entries but no name, so they are still read as row p, while the data
                // type stays unknown if this is the PI or ALPHA row.
                if (p == PiOrAlpha) typeKnown_ = false;
            }
            readPimEntries(p);
            ++p;
        }
    }

    void readPimEntries(int p) {
        // The line where the entries begin, not the line of the name. The later errors about the
        // row's length and its indices point to it.
        in_.pimSourceLine[p] = peek().line;
        pimRead_[p] = true;
        std::vector<int>& row = in_.pim[p];
        bool allRead = true;
        while (!atEnd() && !atSemicolon()) {
            const Token& t = take();
            auto v = parseWholeNumber(t.text, kMaxCount);
            if (!v) {
                error(t.line, "PIM row '" + std::string(paramName(p, in_.type)) + "': '" + quoteExcerpt(t.text) +
                                  "' is not an index (a whole number of 0 or more)");
                allRead = false;
                continue;
            }
            row.push_back(static_cast<int>(*v));
        }
        endStatement("PIM row");
        // A row with unreadable entries is too short for that reason alone, and without the years
        // or the type no expected length exists.
        if (!allRead || in_.years <= 0 || (p == PiOrAlpha && !typeKnown_)) return;
        int expected = pimEntryCount(p, in_.years, in_.type);
        if (static_cast<int>(row.size()) != expected) {
            error(in_.pimSourceLine[p], "PIM row '" + std::string(paramName(p, in_.type)) + "' has " +
                                            plural(static_cast<long long>(row.size()), "entry", "entries") + "; " +
                                            std::to_string(expected) + " expected for " +
                                            plural(in_.years, "year", "years"));
        }
    }

    // On return designKnown_ is true only if the size was given and every cell is in place. The
    // PIM, initial value and covariate checks depend on it.
    void parseDesign() {
        long line = take().line;  // design
        if (wordIs(peek(), "matrix")) {
            take();
        } else {
            error(line, "'design' must be followed by 'matrix'");
        }
        std::optional<long long> rows, cols;
        bool identity = false;
        while (!atEnd() && !atSemicolon()) {
            const Token& t = take();
            std::string w = lowerAscii(t.text);
            if (w == "rows" || w == "cols") {
                auto v = whole(peek(), w, kMaxDesignSize);
                if (v) {
                    take();
                    (w == "rows" ? rows : cols) = v;
                } else if (!atSemicolon()) {
                    take();
                }
            } else if (w == "identity") {
                identity = true;
            } else {
                error(t.line, "unknown word '" + quoteExcerpt(t.text) + "' in the design matrix statement");
            }
        }
        endStatement("design matrix statement");
        if (!rows || !cols) {
            error(line, "the design matrix statement needs rows= and cols=");
            // The rows still follow in the input. Without skipping them, each would be reported as
            // an unexpected statement.
            if (!identity) skipDesignRows();
            return;
        }
        in_.designRows = static_cast<int>(*rows);
        in_.designCols = static_cast<int>(*cols);
        // Set for now; the checks below and readDesignRows() take it back when the matrix proves
        // unusable.
        designKnown_ = true;
        if (identity) {
            in_.identity = true;
            if (*rows != *cols) {
                error(line, "an identity design matrix must be square: rows=" + std::to_string(*rows) +
                                " cols=" + std::to_string(*cols));
                designKnown_ = false;
                return;
            }
            // The square is stored in full: 2000 rows already make 4 million doubles, or 32
            // million bytes.
            if (*rows > kMaxIdentitySize) {
                error(line, "the identity design matrix is too large (at most " + std::to_string(kMaxIdentitySize) +
                                " rows)");
                designKnown_ = false;
                return;
            }
            std::size_t n = static_cast<std::size_t>(*rows);
            in_.design.assign(n * n, 0.0);
            // Row-major storage puts the diagonal at every (n + 1)th place: 0, 4 and 8 for n = 3.
            for (std::size_t k = 0; k < n; ++k) in_.design[k * n + k] = 1.0;
            return;
        }
        readDesignRows(line);
    }

    // Rows of a general design: each holds cols numbers and ends with ";".
    void readDesignRows(long headerLine) {
        long long want = in_.designRows;
        long long got = 0;
        std::size_t cols = static_cast<std::size_t>(in_.designCols);
        bool allRead = true;
        while (got < want) {
            const Token& head = peek();
            // Stops at a word that cannot begin a row, so that a matrix with too few rows does not
            // swallow the statement after it.
            if (!startsDesignRow(head)) break;
            ++got;
            // Copied because a long row can push its first token out of the queue before the
            // message is made.
            long rowLine = head.line;
            std::size_t count = 0;
            while (!atEnd() && !atSemicolon()) {
                const Token& t = take();
                ++count;
                auto v = designCell(t, got);
                if (!v) {
                    allRead = false;
                } else if (count <= cols) {
                    // A cell that names a covariate holds 0 until checkCovariates() puts in the
                    // factor times the mean. Cells beyond cols are still read, for the count in
                    // the message, but not stored.
                    in_.design.push_back(v->covariate < 0 ? v->number : 0.0);
                    if (v->covariate >= 0)
                        in_.covariateCells.push_back(
                            {static_cast<int>(got), static_cast<int>(count - 1), v->covariate, v->number});
                }
            }
            endStatement("design matrix row");
            if (count != cols) {
                error(rowLine, "design matrix row " + std::to_string(got) + ": " + std::to_string(cols) +
                                   " numbers expected, " + std::to_string(count) + " found");
                allRead = false;
                for (; count < cols; ++count) in_.design.push_back(0.0);
            }
        }
        if (got < want && !(atEnd() && unterminatedComment())) {
            error(got == 0 ? headerLine : peek().line,
                  "the design matrix has " + plural(got, "row", "rows") + "; rows=" + std::to_string(want) +
                      " expected");
            allRead = false;
        }
        // A matrix with a bad cell or row may have numbers out of place, so no later check may use
        // it.
        if (!allRead) designKnown_ = false;
    }

    void skipDesignRows() {
        while (peek().kind == Token::Word && parseNumber(peek().text)) skipStatement();
    }

    // design names 'A' 'B' ...; one quoted name per design column.
    void parseDesignNames() {
        long line = take().line;  // design
        take();                   // names
        bool allRead = true;
        std::vector<std::string> names;
        while (!atEnd() && !atSemicolon()) {
            const Token& t = take();
            if (t.kind != Token::Raw) {
                error(t.line, "design column name '" + quoteExcerpt(t.text) + "' must be in single quotes");
                allRead = false;
                continue;
            }
            // The name is reported and still added, but the whole list is dropped below because of
            // the error.
            if (t.text.empty()) {
                error(t.line, "a design column name is empty ('')");
                allRead = false;
            }
            names.push_back(t.text);
        }
        endStatement("'design names' statement");
        if (!allRead) return;
        // Names belong to columns by position, so a different number of them leaves no sure
        // assignment and none is stored. The count is compared only against a design that was read
        // well.
        if (designKnown_ && static_cast<long long>(names.size()) != in_.designCols) {
            error(line, "the design names statement has " + plural(static_cast<long long>(names.size()), "name", "names") +
                            " for " + plural(in_.designCols, "design column", "design columns"));
            return;
        }
        in_.designNames = std::move(names);
    }

    void parseInitial() {
        take();  // initial
        // The ';' directly after "initial" is optional.
        if (atSemicolon()) take();
        if (classify() != Stmt::Other) return;  // no values: every column starts at its default
        bool allRead = true;
        while (!atEnd() && !atSemicolon()) {
            const Token& t = take();
            auto v = number(t, "initial values");
            if (!v) {
                allRead = false;
                continue;
            }
            // Each value keeps its own line, because the list may run over many lines and
            // applyInitial() may have to refuse a single value.
            initial_.push_back({*v, t.line});
        }
        endStatement("initial values");
        // The values go to the columns by position. Keeping the rest after a bad one would shift
        // them to the wrong columns, so all are dropped.
        if (!allRead) initial_.clear();
    }

    // ---- checks that need all statements ----
    void checkCohorts() {
        std::vector<CohortSlot> slots = cohortLayout(in_.years, in_.type);
        const char* typeText = in_.type == DataType::Standard ? "standard data" : "no-known-non-breeders data";
        bool countMatches = slots.size() == cohorts_.size();
        if (!countMatches) {
            // Without any cohort line to point to, the error goes to the PI or ALPHA row, which
            // set the data type and so the number expected.
            long line = cohorts_.empty() ? in_.pimSourceLine[PiOrAlpha] : cohorts_.back().line;
            error(line, std::to_string(slots.size()) + " cohort lines expected for " + plural(in_.years, "year", "years") +
                            " of " + typeText + ", " + std::to_string(cohorts_.size()) + " found");
        }
        // Pairs only as many as both lists have, so a wrong number of lines still lets the first
        // ones be checked.
        std::size_t n = std::min(slots.size(), cohorts_.size());
        for (std::size_t k = 0; k < n; ++k) {
            const CohortSlot& s = slots[k];
            RawCohort& c = cohorts_[k];
            if (c.written != static_cast<std::size_t>(s.written)) {
                error(c.line, describeSlot(s) + ": " + std::to_string(s.written) + " counts expected after the total, " +
                                  std::to_string(c.written) + " found");
                if (!countMatches) break;  // the lines after a missing or extra one are all shifted
                continue;
            }
            // What is wrong with this line was reported when it was read.
            if (!c.valid) continue;
            CohortLine line;
            line.kind = s.kind;
            line.year = s.year;
            line.state = s.state;
            line.total = c.total;
            // Empties the raw line, so the check can run only once.
            line.cells = std::move(c.cells);
            line.sourceLine = c.line;
            in_.cohorts.push_back(std::move(line));
        }
    }

    void checkPimAgainstDesign() {
        for (int p = 0; p < kParamCount; ++p) {
            const std::vector<int>& row = in_.pim[p];
            for (std::size_t t = 0; t < row.size(); ++t) {
                // Index D itself is allowed, as design rows count from 1. Index 0 refers to no
                // design row and passes too.
                if (row[t] > in_.designRows) {
                    error(in_.pimSourceLine[p], "PIM row '" + std::string(paramName(p, in_.type)) + "', entry " +
                                                    std::to_string(t + 1) + ": index " + std::to_string(row[t]) +
                                                    " is above the design matrix's " +
                                                    plural(in_.designRows, "row", "rows") + " (D = " +
                                                    std::to_string(in_.designRows) + ")");
                }
            }
        }
        if (nparGiven_ && in_.npar != in_.designCols) {
            in_.notes.push_back("npar=" + std::to_string(in_.npar) + " differs from the " +
                                plural(in_.designCols, "column", "columns") +
                                " of the design matrix; the design matrix is used.");
        }
    }

    void applyInitial() {
        std::size_t cols = static_cast<std::size_t>(in_.designCols);
        // A column without a value of its own starts at 0, which is a probability of 0.5 on the
        // logit scale.
        in_.initialBeta.assign(cols, 0.0);
        for (std::size_t j = 0; j < initial_.size() && j < cols; ++j) {
            double v = initial_[j].value;
            if (in_.identity) {
                // Written as a negated test so that a NaN would be refused as well. The ends 0 and
                // 1 have no finite logit.
                if (!(v > 0 && v < 1)) {
                    error(initial_[j].line, "initial value " + showNumber(v) + " for column " + std::to_string(j + 1) +
                                                " must lie strictly between 0 and 1 (an identity design takes "
                                                "probabilities)");
                    continue;
                }
                // With an identity design each column is one probability, so the value is
                // converted to the logit scale: 0.8 becomes ln(0.8 / 0.2) = 1.386. A general
                // design takes the value as the coefficient itself.
                in_.initialBeta[j] = std::log(v / (1 - v));
            } else {
                in_.initialBeta[j] = v;
            }
        }
        // Five values for three columns set those three and give a note that the last 2 are
        // ignored; this is not an error.
        if (initial_.size() > cols) {
            std::size_t extra = initial_.size() - cols;
            in_.notes.push_back("initial: " + plural(static_cast<long long>(initial_.size()), "value", "values") +
                                " for " + plural(static_cast<long long>(cols), "design column", "design columns") +
                                "; the last " + std::to_string(extra) + " ignored.");
        }
    }

    ParseOutcome finish() {
        std::vector<Error>& errors = errors_.list();
        // The late checks add errors about early lines, so the list has to be put in line order.
        // The stable sort keeps errors of the same line in the order they were found.
        std::stable_sort(errors.begin(), errors.end(), [](const Error& a, const Error& b) { return a.line < b.line; });
        if (errors_.dropped() > 0) {
            errors.push_back({plural(static_cast<long long>(errors_.dropped()), "more error", "more errors") +
                                  " not listed",
                              file_, 0});
        }
        ParseOutcome out;
        out.errors = std::move(errors);
        // Handed over even when there are errors, holding whatever was read, so a caller must look
        // at the errors before using it.
        out.input = std::move(in_);
        return out;
    }

    struct InitialValue {
        double value;
        long line;
    };

    std::string file_;
    ErrorList errors_;
    mutable std::deque<Token> toks_;
    // Must stay declared after file_, errors_ and toks_: members are constructed in the order of
    // declaration, and the tokenizer keeps references to all three.
    mutable Tokenizer tokenizer_;
    // The position in toks_ of the next token to take. The tokens before it are the taken ones
    // still kept.
    std::size_t i_ = 0;
    EngineInput in_;
    // True until the PI or ALPHA row turns up without a name that can be recognised.
    bool typeKnown_ = true;
    bool cohortsGiven_ = false;
    bool historiesGiven_ = false;
    bool nparGiven_ = false;
    long covariatesLine_ = 0;
    bool designKnown_ = false;
    // True once a row's entries were gone through, even if some were bad. It stays false for a row
    // that was left out, which holds back checkCohorts() when that is the PI or ALPHA row.
    bool pimRead_[kParamCount] = {};
    long lastLine_ = 1;
    std::vector<RawCohort> cohorts_;
    std::vector<InitialValue> initial_;
};

}  // namespace

std::string quoteExcerpt(std::string_view text) {
    if (text.size() <= kMaxQuoted) return std::string(text);
    // The position of the first byte left out. If that is a continuation byte, its character began
    // earlier, so the cut moves back to the lead byte and the whole character is left out.
    std::size_t cut = kMaxQuoted;
    // Back up over UTF-8 continuation bytes so that no character is cut in two.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::optional<double> parseNumber(std::string_view s) { return exactNumber(s); }

// Accepts digits only: no sign, no blanks, no decimal point, though leading zeros pass. The limit
// is exact for a maxValue of 9 or more.
std::optional<long long> parseWholeNumber(std::string_view s, long long maxValue) {
    if (s.empty()) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (!isDigit(c)) return std::nullopt;
        int d = c - '0';
        // Tested before the multiplication, so that v cannot overflow. With maxValue 99, v = 9 and
        // d = 9 pass since (99 - 9) / 10 = 9, while v = 10 and d = 0 fail since 99 / 10 = 9.
        if (v > (maxValue - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Makes a new Parser for each call, so nothing carries over from one input to the next.
ParseOutcome parseInput(std::string_view text, const std::string& fileName) {
    return Parser(text, fileName).run();
}

// Gives "file:12: error: message", or "file: error: message" when the line is 0, as in the closing
// count of unlisted errors.
std::string formatInputError(const Error& e) {
    std::string out = e.file;
    if (e.line > 0) out += ":" + std::to_string(e.line);
    return out + ": error: " + e.message;
}

}  // namespace kv::fit
