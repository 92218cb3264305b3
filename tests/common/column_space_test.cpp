/*
 * Checks columnRank and sameColumnSpace on small matrices written out row by row. Each test walks
 * a table of named cases, building both operands with the matrix helper, and streams the case's
 * name into the failure so that the row at fault can be found. The first test fixes what counts as
 * a new direction; the second compares whole spaces, where neither the rank nor the number of
 * columns settles the answer alone.
 */
#include "common/column_space.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace kv {
namespace {

// The first row sets the number of columns, so the list needs at least one row. Keep the rows
// equally long: a longer one would index past the last column.
DenseMatrix matrix(std::initializer_list<std::initializer_list<double>> rows) {
    DenseMatrix m(rows.size(), rows.begin()->size());
    std::size_t r = 0;
    for (const auto& row : rows) {
        std::size_t c = 0;
        for (double v : row) m.at(r, c++) = v;
        ++r;
    }
    return m;
}

// The cases pull the tolerance both ways. Entries of 1e-12 must still give rank 2, so a coarse
// absolute cutoff would fail, while 0.30000000000000004 against 3 times 0.1 is only rounding and
// must leave rank 1.
TEST(ColumnSpace, RankCountsIndependentColumnsWhateverTheirScale) {
    struct Case {
        const char* what;
        DenseMatrix m;
        std::size_t rank;
    } cases[] = {
        {"identity", matrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), 3},
        {"a column the sum of two others", matrix({{1, 0, 1}, {0, 1, 1}, {1, 1, 2}, {2, 0, 2}}), 2},
        {"a column of zeros", matrix({{1, 0}, {1, 0}, {1, 0}}), 1},
        {"intercept and time dummies of three years", matrix({{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}), 3},
        {"intercept, trend and a dummy of every year", matrix({{1, 1, 1, 0, 0}, {1, 2, 0, 1, 0}, {1, 3, 0, 0, 1}}), 3},
        // A covariate in thousands beside a 0/1 column: scaling keeps the small column.
        {"columns of very different scale", matrix({{1, 1200}, {0, 3400}, {1, 5600}}), 2},
        {"tiny columns count", matrix({{1e-12, 0}, {0, 1e-12}}), 2},
        // Rounding in the last digits is no new direction.
        {"a column equal to another up to rounding", matrix({{0.1, 0.30000000000000004}, {0.2, 0.6}, {0.7, 2.1}}), 1},
        {"more columns than rows", matrix({{1, 2, 3}, {4, 5, 6}}), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(columnRank(c.m), c.rank) << c.what;
}

// Equal rank is not enough: (1,0,0) with (0,1,0) and (1,0,0) with (0,0,1) both have rank 2 but
// span different planes.
TEST(ColumnSpace, SameSpaceWhateverTheBasis) {
    // Three entries: one by its own parameter each, against other parametrisations.
    const DenseMatrix own = matrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    struct Case {
        const char* what;
        DenseMatrix a, b;
        bool same;
    } cases[] = {
        {"intercept and treatment dummies span what one parameter each spans", own,
         matrix({{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}), true},
        {"columns reordered and scaled", matrix({{1, 0, 2}, {1, 1, 0}, {1, 0, 1}}),
         matrix({{4, 0, -0.5}, {0, 3, -0.5}, {2, 0, -0.5}}), true},
        {"a linear trend is not a parameter per year", own, matrix({{1, 1}, {1, 2}, {1, 3}}), false},
        {"a trend against time dummies", matrix({{1, 1}, {1, 2}, {1, 3}}), matrix({{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}),
         false},
        {"two entries sharing a parameter against two apart", matrix({{1, 0}, {1, 0}, {0, 1}}),
         matrix({{1, 0}, {0, 1}, {0, 1}}), false},
        {"the same rank, another space", matrix({{1, 0}, {0, 1}, {0, 0}}), matrix({{1, 0}, {0, 0}, {0, 1}}), false},
        {"a column of zeros added changes nothing", matrix({{1, 0}, {1, 0}, {1, 0}}), matrix({{2}, {2}, {2}}), true},
        {"different numbers of rows", matrix({{1}, {1}}), matrix({{1}, {1}, {1}}), false},
    };
    // Both orders are needed. The trend's columns lie inside the space of one parameter per year
    // but not the reverse, so a check for containment in one direction would pass one of the two
    // calls.
    for (const Case& c : cases) {
        EXPECT_EQ(sameColumnSpace(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(sameColumnSpace(c.b, c.a), c.same) << c.what << " (the other way)";
    }
}

}  // namespace
}  // namespace kv
