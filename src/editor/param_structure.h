#pragma once
// The editor's parameter-structure commands: they rewrite the index list of one statement of an
// Engine input text, the one the caret stands in (a PIM row such as "SRV-C; 5 6 7 8;").
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

enum class ParamCommand {
    Constant,   // every position gets the first index:          5 6 7 8 -> 5 5 5 5
    Time,       // consecutive indices from the first one:       5 5 5 5 -> 5 6 7 8
    Increment,  // every index plus 1:                            5 6 7 8 -> 6 7 8 9
};

struct ParamEdit {
    std::string text;       // the new text (the old one when nothing changed)
    std::size_t caret = 0;  // where the caret stays: same place, at most the end of the new list
    bool changed = false;
};

// Applies a command at the caret (the number of characters before it). The statement runs from
// the last ";" before the caret to the next ";" at or after the character that follows it, both
// on the caret's line (a CR or LF ends the search); the body is the text between them, and its numbers are the runs of digits "0"-"9" (read as
// decimal integers of any length, written back without sign or leading zeros). The new text keeps
// everything up to and including the character right after the opening ";", then the list
// joined by single blanks, then the closing ";" and all after it.
// Nothing changes when there is no ";" before the caret or none after it on its line, when the
// body holds a letter (it is a parameter name or a statement, not an index list: the caret stands
// after a row's closing ";" or in a name such as P1-C), or when it holds no digit.
// A digit right after the opening ";" stays in place and is also read as the first number
// ("PSI-CC;1 2;" under Constant gives "PSI-CC;11 1;"): rows written by the converter always have
// a blank there.
ParamEdit applyParamCommand(std::string_view text, std::size_t caret, ParamCommand command);

}  // namespace kv
