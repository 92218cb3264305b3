#pragma once
// Numbers as the results' tables, files and messages show them: "." as the decimal point
// whatever the locale, and a value too large for its form written in the shortest form instead.
#include <string>

namespace kv {

// The shortest "." text that reads back as the same double ("0.1", "1e-07", "104.25531914893617").
std::string formatShortest(double value);
// Three significant digits, for messages ("0.00123", "0.95").
std::string formatShort(double value);
// A value with a fixed number of decimals, for aligned text tables.
std::string formatFixed(double value, int decimals);

}  // namespace kv
