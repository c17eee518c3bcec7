/*
 * Enlarges squeezed rows back to full height, outwards from an origin row. A table grown by
 * extendStretchTable says, for each distance from the origin, which squeezed row is current and
 * how much of it is left; stretchSourceOf turns that into a copy or a blend of two rows. The table
 * must be long enough before either stretch runs, in place or into another buffer.
 */
#include <algorithm>
#include <cstring>

#include "quobrel/blurAssert.h"
#include "resampling/rowResampling.h"
#include "resampling/stretchSchedule.h"
#include "support/exactFma.h"
#include "support/rowAddressing.h"

namespace quobrel {

namespace {
constexpr double stretchFactor = 1.1547005383792517;  // 2/sqrt(3): squeezed row height in destination rows
}

std::size_t extendStretchTable(StretchTable& table, std::size_t size) {
    if (table.size() >= size) return table.size();
    table.reserve(size);
    if (table.empty()) table.push_back({stretchFactor, 0});
    while (table.size() < size) {
        const StretchEntry previous = table.back();
        // A weight above 1 fills a whole destination row and leaves the rest for the next one:
        // 1.1547 of row 0 becomes 0.1547 of row 0. At exactly 1 nothing is left, so the other
        // branch moves on to the next row.
        if (previous.weight > 1.0) {
            table.push_back({previous.weight - 1.0, previous.row});
        } else {
            // With 0.1547 of row 0 left, the destination row takes 0.8453 from row 1, which leaves
            // 1.1547 - 0.8453 = 0.3094 of row 1.
            table.push_back({(previous.weight + stretchFactor) - 1.0, previous.row + 1});
        }
    }
    return table.size();
}

namespace {

// A blended destination row: x x near + rest x far, with the fused multiply-add of the
// 8-lane family.
void blendRow(float* out, const float* a, const float* b, float x, float rest, int width) {
    // In place, `out` can be the same row as `b`; each element is read before it is overwritten.
    for (int c = 0; c < width; ++c) out[c] = exactFma(x, a[c], rest * b[c]);
}

}  // namespace

StretchSource stretchSourceOf(const StretchTable& v, int origin, int to) {
    // Above the origin the rows grow upwards, mirrored: entry t is row origin - 1 - t.
    const bool above = to < origin;
    const StretchEntry& entry = above ? v[origin - 1 - to] : v[to - origin];
    StretchSource s;
    s.copy = entry.weight >= 1.0;
    s.nearRow = above ? origin - 1 - entry.row : origin + entry.row;
    s.farRow = above ? s.nearRow - 1 : s.nearRow + 1;
    s.x = static_cast<float>(entry.weight);
    // Meaningful for blends only: a copy with weight 1.1547 gives a negative rest.
    s.rest = static_cast<float>(1.0 - entry.weight);
    return s;
}

void stretchRows(float* data, int strideBytes, const StretchTable& v, int height, int width, int origin) {
    // `height` entries are enough while the origin lies within 0 ... height, as neither side of it
    // is then longer than that.
    QUOBREL_ASSERT_TEXT(height <= 0 || v.size() >= static_cast<std::size_t>(height), "v.size() >= height");
    auto row = [&](int y) { return imaging::rowAt(data, strideBytes, y); };
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    runStretchSchedule(
        v, height, origin, [&](int to, int nearRow) { std::memmove(row(to), row(nearRow), rowBytes); },
        [&](int to, int nearRow, int farRow, float x, float rest) {
            blendRow(row(to), row(nearRow), row(farRow), x, rest, width);
        });
}

bool stretchTableCovers(const StretchTable& v, int origin, int begin, int end) {
    // The longer side decides: origin 10 with rows 4 to 30 needs max(20, 6) = 20 entries. For a
    // range that is not empty the maximum is positive, so the cast cannot wrap.
    return end <= begin || v.size() >= static_cast<std::size_t>(std::max(end - origin, origin - begin));
}

void stretchRowsInto(const float* source, int sourceStrideBytes, float* destination, int destinationStrideBytes,
                     const StretchTable& v, int origin, int begin, int end, int width) {
    QUOBREL_ASSERT_TEXT(stretchTableCovers(v, origin, begin, end), "v.size() >= height");
    auto in = [&](int y) { return imaging::rowAt(source, sourceStrideBytes, y); };
    auto out = [&](int i) { return imaging::rowAt(destination, destinationStrideBytes, i); };
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    // Rows are written in ascending order and copied with memcpy, so the destination must not
    // overlap the source. Destination row `begin` lands in row 0 of `destination`.
    runStretchRows(
        v, origin, begin, end, [&](int i, int nearRow) { std::memcpy(out(i), in(nearRow), rowBytes); },
        [&](int i, int nearRow, int farRow, float x, float rest) {
            blendRow(out(i), in(nearRow), in(farRow), x, rest, width);
        });
}

RowRange stretchSourceRows(const StretchTable& v, int height, int origin) {
    QUOBREL_ASSERT_TEXT(height <= 0 || v.size() >= static_cast<std::size_t>(height), "v.size() >= height");
    // The rows stretchRows reads: `near`, and `far` where it blends.
    RowRange range{origin, origin};
    for (int to = 0; to < height; ++to) {
        const StretchSource s = stretchSourceOf(v, origin, to);
        const int first = s.copy ? s.nearRow : std::min(s.nearRow, s.farRow);
        const int last = s.copy ? s.nearRow : std::max(s.nearRow, s.farRow);
        range.begin = std::min(range.begin, first);
        range.end = std::max(range.end, last + 1);
    }
    return range;
}

}  // namespace quobrel
