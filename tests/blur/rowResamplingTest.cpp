#include "resampling/rowResampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pipeline/kernelFamily.h"
#include "quobrel/blurAssert.h"

namespace quobrel {
namespace {

// A plane of `rows` rows with `stride` floats per row, rows given by a function.
struct Plane {
    int rows, width, strideFloats;
    std::vector<float> data;
    Plane(int rows, int width, int slack = 3) : rows(rows), width(width), strideFloats(width + slack),
                                                 data(static_cast<std::size_t>(rows) * (width + slack), -7.0f) {}
    float* row(int y) { return data.data() + static_cast<std::size_t>(y) * strideFloats; }
    float& at(int y, int x) { return row(y)[x]; }
    int strideBytes() const { return strideFloats * static_cast<int>(sizeof(float)); }
};

// The slack floats past `width` start at -7 and must stay so.
bool slackIntact(const Plane& plane) {
    for (int y = 0; y < plane.rows; ++y)
        for (int x = plane.width; x < plane.strideFloats; ++x)
            if (plane.data[static_cast<std::size_t>(y) * plane.strideFloats + x] != -7.0f) return false;
    return true;
}

// Row y holds 1 in column y and 0 elsewhere, so after the squeeze column p of output row
// e reads the weight that input row p has in output row e.
Plane unitRows(int rows) {
    Plane plane(rows, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < rows; ++x) plane.at(y, x) = x == y ? 1.0f : 0.0f;
    return plane;
}

int squeezedRowCount(int rows) {
    Plane plane(rows, 1);
    for (int y = 0; y < rows; ++y) plane.at(y, 0) = 1.0f;
    squeezeRows<BaselineFamily>(plane.data.data(), plane.strideBytes(), rows, 1);
    int count = 0;
    for (int y = 0; y < rows; ++y) {
        if (plane.at(y, 0) == 1.0f) {
            EXPECT_EQ(count, y) << "squeezed rows are contiguous from the top";
            ++count;
        } else {
            EXPECT_EQ(plane.at(y, 0), 0.0f) << rows << " rows, row " << y;
        }
    }
    return count;
}

TEST(SqueezeRows, TwentyRowsBecomeEighteenWithTheirWeights) {
    Plane plane = unitRows(20);
    squeezeRows<BaselineFamily>(plane.data.data(), plane.strideBytes(), 20, 20);
    auto weight = [&](int e, int p) { return plane.at(e, p) * 256.0f; };
    EXPECT_EQ(weight(0, 0), 222.0f);
    EXPECT_EQ(weight(0, 1), 34.0f);
    EXPECT_EQ(weight(6, 6), 16.0f);
    EXPECT_EQ(weight(6, 7), 222.0f);
    EXPECT_EQ(weight(6, 8), 18.0f);
    EXPECT_EQ(weight(17, 19), 256.0f);  // row 19 taken twice: 82/256 + 174/256
    for (int e = 0; e < 18; ++e) {
        float sum = 0;
        for (int p = 0; p < 20; ++p) {
            sum += plane.at(e, p);
            EXPECT_EQ(std::fmod(weight(e, p), 1.0f), 0.0f) << "weights are multiples of 1/256";
        }
        EXPECT_EQ(sum, 1.0f) << "output row " << e;
    }
    for (int e = 18; e < 20; ++e)
        for (int p = 0; p < 20; ++p) EXPECT_EQ(plane.at(e, p), 0.0f) << "cleared row " << e;
    EXPECT_TRUE(slackIntact(plane));
}

TEST(SqueezeRows, RowCounts) {
    EXPECT_EQ(squeezedRowCount(1), 1);
    EXPECT_EQ(squeezedRowCount(2), 2);
    EXPECT_EQ(squeezedRowCount(20), 18);
    EXPECT_EQ(squeezedRowCount(209), 182);
    EXPECT_EQ(squeezedRowCount(1080), 936);
    EXPECT_EQ(squeezedRowCount(2160), 1871);
}

TEST(SqueezeRows, EveryInputRowContributesKInTotal) {
    const int rows = 97;
    Plane plane = unitRows(rows);
    squeezeRows<BaselineFamily>(plane.data.data(), plane.strideBytes(), rows, rows);
    // Rows clamped at the bottom collect the shares of the missing rows below them.
    for (int p = 0; p < rows - 2; ++p) {
        double total = 0;
        for (int e = 0; e < rows; ++e) total += plane.at(e, p);
        EXPECT_NEAR(total, 0.8660254037844386, 3.0 / 256) << "input row " << p;
    }
}

TEST(StretchTable, FirstEntriesAndNeverShrinks) {
    StretchTable table;
    EXPECT_EQ(extendStretchTable(table, 10), 10u);
    const StretchEntry expected[] = {{1.154700538379252, 0},   {0.1547005383792517, 0}, {0.3094010767585034, 1},
                                     {0.4641016151377551, 2},  {0.6188021535170067, 3}, {0.7735026918962584, 4},
                                     {0.9282032302755101, 5},  {1.082903768654762, 6},  {0.08290376865476201, 6},
                                     {0.2376043070340137, 7}};
    for (int t = 0; t < 10; ++t) {
        EXPECT_NEAR(table[t].weight, expected[t].weight, 1e-15) << t;
        EXPECT_EQ(table[t].row, expected[t].row) << t;
    }
    EXPECT_EQ(extendStretchTable(table, 3), 10u);
    EXPECT_EQ(table.size(), 10u);
    EXPECT_EQ(extendStretchTable(table, 5000), 5000u);
    // Far down the table the rows still follow the 2/sqrt(3) height of a squeezed row.
    EXPECT_EQ(table[4999].row, static_cast<int>(4999 * 0.8660254037844386));
}

TEST(StretchRows, OriginZeroAndOriginAboveZero) {
    StretchTable table;
    extendStretchTable(table, 32);
    const int height = 20;
    Plane plane(height, 2);
    for (int y = 0; y < height; ++y) {
        plane.at(y, 0) = static_cast<float>(y * y + 1);
        plane.at(y, 1) = static_cast<float>(-3 * y);
    }
    const Plane original = plane;
    auto value = [&](int y, int x) { return const_cast<Plane&>(original).at(y, x); };

    Plane zero = plane;
    stretchRows<BaselineFamily>(zero.data.data(), zero.strideBytes(), table, height, 2, 0);
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(zero.at(0, x), value(0, x));
        EXPECT_NEAR(zero.at(1, x), 0.1547005383792517 * value(0, x) + 0.8452994616207483 * value(1, x), 1e-4);
        EXPECT_EQ(zero.at(7, x), value(6, x));
    }

