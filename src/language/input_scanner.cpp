/*
 * Cuts the input text into tokens in one forward pass and groups them into statements. A word that
 * announces a raw text only leaves a pending mark; the following call of next() serves that mark
 * before it looks at another byte, and the raw text in turn leaves an owed semicolon for the call
 * after it. words_ remembers how the open statement began and decides when a title, a name or a
 * quoted column name is read raw, so it is reset at each semicolon. InputStatementReader pulls
 * from the scanner until such a semicolon or the end.
 */
#include "language/input_scanner.h"

#include <algorithm>
#include <utility>

#include "common/text_bytes.h"

namespace kv {

namespace {

// The line end is deliberately not a blank: loops that skip blanks stay on their line, and next()
// alone steps over a '\n' outside comments, which keeps line_ right.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isSeparator(char c) { return isBlank(c) || c == '\n' || c == '=' || c == ':'; }

std::string_view trim(std::string_view t) {
    while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
    return t;
}

}  // namespace

// The text is viewed, not copied, so its buffer must outlive the scanner.
InputScanner::InputScanner(std::string_view text, ErrorSink errors) : s_(text), errors_(std::move(errors)) {}

InputToken InputScanner::next() {
    // The statement of a title or name ends here. Where the line had no ';' the token is empty
    // (begin equals end), so that callers still see one semicolon per statement.
    if (semicolonOwed_) {
        semicolonOwed_ = false;
        words_ = StatementWords();
        return make(InputToken::Kind::Semicolon, ";", owedAt_, owedAt_ + (owedClosed_ ? 1 : 0));
    }
    if (pendingTitle_) {
        pendingTitle_ = false;
        return readTitle();
    }
    if (pendingName_) {
        const std::size_t from = *pendingName_;
        pendingName_.reset();
        return readName(from);
    }
    while (!done_) {
        // STOP itself was still handed out as a word; the stop takes effect at this later call,
        // with pos_ just after it.
        if (stopped_ || pos_ >= s_.size()) break;
        const char c = s_[pos_];
        if (c == '\n') {
            ++line_;
            ++pos_;
        } else if (isSeparator(c)) {
            ++pos_;
        } else if (startsComment(pos_)) {
            if (!skipComment()) break;
        } else if (c == ';') {
            words_ = StatementWords();
            ++pos_;
            // pos_ has already moved past the ';', hence the range from pos_ - 1.
            return make(InputToken::Kind::Semicolon, ";", pos_ - 1, pos_);
        } else if (c == '\'' && words_.count >= 2 && words_.first == "design" && words_.second == "names") {
            return readQuoted();
        } else {
            return readWord();
        }
    }
    done_ = true;
    return make(InputToken::Kind::End, "", pos_, pos_);
}

bool InputScanner::startsComment(std::size_t at) const {
    return at + 1 < s_.size() && s_[at] == '/' && s_[at + 1] == '*';
}

// Skips a comment, counting its lines; false when it is never closed (the rest is not read).
bool InputScanner::skipComment() {
    const std::size_t close = s_.find("*/", pos_ + 2);
    if (close == std::string_view::npos) {
        // line_ has not moved yet, so the error names the line where the comment opens.
        report("unterminated comment: this '/*' has no closing '*/'");
        unterminated_ = true;
        pos_ = s_.size();
        return false;
    }
    line_ += static_cast<long>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                          s_.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
    pos_ = close + 2;
    return true;
}

// One word. After PROC TITLE the title follows raw, after NAME= of PROC ESTIMATE the name, and
// the words PROC STOP end the reading.
InputToken InputScanner::readWord() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && !isSeparator(s_[pos_]) && s_[pos_] != ';' && !startsComment(pos_)) ++pos_;
    const std::string_view word = s_.substr(start, pos_ - start);
    InputToken token = make(InputToken::Kind::Word, std::string(word), start, pos_);
    ++words_.count;
    if (words_.count == 1) {
        words_.first = lowerAscii(word);
        words_.firstAt = start;
    }
    if (words_.count == 2) words_.second = lowerAscii(word);
    // last is compared only with "name", so a longer word can be stored as empty without
    // lower-casing a copy of it.
    words_.last = word.size() <= 8 ? lowerAscii(word) : std::string();
    if (words_.count == 2 && words_.first == "proc") {
        if (words_.second == "stop") {
            stopped_ = true;
            stopBegin_ = words_.firstAt;
            stopEnd_ = pos_;
        } else if (words_.second == "title") {
            // The word is given now; the title follows at the next call.
            pendingTitle_ = true;
        }
    } else if (words_.count >= 3 && words_.first == "proc" && words_.second == "estimate" && words_.last == "name") {
        // NAME counts as the keyword only when '=' follows on the same line. In "NAME = m1;" the
        // blank is skipped and the name starts just after '=', its leading blank included. pos_
        // stays put, since readName() sets it.
        std::size_t q = pos_;
        while (q < s_.size() && isBlank(s_[q])) ++q;
        if (q < s_.size() && s_[q] == '=') pendingName_ = q + 1;
    }
    return token;
}

