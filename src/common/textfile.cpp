/*
 * Reads files whole or line by line, and replaces files in one step. The readers of regular files
 * open through openRegularFile, which refuses by type and size before reading, and they count the
 * bytes again as they arrive. The line readers all end in forEachLineIn, which closes the stream
 * it is given. Writing goes through AtomicFileWriter in the order open, write, commit: bytes
 * gather in a buffer, go to a temporary file beside the target, and take the target's name at
 * commit. An unfinished write leaves the old file in place.
 */
#include "common/textfile.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace fs = std::filesystem;

// The line is given only together with a file: "a.txt", 7 and "bad" give "a.txt:7: bad", while
// without a file the message stands alone.
std::string Error::describe() const {
    std::string out;
    if (!file.empty()) {
        out += file;
        if (line > 0) out += ":" + std::to_string(line);
        out += ": ";
    }
    return out + message;
}

std::string systemErrorText(int errnum) { return std::strerror(errnum); }

// A carriage return is dropped only before a line feed: "a\r\nb\r" gives "a" and "b\r". A final
// line feed opens no further line, so "a\n\n" gives "a" and "".
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::size_t cut = end;
        if (nl != std::string_view::npos && cut > start && text[cut - 1] == '\r') --cut;
        lines.emplace_back(text.substr(start, cut - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// The last line gets its line end too, and no lines give an empty text.
std::string joinLinesCrlf(const std::vector<std::string>& lines) {
    std::string out;
    std::size_t total = 0;
    for (const auto& l : lines) total += l.size() + 2;
    out.reserve(total);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

namespace {

// errnum is the caller's errno, passed by value because later calls may overwrite the global one.
Error fileError(const fs::path& path, const char* what, int errnum) {
    return Error{std::string(what) + ": " + systemErrorText(errnum), path.string(), 0};
}

}  // namespace

Result<std::string> readFile(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fileError(path, "cannot open the file", errno);
    std::string out;
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool failed = std::ferror(f);
    // Saved before fclose, which may change errno.
    int err = errno;
    std::fclose(f);
    if (failed) return fileError(path, "cannot read the file", err);
    if (fs::is_directory(path)) return Error{"is a folder, not a file", path.string(), 0};
    return out;
}

Result<std::vector<std::string>> readLines(const fs::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return bytes.error();
    return splitLines(*bytes);
}

Status forEachLine(const fs::path& path, const std::function<bool(std::string_view)>& onLine) {
    // The largest size_t switches the line limit off in forEachLineIn.
    return forEachLine(path, onLine, static_cast<std::size_t>(-1));
}

namespace {

// No byte count can exceed this value, so the size check in forEachLineIn does not fire.
constexpr std::uintmax_t kNoFileLimit = static_cast<std::uintmax_t>(-1);

// The lines of an open file; `f` is closed here. A file that turns out longer than maxFileBytes
// while it is read (one that grows) is refused like one that was too large from the start.
Status forEachLineIn(std::FILE* f, const fs::path& path, const std::function<bool(std::string_view)>& onLine,
                     std::size_t maxLineBytes, std::uintmax_t maxFileBytes);

Error tooLarge(const fs::path& path, std::uintmax_t maxFileBytes) {
    // Only whole multiples of 1 MiB are shown in MiB, so the limit in the message is exact: 4 <<
    // 30 gives "4096 MiB", 1000 gives "1000 bytes".
    const std::string limit = maxFileBytes >= (1u << 20) && maxFileBytes % (1u << 20) == 0
                                  ? std::to_string(maxFileBytes >> 20) + " MiB"
                                  : std::to_string(maxFileBytes) + " bytes";
    return Error{"the file is larger than " + limit + ": this is not a file the program reads", path.string(), 0};
}

// Opens a file for reading when it is a regular file (symbolic links followed) of at most
// maxFileBytes; else an error that says what the path is. O_NONBLOCK keeps a named pipe without a
// writer from blocking the open; it is cleared again before a regular file is read.
Result<std::FILE*> openRegularFile(const fs::path& path, std::uintmax_t maxFileBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        std::error_code ec;
        if (err == ELOOP) return Error{"is a symbolic link that leads round in a loop, not a file", path.string(), 0};
        // ENOENT comes both for a missing path and for a link to a missing file. symlink_status
        // does not follow the link and so tells the two apart.
        if (err == ENOENT && fs::is_symlink(fs::symlink_status(path, ec)))
            return Error{"is a symbolic link to a file that does not exist", path.string(), 0};
        return fileError(path, "cannot open the file", err);
    }
    struct stat st {};
    // The checks look at the open descriptor, not at the path again, so the file examined is the
    // one that will be read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return fileError(path, "cannot read the file", err);
    }
    const char* what = nullptr;
    if (S_ISDIR(st.st_mode)) what = "is a folder, not a file";
    else if (S_ISFIFO(st.st_mode)) what = "is a named pipe, not a file";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) what = "is a device, not a file";
    else if (S_ISSOCK(st.st_mode)) what = "is a socket, not a file";
    else if (!S_ISREG(st.st_mode)) what = "is not a regular file";
    if (what) {
        ::close(fd);
        return Error{what, path.string(), 0};
    }
    // The limit is inclusive: a file of exactly maxFileBytes is accepted.
    if (static_cast<std::uintmax_t>(st.st_size) > maxFileBytes) {
        ::close(fd);
        return tooLarge(path, maxFileBytes);
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // On success the stream owns the descriptor and the caller's fclose closes both; only on
    // failure is the descriptor closed here.
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        int err = errno;
        ::close(fd);
        return fileError(path, "cannot open the file", err);
    }
    return f;
}

}  // namespace