    const int o = 5;
    Plane above = plane;
    stretchRows<BaselineFamily>(above.data.data(), above.strideBytes(), table, height, 2, o);
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(above.at(o - 1, x), value(o - 1, x));
        EXPECT_NEAR(above.at(o - 2, x), 0.1547005383792517 * value(o - 1, x) + 0.8452994616207483 * value(o - 2, x), 1e-4);
        // Below the origin the stretch is the one of origin 0, moved down by o rows.
        EXPECT_EQ(above.at(o, x), value(o, x));
        EXPECT_NEAR(above.at(o + 1, x), 0.1547005383792517 * value(o, x) + 0.8452994616207483 * value(o + 1, x), 1e-4);
        EXPECT_EQ(above.at(o + 7, x), value(o + 6, x));
    }
    EXPECT_TRUE(slackIntact(above));
    EXPECT_TRUE(slackIntact(zero));
}

TEST(StretchRows, SqueezeThenStretchNearlyRestoresARamp) {
    const int rows = 40;
    Plane plane(rows, 1);
    for (int y = 0; y < rows; ++y) plane.at(y, 0) = static_cast<float>(y);
    squeezeRows<BaselineFamily>(plane.data.data(), plane.strideBytes(), rows, 1);
    StretchTable table;
    extendStretchTable(table, rows);
    stretchRows<BaselineFamily>(plane.data.data(), plane.strideBytes(), table, rows, 1, 0);
    const double expected[] = {0.133, 1.094, 2.052, 3.009};
    for (int y = 0; y < 4; ++y) EXPECT_NEAR(plane.at(y, 0), expected[y], 1e-3) << y;
}