std::string_view InputScanner::restOfLine(std::size_t from) const {
    std::size_t end = s_.find('\n', from);
    if (end == std::string_view::npos) end = s_.size();
    std::string_view rest = s_.substr(from, end - from);
    // Dropping the '\r' of a Windows line end shortens only the tail, so positions in the result
    // still convert to text positions by adding from.
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    return rest;
}

// The title runs to the ";" that ends the statement. A quoted title ends at its closing quote
// followed by ";", so an apostrophe or ";" inside the quotes is kept.
InputToken InputScanner::readTitle() {
    const std::string_view rest = restOfLine(pos_);
    std::size_t lead = 0;
    while (lead < rest.size() && isBlank(rest[lead])) ++lead;
    std::string title;
    std::size_t semicolon = std::string_view::npos;
    if (lead < rest.size() && (rest[lead] == '\'' || rest[lead] == '"')) {
        const char quote = rest[lead];
        // A quote counts as closing only if blanks and then ';' follow. In 'Bird's; year'; the
        // quote before "s" fails that test and the one after "year" passes, giving Bird's; year.
        for (std::size_t k = lead + 1; k < rest.size() && semicolon == std::string_view::npos; ++k) {
            if (rest[k] != quote) continue;
            std::size_t after = k + 1;
            while (after < rest.size() && isBlank(rest[after])) ++after;
            if (after < rest.size() && rest[after] == ';') {
                title = std::string(rest.substr(lead + 1, k - lead - 1));
                semicolon = after;
            }
        }
    }
    // Reached by unquoted titles and by quoted ones without a closing quote and ';'. The first ';'
    // ends the title, or the whole rest of the line is taken when there is none.
    if (semicolon == std::string_view::npos) {
        semicolon = rest.find(';');
        std::string_view t = trim(rest.substr(0, semicolon));
        // The size test keeps a title of one lone quote from matching itself as both ends.
        if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front()) {
            t = t.substr(1, t.size() - 2);
        }
        title = std::string(t);
    }
    const std::size_t from = pos_;
    const bool closed = semicolon != std::string_view::npos;
    if (!closed) report("the title has no ';' on its line");
    // semicolon counts from the start of rest, which is pos_. With pos_ at 10 and " A;" ahead it
    // is 2: the title is [10, 12), the owed semicolon [12, 13) and reading resumes at 13. Without
    // a ';' pos_ stops before the line end, so next() still counts that line.
    const std::size_t end = from + (closed ? semicolon : rest.size());
    pos_ = closed ? end + 1 : end;
    InputToken token = make(InputToken::Kind::Title, std::move(title), from, end);
    token.closed = closed;
    semicolonOwed_ = true;
    owedClosed_ = closed;
    owedAt_ = end;
    return token;
}

