#pragma once
// The space a matrix's columns span, for telling whether two designs express the same real
// parameters: the rank of a column set by Gaussian elimination with partial pivoting, each
// column first scaled to a largest magnitude of 1, so a column's scale or place changes nothing.
#include <cstddef>
#include <vector>

namespace kv {

// A dense matrix, row by row.
struct DenseMatrix {
    std::size_t rows = 0, cols = 0;
    std::vector<double> values;  // rows * cols, row-major

    DenseMatrix() = default;
    DenseMatrix(std::size_t r, std::size_t c) : rows(r), cols(c), values(r * c, 0.0) {}
    double& at(std::size_t r, std::size_t c) { return values[r * cols + c]; }
    double at(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
};

// A column whose part outside the span of the columns before it is at most this (after the
// column is scaled to a largest magnitude of 1) adds nothing to the rank. Designs are read from
// text with up to 17 digits, so rounding leaves parts near 1e-15; columns that differ by less
// than this express the same model for any use a fit makes of them.
inline constexpr double kColumnSpaceTolerance = 1e-9;

// The number of linearly independent columns.
std::size_t columnRank(DenseMatrix m);

// Whether the columns of `a` and `b` (the same number of rows) span the same space:
// rank [a b] = rank a = rank b. False when the row counts differ.
bool sameColumnSpace(const DenseMatrix& a, const DenseMatrix& b);

}  // namespace kv
