#include "enginefiles/input_places.h"

#include <string>

namespace kv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isSeparator(char c) { return isBlank(c) || c == '\n' || c == '=' || c == ':'; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    InputPlaces run() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (isSeparator(c)) {
                ++pos_;
            } else if (startsComment(pos_)) {
                const std::size_t close = s_.find("*/", pos_ + 2);
                if (close == std::string_view::npos) break;  // the comment runs to the end
                pos_ = close + 2;
            } else if (c == ';') {
                words_ = Words();
                novar_.clear();
                ++pos_;
            } else if (readWord()) {
                break;
            }
        }
        return out_;
    }

private:
    // What the statement read so far tells, as the Engine keeps it.
    struct Words {
        std::string first, second, last;
        std::size_t count = 0;
        std::size_t firstAt = 0;
    };

    bool startsComment(std::size_t at) const { return at + 1 < s_.size() && s_[at] == '/' && s_[at + 1] == '*'; }

    std::string_view restOfLine(std::size_t from) const {
        std::size_t end = s_.find('\n', from);
        if (end == std::string_view::npos) end = s_.size();
        return s_.substr(from, end - from);
    }

    // One word; true when it completes PROC STOP.
    bool readWord() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && !isSeparator(s_[pos_]) && s_[pos_] != ';' && !startsComment(pos_)) ++pos_;
        const std::string_view word = s_.substr(start, pos_ - start);
        ++words_.count;
        if (words_.count == 1) {
            words_.first = lower(word);
            words_.firstAt = start;
        }
        if (words_.count == 2) words_.second = lower(word);
        words_.last = word.size() <= 8 ? lower(word) : std::string();
        if (words_.count >= 3 && words_.first == "proc" && words_.second == "estimate" && words_.last == "novar")
            novar_.emplace_back(start, pos_);
        if (words_.count == 2 && words_.first == "proc") {
            if (words_.second == "stop") {
                out_.stopBegin = words_.firstAt;
                out_.stopEnd = pos_;
                return true;
            }
            if (words_.second == "title") skipTitle();
        } else if (words_.count >= 3 && words_.first == "proc" && words_.second == "estimate" &&
                   words_.last == "name") {
            std::size_t q = pos_;
            while (q < s_.size() && isBlank(s_[q])) ++q;
            if (q < s_.size() && s_[q] == '=') readName(q + 1);
        }
        return false;
    }

    // The title runs to the ";" that ends the statement; a quoted title to its closing quote
    // followed by ";".
    void skipTitle() {
        std::string_view rest = restOfLine(pos_);
        if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
        std::size_t lead = 0;
        while (lead < rest.size() && isBlank(rest[lead])) ++lead;
        std::size_t semicolon = std::string_view::npos;
        if (lead < rest.size() && (rest[lead] == '\'' || rest[lead] == '"')) {
            const char quote = rest[lead];
            for (std::size_t k = lead + 1; k < rest.size() && semicolon == std::string_view::npos; ++k) {
                if (rest[k] != quote) continue;
                std::size_t after = k + 1;
                while (after < rest.size() && isBlank(rest[after])) ++after;
                if (after < rest.size() && rest[after] == ';') semicolon = after;
            }
        }
        if (semicolon == std::string_view::npos) semicolon = rest.find(';');
        pos_ += semicolon == std::string_view::npos ? rest.size() : semicolon + 1;
        words_ = Words();
    }

    // The name runs from just after "=" to the last ";" on its line.
    void readName(std::size_t from) {
        std::string_view rest = restOfLine(from);
        const std::size_t semicolon = rest.rfind(';');
        if (!out_.nameBegin) {
            out_.nameBegin = from;
            out_.nameEnd = semicolon == std::string_view::npos ? std::string_view::npos : from + semicolon;
            out_.estimateBegin = words_.firstAt;
            out_.novarWords = novar_;
        }
        pos_ = from + (semicolon == std::string_view::npos ? rest.size() : semicolon + 1);
        words_ = Words();
        novar_.clear();
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    Words words_;
    std::vector<std::pair<std::size_t, std::size_t>> novar_;  // the NOVAR words of the statement read
    InputPlaces out_;
};

}  // namespace

InputPlaces findInputPlaces(std::string_view text) { return Scanner(text).run(); }

}  // namespace kv
