#include "summary/capture_history.h"

#include <array>
#include <charconv>
#include <cmath>
#include <algorithm>

#include "common/numbers.h"
#include "common/file_limits.h"
#include "common/textfile.h"

namespace kv {

namespace {

// Raw state of each code-list entry 0..17.
constexpr std::array<int, 18> kEntryRawState = {0, 1, 2, 1, 1, 1, 2, 1, 2,
                                                0, 1, 2, 1, 1, 1, 2, 1, 2};

// The lookup the decoding is defined by: place of the field in the code list, place / 3.
constexpr YearField lookUp(std::string_view field) {
    std::size_t found = kYearCodeList.find(field);  // an empty field is found at 0
    std::size_t place = found == std::string_view::npos ? 0 : found + 1;
    int entry = static_cast<int>(place / 3);
    return YearField{entry <= 8 ? entry : entry - 9, kEntryRawState[entry]};
}

// Only "0", "C", "N", "n" and the blank occur in the code list; every other character behaves
// alike, so fields are decoded through six character classes. The tables are filled by the
// lookup itself, with "x" standing for any other character.
constexpr std::array<char, 6> kClassChar = {'0', 'C', 'N', 'n', ' ', 'x'};

constexpr std::array<unsigned char, 256> makeClassTable() {
    std::array<unsigned char, 256> t{};
    for (auto& c : t) c = 5;
    for (unsigned char k = 0; k < 5; ++k) t[static_cast<unsigned char>(kClassChar[k])] = k;
    return t;
}

constexpr std::array<YearField, 36> makePairTable() {
    std::array<YearField, 36> t{};
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b) {
            char field[2] = {kClassChar[a], kClassChar[b]};
            t[a * 6 + b] = lookUp(std::string_view(field, 2));
        }
    return t;
}

constexpr std::array<YearField, 6> makeSingleTable() {
    std::array<YearField, 6> t{};
    for (int a = 0; a < 6; ++a) {
        char field[1] = {kClassChar[a]};
        t[a] = lookUp(std::string_view(field, 1));
    }
    return t;
}

constexpr auto kClassOf = makeClassTable();
constexpr auto kPairTable = makePairTable();
constexpr auto kSingleTable = makeSingleTable();
constexpr YearField kEmptyField = lookUp("");

static_assert(lookUp("n").pairCode == 2 && lookUp("n").rawState == 2);
static_assert(lookUp(" 0").pairCode == 1 && lookUp("Nn").pairCode == 0);

// The leading-number rule skips blanks, tabs and line feeds; a carriage return ends a number.
bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberChar(char c) {
    return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

YearField decodeYearField(std::string_view field) {
    switch (field.size()) {
        case 0:
            return kEmptyField;
        case 1:
            return kSingleTable[kClassOf[static_cast<unsigned char>(field[0])]];
        default:
            return kPairTable[kClassOf[static_cast<unsigned char>(field[0])] * 6 +
                              kClassOf[static_cast<unsigned char>(field[1])]];
    }
}

int yearStride(std::string_view firstLine) {
    return firstLine.size() >= 3 && firstLine[2] == ' ' ? 3 : 2;
}

std::string_view yearFieldText(std::string_view record, int stride, long long year) {
    if (year < 1) return {};
    auto start = static_cast<unsigned long long>(stride) * static_cast<unsigned long long>(year - 1);
    if (start >= record.size()) return {};
    return record.substr(static_cast<std::size_t>(start), 2);
}

std::size_t weightColumn(std::string_view firstLine) {
    std::size_t dot = firstLine.find('.');
    if (dot == std::string_view::npos) return 0;
    std::size_t w0 = dot + 1;  // columns count from 1
    while (w0 > 0 && firstLine[w0 - 1] != ' ') --w0;
    while (w0 > 0 && firstLine[w0 - 1] == ' ') --w0;
    return w0;
}

double recordWeight(std::string_view record, std::size_t w0) {
    if (w0 >= record.size()) return 0.0;
    std::string_view text = record.substr(w0);
    // The leading-number rule without allocating: gather the characters a number can hold,
    // skipping blanks, tabs and line ends wherever they stand, then take the longest prefix
    // that forms a number, exactly as kv::leadingNumber does.
    char buf[128];
    std::size_t n = 0;
    for (char c : text) {
        if (isSkipped(c)) continue;
        if (!isNumberChar(c)) break;
        if (n == sizeof buf) return leadingNumber(text);  // an unusually long number
        buf[n++] = c;
    }
    std::size_t i = 0;
    if (i < n && (buf[i] == '+' || buf[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && isDigit(buf[i])) { ++i; ++digits; }
    if (i < n && buf[i] == '.') {
        ++i;
        while (i < n && isDigit(buf[i])) { ++i; ++digits; }
    }
    if (digits == 0) return 0.0;
    std::size_t end = i;
    if (i < n && (buf[i] == 'e' || buf[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (buf[j] == '+' || buf[j] == '-')) ++j;
        if (j < n && isDigit(buf[j])) {
            while (j < n && isDigit(buf[j])) ++j;
            end = j;
        }
    }
    const char* first = buf[0] == '+' ? buf + 1 : buf;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(first, buf + end, value);
    if (ec != std::errc{} || ptr != buf + end) {
        // Out of range (infinity or a value rounded towards zero): the rule's own reading.
        return leadingNumber(std::string_view(buf, end));
    }
    return value;
}

CaptureFilePreview previewCaptureLines(const std::vector<std::string>& firstLines) {
    CaptureFilePreview preview;
    preview.text.assign(kColumnRuler);
    preview.text += "\r\n";
    double firstBlank = 0;
    std::size_t count = std::min(firstLines.size(), kPreviewLineCount);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& line = firstLines[i];
        preview.text += line;
        preview.text += "\r\n";
        std::size_t blank = line.find(' ');
        if (firstBlank == 0 && blank != std::string::npos) firstBlank = static_cast<double>(blank + 1);
        if (line.find('.') != std::string::npos) preview.checkWeights = true;
    }
    preview.yearCount = (firstBlank - 1) / 2;
    preview.yearsText = formatInteger(static_cast<long long>(std::floor(preview.yearCount)));
    return preview;
}

Result<CaptureFilePreview> previewCaptureFile(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    Status read = forEachLineOfRegularFile(
        path,
        [&](std::string_view line) {
            lines.emplace_back(line);
            return lines.size() < kPreviewLineCount;
        },
        kMaxRecordBytes, kMaxCaptureFileBytes);
    if (!read) return read.error();
    return previewCaptureLines(lines);
}

}  // namespace kv
