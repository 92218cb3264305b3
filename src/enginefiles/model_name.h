#pragma once
// What a model name may hold. A name is a results-table cell, a line of the project file and a
// stretch of one line in the model's input file and listing, so a TAB would split it across the
// table's columns (and shift the "#" cell that names the model's files) and a line break would
// cut its statement in two. Control characters (codes 0 to 31 and DEL, 127) are refused; every
// other byte, blanks, quotes and non-ASCII letters included, is kept as it is.
#include <string>
#include <string_view>

#include "common/result.h"

namespace kv {

// Error, with a message naming the first control character, when the name holds one.
Status checkModelName(std::string_view name);

// The name with each control character replaced by a blank: what the name box offers instead.
std::string controlCharactersAsBlanks(std::string_view name);

}  // namespace kv
