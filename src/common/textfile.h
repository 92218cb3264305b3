#pragma once
// Text files: read accepting CR LF or LF, written whole or not at all.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kv {

// Splits a text into lines at LF, dropping a CR before the LF. A last line without a line end
// is a line; a text that ends with a line end has no empty line after it.
std::vector<std::string> splitLines(std::string_view text);

// Joins lines, each followed by CR LF.
std::string joinLinesCrlf(const std::vector<std::string>& lines);

// The whole file as bytes, or an error naming the file.
Result<std::string> readFile(const std::filesystem::path& path);

// The file's lines, as splitLines gives them.
Result<std::vector<std::string>> readLines(const std::filesystem::path& path);

// Calls onLine for every line of the file in order, reading it in blocks, so memory does not
// grow with the file. onLine returns false to stop early.
Status forEachLine(const std::filesystem::path& path,
                   const std::function<bool(std::string_view line)>& onLine);

// The same, refusing a line longer than maxLineBytes (line end not counted) with an error naming
// the file and the line, so that a file without line ends cannot fill the memory.
Status forEachLine(const std::filesystem::path& path,
                   const std::function<bool(std::string_view line)>& onLine,
                   std::size_t maxLineBytes);

// Writes the bytes to a temporary file in the same folder, flushes it and renames it over the
// target. On any failure the old file is left as it was and the temporary file is removed.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// The text of a system error for a message: "No such file or directory".
std::string systemErrorText(int errnum);

}  // namespace kv
