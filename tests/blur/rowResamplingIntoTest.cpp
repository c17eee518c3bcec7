// The out-of-place squeeze and stretch, run row by row or over chunks of rows as a render
// does, against the whole-plane in-place forms: the same floats, bit for bit, in both
// kernel families, and nothing written past the rows and columns asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "pipeline/kernelFamily.h"
#include "quobrel/avx2FmaSupport.h"
#include "resampling/rowResampling.h"
#include "resampling/rowResampling.h"

namespace quobrel {
namespace {

// Lies outside the [0, 1) range of the random sources and is exact in a float, so a plain == tells
// an untouched cell from a source value.
constexpr float guard = -7.0f;

// Pointers to one kernel family's instantiations, so each test body runs unchanged over the
// families. Strides are in bytes. The trailing ints are easy to swap unnoticed: stretch takes
// rows, width, origin, but stretchInto takes origin, begin, end, width.
struct Family {
    const char* name;
    void (*squeeze)(float*, int, int, int);
    void (*squeezeRow)(const SqueezeEntry&, float* const[], const float* const[], const float* const[],
                       const float* const[], int, int);
    void (*stretch)(float*, int, const StretchTable&, int, int, int);
    void (*stretchInto)(const float*, int, float*, int, const StretchTable&, int, int, int, int);
};

const Family families[] = {
    {"baseline", squeezeRows<BaselineFamily>, squeezeRowOfPlanes<BaselineFamily>, stretchRows<BaselineFamily>,
     stretchRowsInto<BaselineFamily>},
    {"AVX2+FMA", squeezeRows<Avx2FmaFamily>, squeezeRowOfPlanes<Avx2FmaFamily>, stretchRows<Avx2FmaFamily>,
     stretchRowsInto<Avx2FmaFamily>},
};

// Baseline is recognised by its function pointer and runs everywhere; another entry needs the
// processor check, since its instructions could fault without it. The tests pass over an unusable
// family silently.
bool runs(const Family& family) {
    return family.squeeze == squeezeRows<BaselineFamily> || avx2FmaUsable();
}

// For n >= 0: 1 and 7 give 8, 9 gives 16, 64 stays 64.
int roundUpTo8(int n) { return (n + 7) / 8 * 8; }

// Storage on 64-byte boundaries, as a render's planes are (the 8-lane squeeze into rows
// writes with streaming stores, which need 32).
template <class T>
struct Aligned64 {
    using value_type = T;
    // Must be spelled out, because the converting constructor below suppresses the implicit one.
    Aligned64() = default;
    template <class U>
    Aligned64(const Aligned64<U>&) {}
    // The alignment given here must be repeated in deallocate, as aligned new pairs only with
    // aligned delete.
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64})); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t{64}); }
    // The allocator holds no state, so storage from one instance may be freed by another.
    template <class U>
    bool operator==(const Aligned64<U>&) const {
        return true;
    }
};

// Rows of ceil(width / 8) x 8 floats (the slack 0, as in a render's planes) and 8 guard
// floats after them, so every row starts on a 32-byte boundary.
struct Plane {
    // Stride counts floats. With width 9 it is 24: columns 0 to 8 hold data, 9 to 15 slack, 16 to
    // 23 guards.
    int rows, width, stride;
    std::vector<float, Aligned64<float>> data;
    // Members initialise in declaration order, so stride must stay declared before data, whose
    // size uses it. Every float starts as guard, slack included.
    Plane(int rows, int width) : rows(rows), width(width), stride(roundUpTo8(width) + 8),
                                 data(static_cast<std::size_t>(rows) * stride, guard) {}
    float* row(int y) { return data.data() + static_cast<std::size_t>(y) * stride; }
    int strideBytes() const { return stride * static_cast<int>(sizeof(float)); }
};

Plane randomPlane(int rows, int width, std::uint32_t seed) {
    Plane plane(rows, width);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < roundUpTo8(width); ++x) {
            // The shift leaves 24 bits, which a float holds exactly, so scaling by 2^-24 gives at
            // most 1 - 2^-24 without rounding. The seed's unsigned overflow wraps by definition.
            seed = seed * 1664525u + 1013904223u;
            plane.row(y)[x] = x < width ? static_cast<float>(seed >> 8) * 0x1p-24f : 0.0f;
        }
    }
    return plane;
}

