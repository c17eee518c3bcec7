// The stretch's table of destination rows and what it says about each.
#include <algorithm>
#include <limits>

#include "quobrel/blurAssert.h"
#include "resampling/resamplingTables.h"

namespace quobrel {

namespace {
// 2/sqrt(3): the height of a squeezed row in destination rows.
constexpr double stretchFactor = 1.1547005383792517;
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

StretchSource stretchSourceOf(const StretchTable& v, int origin, int to) {
    // Above the origin the rows grow upwards, mirrored: entry t is row origin - 1 - t.
    const bool above = to < origin;
    const StretchEntry& entry = above ? v[origin - 1 - to] : v[to - origin];
    StretchSource s;
    s.copy = entry.weight >= 1.0;
    s.nearRow = above ? origin - 1 - entry.row : origin + entry.row;
    s.farRow = above ? s.nearRow - 1 : s.nearRow + 1;
    s.x = static_cast<float>(entry.weight);
    s.rest = static_cast<float>(1.0 - entry.weight);
    return s;
}

bool stretchTableCovers(const StretchTable& v, int origin, int begin, int end) {
    return end <= begin || v.size() >= static_cast<std::size_t>(std::max(end - origin, origin - begin));
}

RowRange stretchSourceRows(const StretchTable& v, int origin, int begin, int end) {
    QUOBREL_ASSERT_TEXT(stretchTableCovers(v, origin, begin, end), "v.size() >= height");
    if (end <= begin) return {origin, origin};
    // The rows the stretch reads: `near`, and `far` where it blends.
    RowRange range{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    for (int to = begin; to < end; ++to) {
        const StretchSource s = stretchSourceOf(v, origin, to);
        const int first = s.copy ? s.nearRow : std::min(s.nearRow, s.farRow);
        const int last = s.copy ? s.nearRow : std::max(s.nearRow, s.farRow);
        range.begin = std::min(range.begin, first);
        range.end = std::max(range.end, last + 1);
    }
    return range;
}

}  // namespace quobrel
