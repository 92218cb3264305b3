#pragma once
// Text files: read accepting CR LF or LF, written whole or not at all.
#include <cstdint>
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

// Reading a file the program itself wrote (a results file, a listing), which a user may have
// replaced by anything: only a regular file is read, a symbolic link followed to one. A folder, a
// named pipe (never waited on), a device, a socket, a symbolic link that leads in a loop or to
// nothing, and a file larger than maxFileBytes are each an error naming the file and saying what
// it is, so that no such file can hang the program or fill its memory.
Result<std::string> readRegularFile(const std::filesystem::path& path, std::uintmax_t maxFileBytes);

// forEachLine for such a file: the same checks, and lines longer than maxLineBytes refused.
Status forEachLineOfRegularFile(const std::filesystem::path& path,
                                const std::function<bool(std::string_view line)>& onLine,
                                std::size_t maxLineBytes, std::uintmax_t maxFileBytes);

// Writes the bytes to a temporary file in the same folder, flushes it and renames it over the
// target. On any failure the old file is left as it was and the temporary file is removed.
// The file keeps its permissions; when the path is a symbolic link, the file it leads to is
// replaced and the link stays. See AtomicFileWriter.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// The file a write to the path replaces: the path itself, or the file that a symbolic link (or
// a chain of them) leads to, also when that file does not exist yet.
std::filesystem::path writeTarget(const std::filesystem::path& path);

// The name every temporary file of a write to the target starts with: ".NAME.kv-tmp-", followed
// by the writing process's id, "-" and eight random hexadecimal digits
// (".varnholt.prj.kv-tmp-4242-0a1b2c3d"). The leading "." keeps it out of the program's file
// patterns (modelinp.*, modelout.*) and of ordinary folder listings.
std::string temporaryFilePrefix(const std::filesystem::path& target);

// Removes the temporary files that interrupted writes to the target left in its folder: those
// whose process no longer runs. Every write calls it before it starts.
void removeStaleTemporaryFiles(const std::filesystem::path& target);

// A file written whole: the bytes go to a temporary file beside the file the path leads to
// (writeTarget), which replaces it on commit with the old file's permissions. Until commit the
// old file is untouched; a writer destroyed without commit removes its temporary file.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::filesystem::path path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file, after removing stale ones of the same target.
    Status open();
    // Appends bytes (buffered); false on a write error, then writeError() says why.
    bool write(std::string_view bytes);
    // Flushes, syncs and renames the temporary file over the target.
    Status commit();
    Error writeError() const;

private:
    static constexpr std::size_t kFlushSize = 1 << 20;
    bool writeOut(std::string_view bytes);
    Error failure(const char* what, int errnum) const;

    std::filesystem::path path_;    // as given, for messages
    std::filesystem::path target_;  // the file replaced
    std::filesystem::path tmp_;
    int fd_ = -1;
    int error_ = 0;
    std::string buffer_;
};

// The text of a system error for a message: "No such file or directory".
std::string systemErrorText(int errnum);

}  // namespace kv
