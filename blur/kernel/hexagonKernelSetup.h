#pragma once
// What both kernel families compute before their main pass: the impulses of the
// aperture, its normalisation and the geometry of the result and the accumulator ring.

#include <array>
#include <cstddef>
#include <opencv2/core.hpp>

#include "kernel/hexagonPass.h"
#include "kernel/sumPrecision.h"
#include "support/alignment.h"

namespace quobrel {

struct HexagonKernelSetup {
    int H = 0;                 // integer radius ceil(r)
    float scale = 0;           // 0.5 / weighted pixel count
    std::array<Impulse, maxImpulses> impulses{};  // in key order
    int impulseCount = 0;
    int outRows = 0, outCols = 0;
    std::size_t outStride = 0;    // [bytes], multiple of 64
    int ringColumns = 0;          // working width cols + 2H + 2 [elements]
    std::size_t ringStride = 0;   // [bytes], multiple of 64; floats or doubles by the sums
    std::size_t sumBytes = 4;     // bytes of a running sum
    int steps = 0;                // half-row steps of the main pass
    int firstResultStep = 0;      // step after which result rows start
    int resultColumnOffset = 0;   // ring column of result column 0

    // Bytes of the caller's work buffer: the result plane (floats), then the ring's rows.
    std::size_t workBytes() const { return static_cast<std::size_t>(outRows) * outStride + ringBytes(); }
    std::size_t ringBytes() const { return ringRows * ringStride; }
    // Sums a ring row holds: its columns, the family's spare ones and the rounding to 64 bytes.
    int ringElements() const { return static_cast<int>(ringStride / sumBytes); }
};

// Result rows [begin, end) of a blur, written where the caller wants them: row j at
// data + (j - begin) x stride bytes, each row's element 0 holding result column
// columnBegin. Only result columns [columnBegin, columnEnd) are written (columnEnd -1:
// to the result's last).
struct ResultRows {
    float* data;
    std::size_t stride;  // [bytes]
    int begin, end;
    int columnBegin = 0, columnEnd = -1;
};

// The source a pass blurs: `rows` rows of `cols` floats, row t stored at row
// rowMap[t] from `data` (or row t itself without a map), rows `stride` bytes apart. A
// padded plane's frame repeats layer rows: with the map, they are stored once.
struct PassSource {
    const std::byte* data = nullptr;
    std::size_t stride = 0;  // [bytes]
    int rows = 0, cols = 0;
    const int* rowMap = nullptr;

    PassSource() = default;
    // Every row of `plane`, as stored (implicit: a whole plane is the usual source).
    PassSource(const cv::Mat& plane)
        : data(reinterpret_cast<const std::byte*>(plane.data)), stride(plane.step), rows(plane.rows), cols(plane.cols) {}
    // `rowCount` rows of the rows stored in `stored`, row t at its row map[t].
    PassSource(const cv::Mat& stored, int rowCount, const int* map)
        : data(reinterpret_cast<const std::byte*>(stored.data)), stride(stored.step), rows(rowCount),
          cols(stored.cols), rowMap(map) {}
    // Rows [begin, end) of it.
    PassSource rowRange(int begin, int end) const {
        PassSource range = *this;
        range.rows = end - begin;
        if (rowMap != nullptr) range.rowMap = rowMap + begin;
        else range.data = data + static_cast<std::size_t>(begin) * stride;
        return range;
    }
};

// `ringSpareFloats` is the number of elements past column ringColumns that a family's
// ring rows must hold: 1 for the plain loops (the spill column), 8 for whole 8-lane
// blocks. `sums` sets the ring's element size.
HexagonKernelSetup makeHexagonKernelSetup(int rows, int cols, float r, bool expand, int ringSpareFloats,
                                          SumPrecision sums = SumPrecision::Single);

// The pass of `k` over `in` into `out`, with its ring at `ring`.
HexagonPass makeHexagonPass(const HexagonKernelSetup& k, const PassSource& in, std::byte* ring, const ResultRows& out);

}  // namespace quobrel