// The model name runs from just after "NAME=" to the last ";" on its line.
InputToken InputScanner::readName(std::size_t from) {
    const std::string_view rest = restOfLine(from);
    // Searching from the right lets a name contain semicolons: "NAME=a;b;" gives "a;b". Anything
    // else before the last ';' of the line also belongs to the name, and nothing is trimmed.
    const std::size_t semicolon = rest.rfind(';');
    const bool closed = semicolon != std::string_view::npos;
    if (!closed) report("the model name after NAME= has no ';' on its line");
    const std::size_t length = closed ? semicolon : rest.size();
    InputToken token = make(InputToken::Kind::Name, std::string(rest.substr(0, length)), from, from + length);
    token.closed = closed;
    pos_ = from + (closed ? semicolon + 1 : rest.size());
    semicolonOwed_ = true;
    owedClosed_ = closed;
    owedAt_ = from + length;
    return token;
}

// A quoted design column name: to the closing quote on its line, a quote inside written twice;
// blanks, ";", ":" and comment marks inside are the name's own.
InputToken InputScanner::readQuoted() {
    const std::size_t start = pos_;
    std::string name;
    std::size_t k = pos_ + 1;
    for (;; ++k) {
        if (k >= s_.size() || s_[k] == '\n') {
            report("a design column name opened with ' is not closed on its line");
            // The line end is left unread for next() to count.
            pos_ = k;
            InputToken token = make(InputToken::Kind::Quoted, std::move(name), start, k);
            token.closed = false;
            return token;
        }
        if (s_[k] != '\'') {
            name += s_[k];
        } else if (k + 1 < s_.size() && s_[k + 1] == '\'') {
            name += '\'';
            ++k;
        } else {
            break;
        }
    }
    pos_ = k + 1;
    ++words_.count;
    return make(InputToken::Kind::Quoted, std::move(name), start, pos_);
}

// Stamps the current line_. Words and raw texts never contain a line end, so this is the line
// their token starts on.
InputToken InputScanner::make(InputToken::Kind kind, std::string text, std::size_t begin, std::size_t end) const {
    InputToken token;
    token.kind = kind;
    token.text = std::move(text);
    token.begin = begin;
    token.end = end;
    token.line = line_;
    return token;
}

// Without a sink the problem is dropped and the scan goes on just the same.
void InputScanner::report(std::string message) const {
    if (errors_) errors_(std::move(message), line_);
}

// An empty word matches even where the statement has no such token. Otherwise the token must be a
// plain word, so a title or quoted name never matches by its text.
bool InputStatement::startsWith(std::string_view first, std::string_view second) const {
    auto is = [&](std::size_t i, std::string_view word) {
        if (word.empty()) return true;
        return i < tokens.size() && tokens[i].kind == InputToken::Kind::Word && lowerAscii(tokens[i].text) == lowerAscii(word);
    };
    return is(0, first) && is(1, second);
}

std::vector<std::string> InputStatement::texts() const {
    std::vector<std::string> out;
    out.reserve(tokens.size());
    for (const InputToken& t : tokens) out.push_back(t.text);
    return out;
}

// For "a b; c" the first call gives [0, 3) and sets start_ to 4; the second gives [4, 6) with
// closed false, and the third gives nothing.
std::optional<InputStatement> InputStatementReader::next(bool keepTokens) {
    if (done_) return std::nullopt;
    InputStatement statement;
    statement.begin = start_;
    bool any = false;
    for (;;) {
        InputToken t = scanner_.next();
        if (t.kind == InputToken::Kind::End) {
            done_ = true;
            // Blanks or comments after the last ';' make no statement, whereas a lone ';' makes
            // one without tokens.
            if (!any) return std::nullopt;
            statement.end = t.begin;
            statement.closed = false;
            return statement;
        }
        any = true;
        if (t.kind == InputToken::Kind::Semicolon) {
            statement.end = t.begin;
            start_ = t.end;
            return statement;
        }
        // Two tokens are all that startsWith() looks at, so it works in both modes.
        if (keepTokens || statement.tokens.size() < 2) statement.tokens.push_back(std::move(t));
    }
}

}  // namespace kv
