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

// A path for the core's file functions, and back.
std::filesystem::path toPath(const QString& path);
QString fromPath(const std::filesystem::path& path);

// CR LF line ends to the LF a text box holds, and back.
QString crlfToLf(QString text);
QString lfToCrlf(const QString& text);

// A text from a file (a model name, say) as a message quotes it: at most a short stretch.
QString quoteExcerpt(const QString& text);

}  // namespace kv::gui
