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

#include <vector>

#include "common/result.h"

namespace kv {

// One parameter row of the PIM block, as the editor sees it: the lines after a line "PIM;",
// each "NAME; indices;", up to the first line that is not such a row (the design matrix
// statement). `indices` are the numbers of the list, without leading zeros.
struct IndexRow {
    std::string name;
    std::vector<std::string> indices;
    std::size_t listStart = 0;  // the list: from the character after the row's first ";"
    std::size_t listEnd = 0;    // to its second ";"
};

std::vector<IndexRow> indexRows(std::string_view text);

// Two rows that share design rows (an index of 1 or more in both): the Engine estimates each
// shared index once, so the rows share that parameter.
struct SharedRows {
    std::string first;                 // the earlier row's name
    std::string second;                // the later row's name
    std::vector<std::string> indices;  // what they share, in the order of the earlier row
};

// The pairs of rows that share an index in `after` but shared none in `before`: the sharing a
// command on one row has just made. Rows are matched by their place in the PIM block.
std::vector<SharedRows> newlySharedRows(std::string_view before, std::string_view after);

// The warning for newly shared rows, one line a pair, then what to do about it.
std::string sharingWarning(const std::vector<SharedRows>& shared);

// Gives every row indices of its own, numbered from 1 without gaps in the order of the rows:
// entries of a row that shared an index still share one, index 0 (fixed at 0) stays 0, and no
// two rows share any. The identity design's "rows=D cols=D" becomes the new count, and the
// initial values follow their indices (a new index takes the value of the index it came from;
// one without a value takes 0.5, the Engine's own start). An Error, with nothing changed, when
// the text has no PIM rows or a design matrix of its own (its rows are what the indices name, so
// new numbers would change the model).
Result<std::string> renumberParameters(std::string_view text);

}  // namespace kv
