// The stretch's table of destination rows and what it says about each.
#include <algorithm>
#include <limits>

#include "quobrel/blurAssert.h"
#include "resampling/resamplingTables.h"

namespace quobrel {

namespace {

// 2/sqrt(3): the height of a squeezed row in destination rows.
constexpr double stretchFactor = 1.1547005383792517;

constexpr StretchEntry firstStretchEntry{stretchFactor, 0};

// Entry t + 1 from entry t: what is left of the squeezed row, or the next one.
StretchEntry nextStretchEntry(const StretchEntry& previous) {
    if (previous.weight > 1.0) return {previous.weight - 1.0, previous.row};
    return {(previous.weight + stretchFactor) - 1.0, previous.row + 1};
}

// Entry `t`, from the first without a table: the same doubles as the table's.
StretchEntry stretchEntryAt(int t) {
    StretchEntry entry = firstStretchEntry;
    for (int i = 0; i < t; ++i) entry = nextStretchEntry(entry);
    return entry;
}

// Where destination row `to` of the stretch around `origin` comes from, given its entry.
StretchSource stretchSourceFrom(const StretchEntry& entry, int origin, int to) {
    const bool above = to < origin;
    StretchSource s;
    s.copy = entry.weight >= 1.0;
    s.nearRow = above ? origin - 1 - entry.row : origin + entry.row;
    s.farRow = above ? s.nearRow - 1 : s.nearRow + 1;
    s.x = static_cast<float>(entry.weight);
    s.rest = static_cast<float>(1.0 - entry.weight);
    return s;
}

// The squeezed rows a destination row reads.
RowRange rowsReadBy(const StretchSource& s) {
    return s.copy ? RowRange{s.nearRow, s.nearRow + 1}
                  : RowRange{std::min(s.nearRow, s.farRow), std::max(s.nearRow, s.farRow) + 1};
}

}  // namespace

std::size_t extendStretchTable(StretchTable& table, std::size_t size) {
    if (table.size() >= size) return table.size();
    table.reserve(size);
    if (table.empty()) table.push_back(firstStretchEntry);
    while (table.size() < size) table.push_back(nextStretchEntry(table.back()));
    return table.size();
}

StretchSource stretchSourceOf(const StretchTable& v, int origin, int to) {
    // Above the origin the rows grow upwards, mirrored: entry t is row origin - 1 - t.
    return stretchSourceFrom(to < origin ? v[origin - 1 - to] : v[to - origin], origin, to);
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
        const RowRange read = rowsReadBy(stretchSourceOf(v, origin, to));
        range.begin = std::min(range.begin, read.begin);
        range.end = std::max(range.end, read.end);
    }
    return range;
}

RowRange stretchSourceRowsWithoutTable(int origin, int begin, int end) {
    if (end <= begin) return {origin, origin};
    // Entry t is what destination row origin + t reads below the origin and row
    // origin - 1 - t above it, and its rows move away from the origin as t grows (by at
    // most a row, and a blend's far row only beyond a copy of its near one), so the first
    // row read is the first destination row's and the last the last's.
    const auto entryOf = [&](int to) { return to < origin ? origin - 1 - to : to - origin; };
    const int first = entryOf(begin), last = entryOf(end - 1);
    return {rowsReadBy(stretchSourceFrom(stretchEntryAt(first), origin, begin)).begin,
            rowsReadBy(stretchSourceFrom(stretchEntryAt(last), origin, end - 1)).end};
}

}  // namespace quobrel