Result<std::string> readRegularFile(const fs::path& path, std::uintmax_t maxFileBytes) {
    auto opened = openRegularFile(path, maxFileBytes);
    if (!opened) return opened.error();
    std::FILE* f = *opened;
    std::string out;
    char buf[1 << 16];
    std::size_t n;
    bool over = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before appending, so the text held never exceeds the limit even if the file has
        // grown since its size was checked.
        if (out.size() + n > maxFileBytes) {
            over = true;
            break;
        }
        out.append(buf, n);
    }
    bool failed = std::ferror(f);
    int err = errno;
    std::fclose(f);
    if (over) return tooLarge(path, maxFileBytes);
    if (failed) return fileError(path, "cannot read the file", err);
    return out;
}

Status forEachLineOfRegularFile(const fs::path& path, const std::function<bool(std::string_view)>& onLine,
                                std::size_t maxLineBytes, std::uintmax_t maxFileBytes) {
    auto opened = openRegularFile(path, maxFileBytes);
    if (!opened) return opened.error();
    return forEachLineIn(*opened, path, onLine, maxLineBytes, maxFileBytes);
}

Status forEachLine(const fs::path& path, const std::function<bool(std::string_view)>& onLine,
                   std::size_t maxLineBytes) {
    std::error_code ec;
    // Asked first because opening a folder for reading can succeed, with only the later read
    // failing.
    if (fs::is_directory(path, ec)) return Error{"is a folder, not a file", path.string(), 0};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fileError(path, "cannot open the file", errno);
    return forEachLineIn(f, path, onLine, maxLineBytes, kNoFileLimit);
}

