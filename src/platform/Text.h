#pragma once
// Texts and paths between the windows (QString) and the core (byte strings).
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace kv::gui {

// Core bytes for display: UTF-8 when they are valid UTF-8, else Latin-1, so no byte is lost.
QString fromBytes(std::string_view bytes);
// A typed text as core bytes (UTF-8).
std::string toBytes(const QString& text);

// The two encodings a text read from a file can be in: files written before the program used
// UTF-8 hold Latin-1. A text going back to such a file is written in the encoding it came in.
enum class Encoding { Utf8, Latin1 };
// The encoding fromBytes reads these bytes in.
Encoding encodingOf(std::string_view bytes);
// Bytes decoded in a known encoding.
QString fromBytes(std::string_view bytes, Encoding encoding);
// Whether every character of the text has a Latin-1 byte.
bool fitsLatin1(const QString& text);
// The text as bytes in that encoding; a text with a character beyond Latin-1 goes as UTF-8, so
// nothing is lost.
std::string toBytes(const QString& text, Encoding encoding);

// A path for the core's file functions, and back.
std::filesystem::path toPath(const QString& path);
QString fromPath(const std::filesystem::path& path);

// CR LF line ends to the LF a text box holds, and back.
QString crlfToLf(QString text);
QString lfToCrlf(const QString& text);

// A text from a file (a model name, say) as a message quotes it: at most a short stretch.
QString quoteExcerpt(const QString& text);

}  // namespace kv::gui