// Rows outside stretchSourceRows hold not-a-number: the stretch must not read them, and
// the range must cover every row it does read (a smaller one would leave a NaN). Whole
// stretches and windows of destination rows, as phase 3 takes the output's rows only.
TEST(StretchRows, ReadsOnlyItsSourceRows) {
    StretchTable table;
    extendStretchTable(table, 400);
    struct Case {
        int height, origin, begin, end;  // source rows; destination rows [begin, end)
    };
    const Case cases[] = {{1, 0, 0, 1},      {2, 0, 0, 2},      {20, 0, 0, 20},     {20, 5, 0, 20},
                          {331, 0, 0, 331},  {331, 57, 0, 331}, {40, 39, 0, 40},    {331, 0, 66, 265},
                          {331, 57, 80, 300}, {331, 57, 3, 40}, {331, 0, 100, 101}};
    for (const Case c : cases) {
        const RowRange range = stretchSourceRows(table, c.origin, c.begin, c.end);
        EXPECT_GE(range.begin, 0);
        EXPECT_LE(range.end, c.height);
        auto stretchFrom = [&](const RowRange& held) {
            Plane source(c.height, 1);
            for (int y = 0; y < c.height; ++y)
                source.at(y, 0) = y >= held.begin && y < held.end ? 1.0f + static_cast<float>(y) : std::nanf("");
            Plane out(c.end - c.begin, 1);
            stretchRowsInto<BaselineFamily>(source.data.data(), source.strideBytes(), out.data.data(), out.strideBytes(),
                                            table, c.origin, c.begin, c.end, 1);
            bool anyNan = false;
            for (int y = 0; y < out.rows; ++y) anyNan = anyNan || std::isnan(out.at(y, 0));
            return anyNan;
        };
        EXPECT_FALSE(stretchFrom(range)) << c.height << " " << c.origin << " [" << c.begin << ", " << c.end << ")";
        // Both end rows are read: one row narrower on either side leaves a not-a-number.
        for (const RowRange narrower : {RowRange{range.begin + 1, range.end}, RowRange{range.begin, range.end - 1}}) {
            EXPECT_TRUE(stretchFrom(narrower)) << c.height << " rows, origin " << c.origin << " [" << c.begin
                                                     << ", " << c.end << ")";
        }
    }
}

// Memory is planned before the tables grow: the rows a stretch reads, told without its
// table, are the table's, for every window of destination rows around every origin up to
// 40 rows and for windows far from the origin (a 4K plane's at radius 10000).
TEST(StretchRows, SourceRowsWithoutTheTableAreTheTables) {
    StretchTable table;
    extendStretchTable(table, 50000);
    for (int origin = 0; origin <= 40; ++origin) {
        for (int begin = 0; begin <= 40; ++begin) {
            for (int end = begin; end <= 41; ++end) {
                const RowRange walked = stretchSourceRowsWithoutTable(origin, begin, end);
                const RowRange tabled = stretchSourceRows(table, origin, begin, end);
                ASSERT_EQ(walked.begin, tabled.begin) << origin << " [" << begin << ", " << end << ")";
                ASSERT_EQ(walked.end, tabled.end) << origin << " [" << begin << ", " << end << ")";
            }
        }
    }
    struct Case {
        int origin, begin, end;
    };
    for (const Case c : {Case{11548, 11550, 13710}, Case{0, 11550, 13710}, Case{23100, 0, 46000}, Case{0, 0, 49999},
                         Case{49999, 0, 49999}, Case{2313, 2313, 4473}}) {
        const RowRange walked = stretchSourceRowsWithoutTable(c.origin, c.begin, c.end);
        const RowRange tabled = stretchSourceRows(table, c.origin, c.begin, c.end);
        EXPECT_EQ(walked.begin, tabled.begin) << c.origin << " [" << c.begin << ", " << c.end << ")";
        EXPECT_EQ(walked.end, tabled.end) << c.origin << " [" << c.begin << ", " << c.end << ")";
    }
}

TEST(StretchRows, AssertsThatTheTableIsLongEnough) {
    StretchTable table;
    extendStretchTable(table, 4);
    Plane plane(5, 1);
    try {
        stretchRows<BaselineFamily>(plane.data.data(), plane.strideBytes(), table, 5, 1, 0);
        FAIL() << "no assertion";
    } catch (const AssertionFailure& failure) {
        EXPECT_STREQ(failure.what(), "v.size() >= height");
    }
}

}  // namespace
}  // namespace quobrel