namespace {

// The view given to onLine points into a buffer that is reused, so it holds only during the call.
// onLine returning false ends the reading early, which still counts as success.
Status forEachLineIn(std::FILE* f, const fs::path& path, const std::function<bool(std::string_view)>& onLine,
                     std::size_t maxLineBytes, std::uintmax_t maxFileBytes) {
    // The start of a line whose end lies in a later block: "ab" closing one block and "c\n"
    // opening the next give "abc". A line lying within one block is passed on without copying.
    std::string carry;
    std::vector<char> buf(1 << 20);
    bool stop = false;
    bool tooLong = false;
    bool over = false;
    std::uintmax_t total = 0;
    long lineNumber = 0;
    // A line end (CR) is not counted, so a line may be one byte longer until its LF is seen.
    auto overLimit = [&](std::size_t length) {
        return maxLineBytes != static_cast<std::size_t>(-1) && length > maxLineBytes + 1;
    };
    std::size_t n;
    while (!stop && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        total += n;
        // Tested before the block's lines are handed on, though lines of earlier blocks have
        // already reached onLine.
        if (total > maxFileBytes) {
            over = stop = true;
            break;
        }
        std::string_view block(buf.data(), n);
        std::size_t start = 0;
        while (!stop) {
            std::size_t nl = block.find('\n', start);
            if (nl == std::string_view::npos) {
                // An unfinished line is measured before it is stored, so a file without line feeds
                // cannot make carry grow past the limit.
                if (overLimit(carry.size() + (block.size() - start))) {
                    tooLong = stop = true;
                    // This line has not met its line feed and is not yet counted; counting it here
                    // lets the error name the right line.
                    ++lineNumber;
                    break;
                }
                carry.append(block.substr(start));
                break;
            }
            ++lineNumber;
            std::string_view piece = block.substr(start, nl - start);
            std::string_view line;
            if (!carry.empty()) {
                carry.append(piece);
                line = carry;
            } else {
                line = piece;
            }
            // Done after joining with carry, so a CR and LF split between two blocks are still
            // taken as one line end.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (maxLineBytes != static_cast<std::size_t>(-1) && line.size() > maxLineBytes) {
                tooLong = stop = true;
                break;
            }
            stop = !onLine(line);
            carry.clear();
            start = nl + 1;
        }
    }
    bool failed = std::ferror(f);
    int err = errno;
    std::fclose(f);
    if (over) return tooLarge(path, maxFileBytes);
    if (failed) return fileError(path, "cannot read the file", err);
    // The last line may lack a line feed. A carriage return at its end then stays part of it, as
    // in splitLines, and counts towards the limit.
    if (!stop && !carry.empty()) {
        ++lineNumber;
        if (carry.size() > maxLineBytes) {
            tooLong = true;
        } else {
            onLine(carry);
        }
    }
    if (tooLong) {
        return Error{"the line is longer than " + std::to_string(maxLineBytes) +
                         " bytes: this is not a file the program reads",
                     path.string(), lineNumber};
    }
    return success();
}

}  // namespace

