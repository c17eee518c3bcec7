#include "kernel/hexagonKernelSetup.h"

#include <cmath>

#include "kernel/hexagonImpulses.h"

namespace quobrel {

namespace {
// Impulse weights this small are dropped; the scale still counts them.
constexpr float negligibleWeight = 1.0f / 131072.0f;  // 2^-17
}

HexagonKernelSetup makeHexagonKernelSetup(int rows, int cols, float r, bool expand, int ringSpareFloats,
                                          SumPrecision sums) {
    HexagonKernelSetup k;
    // ceil(r) + 0.125 truncated: robust against a ceil that lands just below an integer.
    k.H = static_cast<int>(std::ceil(r) + 0.125f);
    const float d = static_cast<float>(k.H) - r;

    ImpulseMap map;
    const double lowCount = addHexagonImpulses(map, k.H - 1, d);
    const double highCount = addHexagonImpulses(map, k.H, 1.0f - d);
    // 0.5 undoes the double counting of every pixel on the half-row grid.
    k.scale = static_cast<float>(0.5 / (lowCount + highCount));
    map.removeBelow(negligibleWeight);
    for (const ImpulseMap::Entry& entry : map) k.impulses[k.impulseCount++] = Impulse{entry.key.ky, entry.key.kx, entry.weight};

    const int pad = expand ? 2 * k.H : 0;
    k.outRows = rows + pad;
    // Expanded, result column x is ring column x: source column k is centred on k + H + 1
    // and its aperture covers k + 1 ... k + 2H + 1, so the last column's ends at ring
    // column ringColumns - 2 and the result is 2H + 1 columns wider than the source (2H rows taller).
    k.outCols = expand ? cols + pad + 1 : cols;
    k.outStride = roundUpTo64(static_cast<std::size_t>(k.outCols) * sizeof(float));
    k.ringColumns = cols + 2 * k.H + 2;
    k.sumBytes = sumBytes(sums);
    k.ringStride = roundUpTo64(static_cast<std::size_t>(k.ringColumns + ringSpareFloats) * k.sumBytes);
    k.steps = 2 * rows + 2 * k.H + 3 + pad;
    k.firstResultStep = expand ? 3 : 2 * k.H + 3;
    k.resultColumnOffset = expand ? 0 : k.H + 1;
    return k;
}

HexagonPass makeHexagonPass(const HexagonKernelSetup& k, const PassSource& in, std::byte* ring, const ResultRows& out) {
    HexagonPass pass{};
    pass.impulses = k.impulses.data();
    pass.impulseCount = k.impulseCount;
    pass.H = k.H;
    pass.scale = k.scale;
    pass.source = in.data;
    pass.sourceStride = in.stride;
    pass.sourceRows = in.rowMap;
    pass.rows = in.rows;
    pass.cols = in.cols;
    pass.result = reinterpret_cast<std::byte*>(out.data);
    pass.resultStride = out.stride;
    pass.keepBegin = out.begin;
    pass.keepEnd = out.end;
    pass.resultCols = k.outCols;
    pass.ring = ring;
    pass.ringStride = k.ringStride;
    pass.ringColumns = k.ringColumns;
    pass.steps = k.steps;
    pass.firstResultStep = k.firstResultStep;
    pass.resultColumnOffset = k.resultColumnOffset;
    pass.windowBegin = 0;
    pass.windowEnd = k.ringElements();
    pass.stepBegin = 0;
    pass.stepEnd = k.steps;
    pass.resultBegin = out.columnBegin;
    pass.resultEnd = out.columnEnd < 0 ? k.outCols : out.columnEnd;
    pass.resultColumnBase = out.columnBegin;
    return pass;
}

}  // namespace quobrel
