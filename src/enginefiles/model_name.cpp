/*
 * Finds control characters in a model name and offers a cleaned form of it. Both functions use the
 * same isControl test, so a name from controlCharactersAsBlanks passes checkModelName.
 */
#include "enginefiles/model_name.h"

#include <cstdio>

namespace kv {

namespace {

bool isControl(unsigned char c) { return c < 32 || c == 127; }

std::string describeControl(unsigned char c) {
    switch (c) {
        case '\t': return "a TAB";
        case '\n': return "a line feed";
        case '\r': return "a carriage return";
        case 127: return "a DEL character";
        default: break;
    }
    char code[8];
    // Two digits with a leading zero: code 1 reads "01", code 27 reads "1B".
    std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(c));
    return std::string("the control character ") + code + " (hexadecimal)";
}

}  // namespace

Status checkModelName(std::string_view name) {
    for (char ch : name) {
        // Without the cast, bytes of 128 and up could be negative where char is signed and be
        // taken for control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (!isControl(c)) continue;
        return Error{"The model name holds " + describeControl(c) +
                         ". A model name cannot hold TABs, line breaks or other control characters: they "
                         "would split its row of the results table and break its input file. The name is "
                         "offered again with blanks in their place.",
                     {},
                     0};
    }
    // An empty name also ends here and is accepted.
    return success();
}

std::string controlCharactersAsBlanks(std::string_view name) {
    std::string out(name);
    // Each character is replaced one for one, so the length stays the same.
    for (char& ch : out)
        if (isControl(static_cast<unsigned char>(ch))) ch = ' ';
    return out;
}

}  // namespace kv
