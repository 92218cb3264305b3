/*
 * Edits an input for analysis at the places where the scanner finds its words, so comments and the
 * title are left alone. withoutNovar takes its positions from findInputPlaces, while withNpar
 * walks the tokens itself. Both work on a copy and leave the rest of the text as it was.
 */
#include "enginefiles/analysis_input.h"

#include <algorithm>

#include "common/text_bytes.h"
#include "language/input_scanner.h"
#include "enginefiles/input_places.h"

namespace kv {

bool saysNovar(std::string_view text) { return !findInputPlaces(text).novarWords.empty(); }

std::optional<std::string> withoutNovar(std::string_view text) {
    const InputPlaces places = findInputPlaces(text);
    if (places.novarWords.empty() || !places.estimateBegin) return std::nullopt;
    std::string out(text);
    // From the last word back, so the earlier places stay right.
    for (auto it = places.novarWords.rbegin(); it != places.novarWords.rend(); ++it) {
        std::size_t end = it->second;
        while (end < out.size() && (out[end] == ' ' || out[end] == '\t')) ++end;
        out.erase(it->first, end - it->first);
    }
    // The erased words all stand after the statement's PROC, so estimateBegin still holds after
    // the erasing.
    out.insert(*places.estimateBegin, std::string(kNovarLeftOutComment) + "\r\n");
    return out;
}

std::string analysisText(std::string_view text, NovarChoice choice, bool* leftOut) {
    // No value means either that NOVAR is to be kept or that there was none to take out; both give
    // the text back unchanged and set leftOut to false.
    std::optional<std::string> edited = choice == NovarChoice::LeaveOut ? withoutNovar(text) : std::nullopt;
    if (leftOut) *leftOut = edited.has_value();
    return edited ? std::move(*edited) : std::string(text);
}

std::string withNpar(std::string text, std::size_t before, std::size_t count) {
    // The word after NPAR in the PROC MODEL statement, as the Engine reads it (not in a comment
    // or the title).
    InputScanner scanner(text);
    // Counts the words of the current statement; a ";" resets it together with the flags, so NPAR
    // counts only from the third word of a PROC MODEL statement on.
    std::size_t words = 0;
    bool proc = false, inModel = false, afterNpar = false;
    for (InputToken t = scanner.next(); t.kind != InputToken::Kind::End && t.begin < before; t = scanner.next()) {
        if (t.kind == InputToken::Kind::Semicolon) {
            words = 0;
            proc = inModel = afterNpar = false;
            continue;
        }
        if (t.kind != InputToken::Kind::Word) continue;
        ++words;
        const std::string word = lowerAscii(t.text);
        if (words == 1) proc = word == "proc";
        if (words == 2) inModel = proc && word == "model";
        if (afterNpar) {
            const bool whole = !t.text.empty() && std::all_of(t.text.begin(), t.text.end(), [](char c) { return c >= '0' && c <= '9'; });
            // A word that is not all digits is no count, and the text stays as it is.
            if (!whole) return text;
            // Returning at once matters, since the replacement can change the length and the
            // scanner's positions would no longer fit. With a count of 12, NPAR=8 becomes NPAR=12.
            return text.replace(t.begin, t.end - t.begin, std::to_string(count));
        }
        afterNpar = inModel && words > 2 && word == "npar";
    }
    return text;
}

}  // namespace kv
