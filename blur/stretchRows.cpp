#include <algorithm>
#include <cstring>

#include "blurAssert.h"
#include "exactFma.h"
#include "rowResampling.h"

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

    // Destination row `to` from squeezed rows `near` and `far`. In place: `near` and `far`
    // never precede `to` in the order the caller writes rows.
    auto blend = [&](int to, const StretchEntry& entry, int near, int far) {
        if (entry.weight >= 1.0) {
            if (to != near) std::memmove(row(to), row(near), rowBytes);
            return;
        }
        const float x = static_cast<float>(entry.weight);
        const float rest = static_cast<float>(1.0 - entry.weight);
        float* out = row(to);
        const float* a = row(near);
        const float* b = row(far);
        for (int c = 0; c < width; ++c) out[c] = exactFma(x, a[c], rest * b[c]);
    };

    // Above the origin, upwards: rows 0 ... origin - 1, each reading rows at or after it.
    for (int t = origin - 1; t >= 0; --t) {
        const StretchEntry& entry = v[t];
        blend(origin - 1 - t, entry, origin - 1 - entry.row, origin - 2 - entry.row);
    }
    // From the origin down, from the last row upwards, each reading rows at or before it.
    for (int t = height - 1 - origin; t >= 0; --t) {
        const StretchEntry& entry = v[t];
        blend(origin + t, entry, origin + entry.row, origin + entry.row + 1);
    }
}

RowRange stretchSourceRows(const StretchTable& v, int height, int origin) {
    QUOBREL_ASSERT_TEXT(height <= 0 || v.size() >= static_cast<std::size_t>(height), "v.size() >= height");
    // The rows stretchRows reads, entry by entry: `near`, and `far` where it blends.
    RowRange range{origin, origin};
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
