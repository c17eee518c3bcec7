#include "quobrel/blurMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pipeline/kernelFamily.h"
#include "pipeline/renderPlan.h"
#include "quobrel/blurAssert.h"
#include "quobrel/blurMain.h"

namespace quobrel {

namespace {

// The largest side planned as it is: the planes' 32-bit geometry holds it with any
// frame, and the regular hexagon's schedules walk it in a few tens of milliseconds.
constexpr std::int64_t largestPlannedSide = std::int64_t{1} << 24;

std::uint64_t saturatedProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > lensBlurMemorySaturated / a) return lensBlurMemorySaturated;
    return a * b;
}

// Pieces of largestPlannedSide a side takes, rounded up.
std::uint64_t piecesOf(std::int64_t side) {
    return static_cast<std::uint64_t>(side / largestPlannedSide + (side % largestPlannedSide != 0 ? 1 : 0));
}

}  // namespace

std::uint64_t lensBlurMemoryBytes(std::int64_t rows, std::int64_t cols, int elementBytes, bool opaqueOutput,
                                  float radius, EdgeMode edgeMode, GainMode gainMode, float gain, bool regularHexagon,
                                  bool resultToCaller, int threads) {
    // The checks of lensBlur, and those of the size and team it is asked about.
    QUOBREL_ASSERT(rows >= 1 && cols >= 1);
    QUOBREL_ASSERT(elementBytes == 1 || elementBytes == 2 || elementBytes == 4);
    QUOBREL_ASSERT(radius >= 0 && radius <= lensBlurRadiusMax);
    if (opaqueOutput) QUOBREL_ASSERT(fillsBorder(edgeMode));
    else QUOBREL_ASSERT(isEdgeMode(edgeMode));
    QUOBREL_ASSERT(isGainMode(gainMode));
    QUOBREL_ASSERT(std::isfinite(gain));
    QUOBREL_ASSERT(threads >= 0);

    RenderKnobs knobs;
    knobs.threads = threads;
    RenderQuery q = renderQueryFor(knobs, static_cast<int>(std::min(rows, largestPlannedSide)),
                                   static_cast<int>(std::min(cols, largestPlannedSide)), elementBytes, opaqueOutput, radius,
                                   edgeMode, effectiveGainMode(gainMode, gain), gain, regularHexagon, resultToCaller);
    // The wider ring of the two kernel families: the estimate holds for either.
    q.ringSpareFloats =
        std::max(KernelFamily<CpuPath::Baseline>::ringSpareFloats, KernelFamily<CpuPath::Avx2Fma>::ringSpareFloats);
    const std::uint64_t planned = freshInstanceBytes(q, planRender(q));
    // Past the planned side every buffer grows in proportion to the side or slower (a
    // frame and a team's buffers that do not grow at all), so the figure for the side
    // cut into pieces, times the pieces, bounds it.
    return saturatedProduct(saturatedProduct(planned, piecesOf(rows)), piecesOf(cols));
}

}  // namespace quobrel
