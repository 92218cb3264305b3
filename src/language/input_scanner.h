#pragma once
// The Engine's input language, read once. The Engine's parser, the desktop's input places (the
// name after NAME= and the words PROC STOP) and the PIM layout reader (enginefiles/pim_layout)
// are all built on this scanner, so a new statement or a change in how a word is read is taught
// in one place.
//
// The language: statements end with ";"; blanks, tabs, line ends, "=" and ":" separate words;
// "/* ... */" is a comment anywhere else (also across lines). Three texts are raw, because users
// type them: the title after PROC TITLE (up to its ";", outer quotes removed), the model name
// after NAME= of PROC ESTIMATE (up to the last ";" of its line) and the quoted column names of a
// design names statement ('' stands for one quote). Nothing after the words PROC STOP is read.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct InputToken {
    enum class Kind {
        Word,       // a word as written
        Title,      // the title of PROC TITLE, outer quotes removed
        Name,       // the model name after NAME= of PROC ESTIMATE
        Quoted,     // a quoted column name of a design names statement, '' read as '
        Semicolon,  // the ";" that ends a statement (also the one after a title or name that has none)
        End,        // the end: of the text, of an unclosed comment, or just after the words PROC STOP
    };
    Kind kind = Kind::End;
    std::string text;       // the word, title, name or column name as the Engine takes it
    std::size_t begin = 0;  // where the token stands: the bytes [begin, end) of the text (for a
    std::size_t end = 0;    // name, from just after "=" to its ";"; for a quoted name, its quotes)
    long line = 1;          // the line the token starts on, from 1
    bool closed = true;     // a title, name or quoted name found its closing ";" or quote
};

class InputScanner {
public:
    // Problems of the raw texts and of comments (an unclosed comment, a title or name without
    // ";" on its line, a quoted name not closed on its line) go to `errors` with their line;
    // the scanner goes on as the Engine does.
    using ErrorSink = std::function<void(std::string message, long line)>;

    explicit InputScanner(std::string_view text, ErrorSink errors = {});

    // The next token; End once the text is read (and again at every later call).
    InputToken next();

    // After End: whether the words PROC STOP ended the reading, where PROC begins and just after
    // STOP; and whether a comment was left open.
    bool stopped() const { return stopped_; }
    std::size_t stopBegin() const { return stopBegin_; }
    std::size_t stopEnd() const { return stopEnd_; }
    bool unterminatedComment() const { return unterminated_; }

private:
    bool startsComment(std::size_t at) const;
    bool skipComment();
    InputToken readWord();
    InputToken readTitle();
    InputToken readName(std::size_t from);
    InputToken readQuoted();
    std::string_view restOfLine(std::size_t from) const;
    InputToken make(InputToken::Kind kind, std::string text, std::size_t begin, std::size_t end) const;
    void report(std::string message) const;

    std::string_view s_;
    ErrorSink errors_;
    std::size_t pos_ = 0;
    long line_ = 1;
    bool unterminated_ = false;
    bool stopped_ = false;
    bool done_ = false;
    std::size_t stopBegin_ = 0, stopEnd_ = 0;
    // What the word just given asks for next: the title, the name (from this place), and after
    // either the ";" that closes its statement, given even where the line has none.
    bool pendingTitle_ = false;
    std::optional<std::size_t> pendingName_;
    bool semicolonOwed_ = false;
    bool owedClosed_ = false;
    std::size_t owedAt_ = 0;
    // What the statement read so far tells: its first two words and its last, lower case, and
    // how many there are (a statement may hold millions of counts).
    struct StatementWords {
        std::string first, second, last;
        std::size_t count = 0;
        std::size_t firstAt = 0;
    } words_;
};

// One statement: its tokens up to its ";" and where it stands.
struct InputStatement {
    std::vector<InputToken> tokens;  // every token but the ";" (only the first two when not kept)
    std::size_t begin = 0;           // just after the ";" before it (0 for the first statement)
    std::size_t end = 0;             // where its ";" stands, or where the reading ended
    bool closed = true;              // ended by ";" (a statement cut by PROC STOP or the end is not)

    // Whether its first words are these, compared without regard to case ("" matches any).
    bool startsWith(std::string_view first, std::string_view second = {}) const;
    // Its words' texts (raw texts and quoted names included), in order.
    std::vector<std::string> texts() const;
};

// The statements of a text, one at a time, read with the scanner.
class InputStatementReader {
public:
    explicit InputStatementReader(InputScanner& scanner) : scanner_(scanner) {}

    // The next statement; nothing once the reading has ended. With keepTokens false only the
    // first two tokens are kept, so that long data statements cost no memory.
    std::optional<InputStatement> next(bool keepTokens = true);

private:
    InputScanner& scanner_;
    std::size_t start_ = 0;
    bool done_ = false;
};

}  // namespace kv
