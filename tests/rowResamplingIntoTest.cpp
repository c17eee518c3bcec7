// The out-of-place squeeze and stretch, run over a plane in chunks of rows as the render
// shares them out, against the whole-plane in-place forms: the same floats, bit for bit,
// in both kernel families, and nothing written past the rows and columns asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "rowResampling.h"
#include "rowResamplingAvx2.h"

namespace quobrel {
namespace {

// The sources hold only values from 0 up to but not including 1, so a source float copied over a
// guard shows at once. A new Plane is filled with it throughout, so an output float that was never
// written shows too.
constexpr float guard = -7.0f;

// The same four operations from one kernel family, so that both tests can run over either. The
// strides are passed in bytes, not in floats.
struct Family {
    const char* name;
    void (*squeeze)(float*, int, int, int);
    // The last three ints are the first row, the row after the last, and the width.
    void (*squeezeInto)(const float*, int, float*, int, const SqueezeTable&, int, int, int);
    void (*stretch)(float*, int, const StretchTable&, int, int, int);
    // The last four ints are the origin, the first row, the row after the last, and the width.
    void (*stretchInto)(const float*, int, float*, int, const StretchTable&, int, int, int, int);
};

const Family families[] = {
    {"baseline", squeezeRows, squeezeRowsInto, stretchRows, stretchRowsInto},
    {"AVX2+FMA", squeezeRowsAvx2, squeezeRowsIntoAvx2, stretchRowsAvx2, stretchRowsIntoAvx2},
};

// The baseline is recognised by its function pointer and runs everywhere. The other family needs
// both CPU features, as its code would otherwise stop on an illegal instruction; on such a machine
// the tests skip it and still pass.
bool runs(const Family& family) {
    return family.squeeze == squeezeRows || (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
}

// For n of 0 or more: 1 gives 8, 9 gives 16, and 64 stays 64.
int roundUpTo8(int n) { return (n + 7) / 8 * 8; }

// Rows of ceil(width / 8) x 8 floats (the slack 0, as in a render's planes) and 8 guard
// floats after them.
struct Plane {
    int rows, width, stride;
    std::vector<float> data;
    // `data` is sized from the member `stride`, so `stride` must stay declared before it. A width
    // of 9 gives 16 + 8 = 24 floats a row, or 96 bytes.
    Plane(int rows, int width) : rows(rows), width(width), stride(roundUpTo8(width) + 8),
                                 data(static_cast<std::size_t>(rows) * stride, guard) {}
    float* row(int y) { return data.data() + static_cast<std::size_t>(y) * stride; }
    int strideBytes() const { return stride * static_cast<int>(sizeof(float)); }
};

// The same seed gives the same plane. The loop stops at the rounded width, so the 8 guard floats
// of each row keep the value the constructor gave them.
Plane randomPlane(int rows, int width, std::uint32_t seed) {
    Plane plane(rows, width);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < roundUpTo8(width); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly, and the factor brings them
            // into the range from 0 to just below 1.
            plane.row(y)[x] = x < width ? static_cast<float>(seed >> 8) * 0x1p-24f : 0.0f;
        }
    }
    return plane;
}

// Compares bits because == would call 0 and -0 equal, and a NaN different from itself.
bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Around the group of 8: less than one group, one column past a group, and whole groups only.
const int widths[] = {1, 7, 9, 64};
// Where the chunk is larger than the plane, std::min cuts it to a single call over all rows.
const int chunkRows[] = {1, 7, 32};

// Each call gets the start of the whole output plane and absolute row numbers, so the chunks
// together fill one plane. With 20 rows in chunks of 7 the calls cover rows 0 to 6, 7 to 13 and 14
// to 19.
TEST(RowResamplingInto, SqueezeInChunksGivesTheInPlaceFloatsAndKeepsTheGuards) {
    for (const Family& family : families) {
        if (!runs(family)) continue;
        for (int rows : {1, 2, 3, 20, 209}) {
            SqueezeTable table;
            // This table is made for one row count, so it is filled again for each.
            fillSqueezeTable(table, rows);
            for (int width : widths) {
                const Plane source = randomPlane(rows, width, static_cast<std::uint32_t>(rows * 31 + width));
                // The in-place form overwrites its input, while the chunked calls below still need
                // the source as it was.
                Plane inPlace = source;
                family.squeeze(inPlace.data.data(), inPlace.strideBytes(), rows, width);
                for (int chunk : chunkRows) {
                    Plane into(rows, width);
                    for (int e = 0; e < rows; e += chunk) {
                        family.squeezeInto(source.data.data(), source.strideBytes(), into.data.data(),
                                           into.strideBytes(), table, e, std::min(e + chunk, rows), width);
                    }
                    bool ok = true;
                    for (int y = 0; y < rows; ++y) {
                        for (int x = 0; x < width; ++x) ok = ok && same(into.row(y)[x], inPlace.row(y)[x]);
                        // The columns between the width and the next multiple of 8 are left
                        // unchecked, as the kernels may write there. At width 9 that is columns 9
                        // to 15, and 16 to 23 must still be guards.
                        for (int x = roundUpTo8(width); x < into.stride; ++x) ok = ok && into.row(y)[x] == guard;
                    }
                    EXPECT_TRUE(ok) << family.name << ", " << rows << " x " << width << ", chunks of " << chunk;
                }
            }
        }
    }
}

TEST(RowResamplingInto, StretchOfAnyRowRangeGivesTheInPlaceFloatsAboveAndBelowTheOrigin) {
    StretchTable table;
    // One table serves every case here, the largest having 209 rows.
    extendStretchTable(table, 300);
    struct Case {
        int rows, origin;
    };
    for (const Family& family : families) {
        if (!runs(family)) continue;
        // With 20 rows, origin 7 and chunks of 7, the first chunk ends right at the origin and the
        // others start at or below it. With origin 31, the chunk of 32 rows has the origin as its
        // last row.
        for (const Case c : {Case{1, 0}, Case{2, 1}, Case{20, 0}, Case{20, 7}, Case{209, 0}, Case{209, 31}}) {
            for (int width : widths) {
                const Plane source =
                    randomPlane(c.rows, width, static_cast<std::uint32_t>(c.rows * 17 + c.origin + width));
                Plane inPlace = source;
                family.stretch(inPlace.data.data(), inPlace.strideBytes(), table, c.rows, width, c.origin);
                for (int chunk : chunkRows) {
                    bool ok = true;
                    for (int begin = 0; begin < c.rows; begin += chunk) {
                        const int end = std::min(begin + chunk, c.rows);
                        // A new plane for each chunk, holding just its rows: the output pointer
                        // stands for row `begin`, unlike in the squeeze, where it stands for row
                        // 0. Nothing left by an earlier chunk can pass for a result.
                        Plane into(end - begin, width);
                        family.stretchInto(source.data.data(), source.strideBytes(), into.data.data(),
                                           into.strideBytes(), table, c.origin, begin, end, width);
                        for (int y = begin; y < end; ++y) {
                            const float* row = into.row(y - begin);
                            for (int x = 0; x < width; ++x) ok = ok && same(row[x], inPlace.row(y)[x]);
                            for (int x = roundUpTo8(width); x < into.stride; ++x) ok = ok && row[x] == guard;
                        }
                    }
                    EXPECT_TRUE(ok) << family.name << ", " << c.rows << " x " << width << ", origin " << c.origin
                                    << ", chunks of " << chunk;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quobrel
