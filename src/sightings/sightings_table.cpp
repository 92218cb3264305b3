/*
 * Turns the raw bytes of a delimited text file into rows of cells. decodeTable settles the
 * encoding and the delimiter first, because the row reader works on decoded text and has to be
 * told the delimiter. forEachTableRow then walks the text once and hands each row to a callback,
 * with cells that point into the text where they can. firstTableRows uses it to copy out a few
 * rows to keep.
 */
#include "sightings/sightings_table.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>

#include "common/numbers.h"
#include "common/text_bytes.h"

namespace kv {

char detectDelimiter(std::string_view text) {
    std::array<long, 3> counts{};  // tab, ';', ','
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '\n') break;
            if (c == '\t') ++counts[0];
            if (c == ';') ++counts[1];
            if (c == ',') ++counts[2];
        }
    }
    constexpr std::array<char, 3> kCandidates = {'\t', ';', ','};
    // Starts at the comma, which stays when nothing was counted. On a tie the earlier candidate
    // wins, so 0 tabs, 2 semicolons and 2 commas give the semicolon.
    std::size_t best = 2;
    for (std::size_t i = 0; i < 3; ++i)
        if (counts[i] > counts[best] || (counts[i] == counts[best] && counts[i] > 0 && i < best)) best = i;
    return kCandidates[best];
}

std::string delimiterName(char delimiter) {
    switch (delimiter) {
        case ',': return "comma";
        case ';': return "semicolon";
        case '\t': return "tab";
        default: return std::string("\"") + delimiter + "\"";
    }
}

TableText decodeTable(std::string bytes, const TableFormatChoice& choice) {
    TableText t;
    // A leading byte order mark would otherwise become part of the first column's name.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    t.format.encoding = choice.encoding ? *choice.encoding
                                        : (isValidUtf8(bytes) ? TableEncoding::Utf8 : TableEncoding::Latin1);
    t.text = t.format.encoding == TableEncoding::Latin1 ? latin1ToUtf8(bytes) : std::move(bytes);
    t.format.delimiter = choice.delimiter ? *choice.delimiter : detectDelimiter(t.text);
    return t;
}

// onRow must copy what it keeps, because the row and its rebuilt cells are cleared before the next
// one is read. Returning false stops the reading, which still counts as success. blankLines may be
// null, and is not set when a quote is never closed.
Status forEachTableRow(std::string_view text, char delimiter,
                       const std::function<bool(const CsvRow& row)>& onRow, long* blankLines) {
    CsvRow row;
    std::deque<std::string> unquoted;  // cells that had to be rebuilt; stable while the row lives
    const char* p = text.data();
    const char* end = p + text.size();
    long line = 1;
    long blanks = 0;
    while (p < end) {
        if (*p == '\n' || (*p == '\r' && p + 1 < end && p[1] == '\n')) {
            p += *p == '\r' ? 2 : 1;
            ++blanks;
            ++line;
            continue;
        }
        row.line = line;
        row.cells.clear();
        unquoted.clear();
        bool rowDone = false;
        while (!rowDone) {
            if (p < end && *p == '"') {
                // A quoted cell: up to the closing quote, "" standing for one quote; what follows
                // the closing quote up to the delimiter is kept as it stands.
                const char* start = ++p;
                // Stays true until a doubled quote is met; until then the cell can be a view of
                // the text with no copy. For "a""b", built takes a, then one quote, then b.
                bool plain = true;
                std::string built;
                for (;;) {
                    if (p >= end) {
                        return Error{"a quote opened in this row is never closed", "", row.line};
                    }
                    if (*p == '"') {
                        if (p + 1 < end && p[1] == '"') {
                            if (plain) built.assign(start, p);
                            plain = false;
                            built.push_back('"');
                            p += 2;
                            continue;
                        }
                        break;
                    }
                    // Line breaks inside quotes count too, so the rows after this one keep their
                    // true line numbers.
                    if (*p == '\n') ++line;
                    if (!plain) built.push_back(*p);
                    ++p;
                }
                const char* close = p++;
                const char* tail = p;
                while (p < end && *p != delimiter && *p != '\n') ++p;
                const char* tailEnd = p;
                if (tailEnd > tail && tailEnd[-1] == '\r' && (p == end || *p == '\n')) --tailEnd;
                if (plain && tailEnd == tail) {
                    row.cells.emplace_back(start, static_cast<std::size_t>(close - start));
                } else {
                    if (plain) built.assign(start, close);
                    built.append(tail, tailEnd);
                    unquoted.push_back(std::move(built));
                    row.cells.emplace_back(unquoted.back());
                }
            } else {
                const char* start = p;
                while (p < end && *p != delimiter && *p != '\n') ++p;
                const char* cellEnd = p;
                // A CR is dropped only right before the LF or the end of the text; elsewhere it
                // stays in the cell.
                if (cellEnd > start && cellEnd[-1] == '\r' && (p == end || *p == '\n')) --cellEnd;
                row.cells.emplace_back(start, static_cast<std::size_t>(cellEnd - start));
            }
            // After a delimiter another cell is read even at the end of the text, so "a," gives
            // two cells, the second empty.
            if (p < end && *p == delimiter) {
                ++p;
            } else {
                if (p < end) ++p;  // the line end
                ++line;
                rowDone = true;
            }
        }
        if (!onRow(row)) break;
    }
    if (blankLines) *blankLines = blanks;
    return success();
}

Result<std::vector<std::vector<std::string>>> firstTableRows(std::string_view text, char delimiter,
                                                             std::size_t count) {
    std::vector<std::vector<std::string>> rows;
    if (count == 0) return rows;
    Status read = forEachTableRow(text, delimiter, [&](const CsvRow& row) {
        rows.emplace_back(row.cells.begin(), row.cells.end());
        return rows.size() < count;
    });
    // Reading stops at count rows, so an unclosed quote further down goes unnoticed; one met
    // earlier is an error even if some rows were read.
    if (!read && rows.size() < count) return read.error();
    return rows;
}

}  // namespace kv
