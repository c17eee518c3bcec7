/*
 * Stretches rows in place around an origin and reports which rows that reads. Both walk the same
 * table, one entry per distance from the origin, so it must first be grown by extendStretchTable.
 */
#include <algorithm>
#include <cstring>

#include "blurAssert.h"
#include "exactFma.h"
#include "rowResampling.h"
#include "stretchSchedule.h"

namespace quobrel {

namespace {
constexpr double stretchFactor = 1.1547005383792517;  // 2/sqrt(3): squeezed row height in destination rows
}

std::size_t extendStretchTable(StretchTable& table, std::size_t size) {
    if (table.size() >= size) return table.size();
    table.reserve(size);
    if (table.empty()) table.push_back({stretchFactor, 0});
    // Each entry follows from the one before alone, so growing the table in several steps gives
    // the same values as growing it at once.
    while (table.size() < size) {
        const StretchEntry previous = table.back();
        // Weights run 1.1547, 0.1547, 0.3094 for rows 0, 0, 1: the first is a whole-row copy, the
        // others blend with the following row.
        if (previous.weight > 1.0) {
            table.push_back({previous.weight - 1.0, previous.row});
        } else {
            table.push_back({(previous.weight + stretchFactor) - 1.0, previous.row + 1});
        }
    }
    return table.size();
}

void stretchRows(float* data, int strideBytes, const StretchTable& v, int height, int width, int origin) {
    QUOBREL_ASSERT_TEXT(height <= 0 || v.size() >= static_cast<std::size_t>(height), "v.size() >= height");
    auto row = [&](int y) { return reinterpret_cast<float*>(reinterpret_cast<char*>(data) + static_cast<std::ptrdiff_t>(y) * strideBytes); };
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    runStretchSchedule(
        v, height, origin, [&](int to, int nearRow) { std::memmove(row(to), row(nearRow), rowBytes); },
        [&](int to, int nearRow, int farRow, float x, float rest) {
            float* out = row(to);
            const float* a = row(nearRow);
            const float* b = row(farRow);
            // The far row can be the destination row itself, as for the second row from the
            // origin, so each element must be read before it is written.
            for (int c = 0; c < width; ++c) out[c] = exactFma(x, a[c], rest * b[c]);
        });
}

RowRange stretchSourceRows(const StretchTable& v, int height, int origin) {
    QUOBREL_ASSERT_TEXT(height <= 0 || v.size() >= static_cast<std::size_t>(height), "v.size() >= height");
    // The rows stretchRows reads, entry by entry: `near`, and `far` where it blends.
    RowRange range{origin, origin};
    // Above the origin the far row is nearRow - 1, so this loop can only lower `begin`; the loop
    // below it can only raise `end`. With origin 10 and height 20, entry 9 has row 7 and a weight
    // below 1, giving begin 1 and end 19.
    for (int t = 0; t < origin; ++t) {
        const int nearRow = origin - 1 - v[t].row;
        range.begin = std::min(range.begin, v[t].weight >= 1.0 ? nearRow : nearRow - 1);
    }
    for (int t = 0; t < height - origin; ++t) {
        const int nearRow = origin + v[t].row;
        range.end = std::max(range.end, (v[t].weight >= 1.0 ? nearRow : nearRow + 1) + 1);
    }
    return range;
}

}  // namespace quobrel
