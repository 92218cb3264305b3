#include "common/column_space.h"

#include <algorithm>
#include <cmath>

namespace kv {

std::size_t columnRank(DenseMatrix m) {
    // Scale each column to a largest magnitude of 1; a column of zeros adds nothing.
    std::vector<bool> zero(m.cols, true);
    for (std::size_t c = 0; c < m.cols; ++c) {
        double largest = 0;
        for (std::size_t r = 0; r < m.rows; ++r) largest = std::max(largest, std::fabs(m.at(r, c)));
        if (!(largest > 0) || !std::isfinite(largest)) continue;
        zero[c] = false;
        for (std::size_t r = 0; r < m.rows; ++r) m.at(r, c) /= largest;
    }
    // Column by column: the largest remaining entry among the rows not yet pivots is the pivot;
    // the column is independent of those before it when that entry is above the tolerance.
    std::vector<bool> pivotRow(m.rows, false);
    std::size_t rank = 0;
    for (std::size_t c = 0; c < m.cols && rank < m.rows; ++c) {
        if (zero[c]) continue;
        std::size_t pivot = m.rows;
        double best = kColumnSpaceTolerance;
        for (std::size_t r = 0; r < m.rows; ++r) {
            if (pivotRow[r]) continue;
            const double v = std::fabs(m.at(r, c));
            if (v > best) {
                best = v;
                pivot = r;
            }
        }
        if (pivot == m.rows) continue;
        pivotRow[pivot] = true;
        ++rank;
        const double p = m.at(pivot, c);
        // Designs are sparse: only the rows with an entry in this column change.
        for (std::size_t r = 0; r < m.rows; ++r) {
            if (pivotRow[r]) continue;
            const double v = m.at(r, c);
            if (v == 0) continue;
            const double f = v / p;
            m.at(r, c) = 0;
            for (std::size_t j = c + 1; j < m.cols; ++j) m.at(r, j) -= f * m.at(pivot, j);
        }
    }
    return rank;
}

bool sameColumnSpace(const DenseMatrix& a, const DenseMatrix& b) {
    if (a.rows != b.rows) return false;
    const std::size_t rankA = columnRank(a);
    if (rankA != columnRank(b)) return false;
    DenseMatrix both(a.rows, a.cols + b.cols);
    for (std::size_t r = 0; r < a.rows; ++r) {
        std::copy_n(a.values.begin() + static_cast<std::ptrdiff_t>(r * a.cols), a.cols,
                    both.values.begin() + static_cast<std::ptrdiff_t>(r * both.cols));
        std::copy_n(b.values.begin() + static_cast<std::ptrdiff_t>(r * b.cols), b.cols,
                    both.values.begin() + static_cast<std::ptrdiff_t>(r * both.cols + a.cols));
    }
    return columnRank(std::move(both)) == rankA;
}

}  // namespace kv
