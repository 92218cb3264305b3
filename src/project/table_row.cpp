#include "project/table_row.h"

#include <cmath>

#include "common/numbers.h"

namespace kv {

long long modelNumberOfCell(std::string_view cell) {
    // The leading-number rule, as the numeric sorts read a cell; "x" reads 0.
    double v = leadingNumber(cell);
    v = std::isnan(v) ? 0.0 : std::round(v);
    // Keep the value in range: a cell such as "1e300" must not overflow the conversion.
    constexpr double limit = 1e15;
    if (v > limit) v = limit;
    if (v < -limit) v = -limit;
    return static_cast<long long>(v);
}

std::string modelInputFileName(long long n) { return "modelinp." + formatModelNumber(n); }
std::string modelListingFileName(long long n) { return "modelout." + formatModelNumber(n); }

}  // namespace kv
