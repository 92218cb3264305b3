#pragma once
// What a text's bytes are: UTF-8 or not, Latin-1 made UTF-8, ASCII letters in upper or lower case.
#include <string>
#include <string_view>

namespace kv {

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The bytes read as Latin-1, written as UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

// The text with a-z made A-Z; other bytes as they are.
std::string upperAscii(std::string_view text);

// The text with A-Z made a-z; other bytes as they are.
std::string lowerAscii(std::string_view text);

}  // namespace kv