// The rename in commit would replace a symbolic link itself, not the file it leads to, so the link
// is resolved beforehand.
fs::path writeTarget(const fs::path& path) {
    fs::path target = path;
    // Follow a chain of links (as the system does, at most 40 of them); a link whose target does
    // not exist yet leads to that target, which the write creates.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) break;
        fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        // A relative link counts from the folder holding it: /a/link leading to b/x gives /a/b/x.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// For out.txt this is ".out.txt.kv-tmp-"; open adds the process id, a hyphen and eight hex digits,
// as in ".out.txt.kv-tmp-4321-0a1b2c3d". isStaleTemporary reads the same pattern, so the two must
// change together.
std::string temporaryFilePrefix(const fs::path& target) {
    return "." + target.filename().string() + ".kv-tmp-";
}

namespace {

// A temporary file of a write that did not finish: its writer's process id follows the prefix.
// It is stale when that process no longer runs.
bool isStaleTemporary(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return false;
    std::string_view rest = name.substr(prefix.size());
    long long pid = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // Digits must follow the prefix and a hyphen must follow them; a name of another shape is left
    // alone.
    if (ec != std::errc{} || ptr == rest.data() || ptr == rest.data() + rest.size() || *ptr != '-') {
        return false;
    }
    // Files of this process may belong to another writer still at work. Zero and negative ids are
    // excluded because kill takes them to mean groups of processes.
    if (pid <= 0 || pid == static_cast<long long>(::getpid())) return false;
    // Signal 0 sends nothing and only tests for the process. Another user's process gives EPERM,
    // not ESRCH, and so counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

// Failures are ignored here: a folder that cannot be listed or a file that cannot be removed does
// not stop the write that follows.
void removeStaleTemporaryFiles(const fs::path& target) {
    fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string prefix = temporaryFilePrefix(target);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (isStaleTemporary(name, prefix)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// Links are followed once, here. Messages name path_ as the caller gave it, while the writing goes
// to target_.
AtomicFileWriter::AtomicFileWriter(fs::path path) : path_(std::move(path)), target_(writeTarget(path_)) {}

// After a successful commit nothing is left to do. Otherwise the temporary file is removed and the
// target stays as it was.
AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

Error AtomicFileWriter::failure(const char* what, int errnum) const {
    return Error{std::string(what) + ": " + systemErrorText(errnum), path_.string(), 0};
}

Status AtomicFileWriter::open() {
    // The temporary file goes into the target's own folder because a rename cannot cross from one
    // file system to another.
    fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    removeStaleTemporaryFiles(target_);
    // One generator for each thread, so writers in different threads share no state and need no
    // lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const std::string prefix = temporaryFilePrefix(target_) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[8];
        std::uint32_t r = static_cast<std::uint32_t>(rng());
        for (char& c : suffix) {
            c = "0123456789abcdef"[r & 15];
            r >>= 4;
        }
        fs::path candidate = dir / (prefix + std::string(suffix, sizeof suffix));
        // O_EXCL makes the open fail if the name exists, so another writer's file is not taken
        // over; EEXIST leads to another random suffix.
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tmp_ = candidate;
            // The new file keeps the permissions of the one it replaces.
            struct stat st {};
            // When there is no file to replace, the mode stays 0666 less the umask. fchmod sets
            // the old mode exactly, since the umask does not apply to it.
            if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                (void)::fchmod(fd_, st.st_mode & 07777);
            }
            return success();
        }
        // Another name would not cure other errors, such as a missing folder, so the loop ends
        // with errno still set for the message.
        if (errno != EEXIST) break;
    }
    return failure("cannot write the file", errno);
}

// On false the bytes concerned are no longer buffered, so the caller must give up and report
// writeError(), as writeFileAtomic does.
bool AtomicFileWriter::write(std::string_view bytes) {
    // A large piece skips the buffer only when the buffer is empty; otherwise it would overtake
    // earlier bytes.
    if (buffer_.empty() && bytes.size() >= kFlushSize) return writeOut(bytes);
    buffer_ += bytes;
    if (buffer_.size() < kFlushSize) return true;
    bool ok = writeOut(buffer_);
    buffer_.clear();
    return ok;
}

bool AtomicFileWriter::writeOut(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // The system may take fewer bytes than asked, so the loop goes on from where it stopped; a
        // call interrupted by a signal is repeated.
        ssize_t w = ::write(fd_, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    return true;
}

Status AtomicFileWriter::commit() {
    if (!buffer_.empty()) {
        bool ok = writeOut(buffer_);
        buffer_.clear();
        if (!ok) return writeError();
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(fd_) != 0) return failure("cannot write the file", errno);
    int closed = ::close(fd_);
    // Reset even when close failed, so that the destructor does not close a number that may by
    // then belong to another file.
    fd_ = -1;
    if (closed != 0) return failure("cannot write the file", errno);
    // The rename swaps the files in one step: a reader opening the target finds either the old
    // content or the new. If it fails, tmp_ is still set and the destructor removes the temporary
    // file.
    if (std::rename(tmp_.c_str(), target_.c_str()) != 0) return failure("cannot replace the file", errno);
    tmp_.clear();
    return success();
}

// Meaningful only after a failed writeOut, which stores its errno in error_.
Error AtomicFileWriter::writeError() const { return failure("cannot write the file", error_); }

// Each early return destroys the writer, which removes the temporary file.
Status writeFileAtomic(const fs::path& path, std::string_view bytes) {
    AtomicFileWriter file(path);
    Status opened = file.open();
    if (!opened) return opened;
    if (!file.write(bytes)) return file.writeError();
    return file.commit();
}

}  // namespace kv
