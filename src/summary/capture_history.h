#pragma once
// The capture-history data file: one record per line, two occasion letters per year
// ("0" not seen, "C" seen with a calf, "N" seen without one), optionally followed by a weight.
// This file holds the rules that read a record's fields and the preview the open command shows.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kv {

// The code list the year fields are looked up in: 18 entries of two characters separated by
// single blanks, entry e starting at character 3e + 1. Entries 9 to 17 repeat 0 to 8 with "n".
inline constexpr std::string_view kYearCodeList =
    "00 0C 0N C0 CC CN N0 NC NN 00 0C 0n C0 CC Cn n0 nC nn";

// Observed state of a year of a record. Raw decoding gives NotSeen, Breeder or
// KnownNonBreeder (2, "seen, never with a calf"); the summarization then splits state 2 into
// KnownNonBreeder and NoCalfSeen.
// Used as plain numbers (table indices): ObservedState::Breeder is 1.
struct ObservedState {
    enum : int { NotSeen = 0, Breeder = 1, KnownNonBreeder = 2, NoCalfSeen = 3 };
};

// Pair codes: 0..8 for the fields 00 0C 0N C0 CC CN N0 NC NN.
inline constexpr int kPairCodeCount = 9;
inline constexpr const char* kPairCodeNames[kPairCodeCount] = {"00", "0C", "0N", "C0", "CC",
                                                               "CN", "N0", "NC", "NN"};

// The decoded year field.
struct YearField {
    int pairCode = 0;  // 0..8
    int rawState = 0;  // 0 not seen, 1 seen with a calf, 2 seen never with a calf
};

// Decodes a field of 0, 1 or 2 characters the way the code list lookup does: the first place
// where the field occurs in kYearCodeList (an empty field counts as place 1, an absent one as
// place 0) gives the entry place / 3, whose pair code and raw state are taken. So "Nn" reads as
// not seen, "C" alone as 0C, " N" as N0. Works by table lookup, no search at run time.
YearField decodeYearField(std::string_view field);

// The year stride of a file, fixed by its first line: 3 when its third character is a blank,
// else 2 (also when the line is shorter than three characters).
int yearStride(std::string_view firstLine);

// The field of year y (from 1) of a record: the two characters at columns s(y-1)+1 and
// s(y-1)+2, fewer where the line ends earlier.
std::string_view yearFieldText(std::string_view record, int stride, long long year);

// The weight column w0 found from the first line: the column of the first ".", moved left over
// the number it belongs to and then over the blanks before it. 0 when the line has no "." or
// nothing but blanks stands before the number: then no weights are read.
std::size_t weightColumn(std::string_view firstLine);

// The weight of a record: the number (leading-number rule) that the text from column w0 + 1 to
// the end of the line starts with; 0 for a line shorter than that. Callers use 1 instead when
// the weights option is off or w0 is 0.
double recordWeight(std::string_view record, std::size_t w0);

// The longest record line read, in bytes. A record holds two letters (and a blank) per year,
// at most 1000 years, and a weight; a longer line is not a capture history and would otherwise
// be held whole in memory.
inline constexpr std::size_t kMaxRecordBytes = 1 << 20;

// The column ruler shown above the preview: six groups of "123456789 " (60 characters).
inline constexpr std::string_view kColumnRuler =
    "123456789 123456789 123456789 123456789 123456789 123456789 ";

// Lines the open command shows below the ruler.
inline constexpr std::size_t kPreviewLineCount = 19;

// What the open command shows for a capture-history file.
struct CaptureFilePreview {
    std::string text;         // ruler + CR LF, then each previewed line + CR LF
    double yearCount = 0;     // (column of the first blank - 1) / 2, unrounded; -0.5 without blank
    std::string yearsText;    // the whole part (floor) of yearCount in decimal: "4", "1", "-1"
    bool checkWeights = false;  // some previewed line holds a "."; the command only ever ticks
};

// The preview for a file whose first lines are given; only the first kPreviewLineCount count.
CaptureFilePreview previewCaptureLines(const std::vector<std::string>& firstLines);

// Reads at most the first kPreviewLineCount lines of the file and previews them.
// An error names the file when it cannot be read or a line is longer than kMaxRecordBytes.
Result<CaptureFilePreview> previewCaptureFile(const std::filesystem::path& path);

}  // namespace kv
