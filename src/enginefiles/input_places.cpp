/*
 * Walks the input once, token by token, and notes where the model name, its statement and the end
 * of the input stand. Details of the current statement are gathered as its words pass and copied
 * to the result only when a Name token arrives. Positions are offsets into the given text, so they
 * hold only until that text is edited.
 */
#include "enginefiles/input_places.h"

#include <string>

#include "common/text_bytes.h"
#include "language/input_scanner.h"

namespace kv {

InputPlaces findInputPlaces(std::string_view text) {
    InputPlaces out;
    InputScanner scanner(text);
    // What the statement read so far tells: its first two words, where it begins, and the
    // words NOVAR of a PROC ESTIMATE statement.
    std::size_t words = 0;
    std::string first, second;
    std::size_t firstAt = 0;
    std::vector<std::pair<std::size_t, std::size_t>> novar;
    for (InputToken t = scanner.next(); t.kind != InputToken::Kind::End; t = scanner.next()) {
        switch (t.kind) {
        case InputToken::Kind::Semicolon:
            // first and second may stay stale, because they are compared only from the third word
            // on, when both have been set again.
            words = 0;
            novar.clear();
            break;
        case InputToken::Kind::Word:
            ++words;
            if (words == 1) {
                first = lowerAscii(t.text);
                firstAt = t.begin;
            } else if (words == 2) {
                second = lowerAscii(t.text);
            } else if (first == "proc" && second == "estimate" && lowerAscii(t.text) == "novar") {
                novar.emplace_back(t.begin, t.end);
            }
            break;
        case InputToken::Kind::Name:
            // The first Name token decides; later ones change nothing. NOVAR words are copied at
            // this moment, so one that follows the name is not listed.
            if (!out.nameBegin) {
                out.nameBegin = t.begin;
                out.nameEnd = t.closed ? t.end : std::string_view::npos;
                out.estimateBegin = firstAt;
                out.novarWords = novar;
            }
            break;
        default:
            break;
        }
    }
    if (scanner.stopped()) {
        out.stopBegin = scanner.stopBegin();
        out.stopEnd = scanner.stopEnd();
    }
    return out;
}

}  // namespace kv
