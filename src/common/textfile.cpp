#include "common/textfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace kv {

namespace fs = std::filesystem;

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
    return forEachLine(path, onLine, static_cast<std::size_t>(-1));
}

Status forEachLine(const fs::path& path, const std::function<bool(std::string_view)>& onLine,
                   std::size_t maxLineBytes) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return Error{"is a folder, not a file", path.string(), 0};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fileError(path, "cannot open the file", errno);
    std::string carry;
    std::vector<char> buf(1 << 20);
    bool stop = false;
    bool tooLong = false;
    long lineNumber = 0;
    // A line end (CR) is not counted, so a line may be one byte longer until its LF is seen.
    auto overLimit = [&](std::size_t length) {
        return maxLineBytes != static_cast<std::size_t>(-1) && length > maxLineBytes + 1;
    };
    std::size_t n;
    while (!stop && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        std::string_view block(buf.data(), n);
        std::size_t start = 0;
        while (!stop) {
            std::size_t nl = block.find('\n', start);
            if (nl == std::string_view::npos) {
                if (overLimit(carry.size() + (block.size() - start))) {
                    tooLong = stop = true;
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
    if (failed) return fileError(path, "cannot read the file", err);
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

Status writeFileAtomic(const fs::path& path, std::string_view bytes) {
    fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The temporary name matches no pattern the program enumerates (modelout.*, modelinp.*).
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".kv-%016llx.tmp", static_cast<unsigned long long>(rng()));
        tmp = dir / name;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fileError(path, "cannot write the file", errno);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fileError(path, "cannot write the file", err);
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    int synced = ::fsync(fd);
    int syncErr = errno;
    int closed = ::close(fd);
    if (synced != 0 || closed != 0) {
        int err = synced != 0 ? syncErr : errno;
        ::unlink(tmp.c_str());
        return fileError(path, "cannot write the file", err);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return fileError(path, "cannot replace the file", err);
    }
    return success();
}

}  // namespace kv