// Compares bits because == would accept 0.0 against -0.0 and reject identical NaNs.
bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Below one 8-lane vector (1, 7), one column into a second (9), and whole vectors with no slack
// (64).
const int widths[] = {1, 7, 9, 64};
// Single rows, chunks that leave a remainder (20 rows split as 7, 7, 6), and one chunk holding all
// 20.
const int chunkRows[] = {1, 7, 32};

TEST(RowResamplingInto, SqueezeRowByRowFromTheTableGivesTheInPlaceFloatsAndKeepsTheGuards) {
    for (const Family& family : families) {
        if (!runs(family)) continue;
        for (int rows : {1, 2, 3, 20, 209}) {
            SqueezeTable table;
            fillSqueezeTable(table, rows);
            for (int width : widths) {
                // Two planes at once, as a render passes its planes.
                const Plane sources[2] = {randomPlane(rows, width, static_cast<std::uint32_t>(rows * 31 + width)),
                                          randomPlane(rows, width, static_cast<std::uint32_t>(rows * 37 + width))};
                Plane inPlace[2] = {sources[0], sources[1]};
                for (Plane& plane : inPlace) family.squeeze(plane.data.data(), plane.strideBytes(), rows, width);
                Plane into[2] = {Plane(rows, width), Plane(rows, width)};
                // Entry e describes output row e and names the three source rows it blends.
                for (std::size_t e = 0; e < table.size(); ++e) {
                    const SqueezeEntry& entry = table[e];
                    float* out[2];
                    const float* p0[2];
                    const float* p1[2];
                    const float* p2[2];
                    for (int k = 0; k < 2; ++k) {
                        out[k] = into[k].row(static_cast<int>(e));
                        // Indexed by hand because row() is not const.
                        p0[k] = sources[k].data.data() + static_cast<std::size_t>(entry.p0) * sources[k].stride;
                        p1[k] = sources[k].data.data() + static_cast<std::size_t>(entry.p1) * sources[k].stride;
                        p2[k] = sources[k].data.data() + static_cast<std::size_t>(entry.p2) * sources[k].stride;
                    }
                    family.squeezeRow(entry, out, p0, p1, p2, 2, width);
                }
                // The in-place form clears the rows below the squeezed ones; the row form
                // leaves them to its caller.
                bool ok = true;
                for (int k = 0; k < 2; ++k) {
                    for (int y = 0; y < rows; ++y) {
                        // With 20 rows the squeeze yields 18, so rows 18 and 19 must still be
                        // guard in the row form and 0 in the in-place form.
                        const bool squeezed = y < static_cast<int>(table.size());
                        for (int x = 0; x < width; ++x) {
                            ok = ok && (squeezed ? same(into[k].row(y)[x], inPlace[k].row(y)[x])
                                                 : into[k].row(y)[x] == guard && inPlace[k].row(y)[x] == 0.0f);
                        }
                        // Starts after the slack, which whole-vector writes may touch: for width
                        // 9, columns 9 to 15 go unchecked.
                        for (int x = roundUpTo8(width); x < into[k].stride; ++x) ok = ok && into[k].row(y)[x] == guard;
                    }
                }
                EXPECT_TRUE(ok) << family.name << ", " << rows << " x " << width;
            }
        }
    }
}

TEST(RowResamplingInto, StretchOfAnyRowRangeGivesTheInPlaceFloatsAboveAndBelowTheOrigin) {
    StretchTable table;
    // The stretch asserts that the table has at least as many entries as the plane has rows; 300
    // covers the tallest case, 209.
    extendStretchTable(table, 300);
    struct Case {
        int rows, origin;
    };
    for (const Family& family : families) {
        if (!runs(family)) continue;
        // Origin 1 of 2 puts one row on each side. With origin 31, the 7-row chunk [28, 35)
        // straddles it: 28 to 30 stretch upwards, 31 to 34 downwards.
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
                        // Holds just this chunk, so its row 0 is destination row begin, while the
                        // source is passed whole from its top row.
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
