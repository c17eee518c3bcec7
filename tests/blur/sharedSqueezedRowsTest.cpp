// The regular hexagon's squeezed rows of a Repeat frame stored once where alike
// (pipeline/sharedSqueezedRows.h): rows that share a stored row are made of the same
// layer rows with the same weights, so they hold the same floats, and the frame's rows
// come down to a few hundred.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pipeline/sharedSqueezedRows.h"
#include "resampling/resamplingTables.h"

namespace quobrel {
namespace {

TEST(SharedSqueezedRows, RowsThatShareAStoredRowAreTheSameBlend) {
    struct Case {
        int layerRows, borderRows;
    };
    // A layer of one row (every squeezed row an edge row's), small and tall ones, frames of
    // radius 1 to 10000 (ceil((R + 2) / K) rows).
    for (const Case c : {Case{1, 11550}, Case{2, 4}, Case{16, 11550}, Case{61, 49}, Case{2160, 2312}, Case{7, 3}}) {
        const int paddedRows = c.layerRows + 2 * c.borderRows;
        SqueezeTable table;
        fillSqueezeTable(table, paddedRows);
        const auto layerRowOf = [&](int p) { return std::clamp(p - c.borderRows, 0, c.layerRows - 1); };
        std::vector<int> firstOf;  // the first squeezed row of each stored row
        int next = 0;
        const int stored = shareSqueezedRows(paddedRows, c.layerRows, c.borderRows, [&](int e, int row) {
            ASSERT_LT(e, static_cast<int>(table.size()));
            if (row == next) {  // numbered in the order they first occur
                firstOf.push_back(e);
                ++next;
                return;
            }
            ASSERT_LT(row, next) << "row " << e;
            const SqueezeEntry& a = table[firstOf[row]];
            const SqueezeEntry& b = table[e];
            EXPECT_EQ(layerRowOf(a.p0), layerRowOf(b.p0)) << "row " << e;
            EXPECT_EQ(layerRowOf(a.p1), layerRowOf(b.p1)) << "row " << e;
            EXPECT_EQ(layerRowOf(a.p2), layerRowOf(b.p2)) << "row " << e;
            EXPECT_EQ(a.w, b.w) << "row " << e;
            EXPECT_EQ(a.m, b.m) << "row " << e;
            EXPECT_EQ(a.l, b.l) << "row " << e;
        });
        EXPECT_EQ(stored, next);
        // The layer's own squeezed rows, and a few hundred for the frame.
        EXPECT_LE(stored, c.layerRows + 2 * sharedSqueezeWeightsMax) << c.layerRows << " rows, border " << c.borderRows;
        EXPECT_LE(stored, static_cast<int>(table.size()));
    }
}

}  // namespace
}  // namespace quobrel
