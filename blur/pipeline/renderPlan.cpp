#include "pipeline/renderPlan.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "kernel/hexagonKernelSetup.h"
#include "kernel/teamLink.h"
#include "kernel/teamPass.h"
#include "output/gainCurves.h"
#include "output/inverseCurveThresholds.h"
#include "pipeline/foldedAperture.h"
#include "pipeline/sharedSqueezedRows.h"
#include "pipeline/sumPrecisionChoice.h"
#include "support/alignedBuffer.h"

namespace quobrel {

int renderThreads() { return std::max(omp_get_max_threads(), minimumRenderThreads); }

GainMode effectiveGainMode(GainMode gainMode, float gain) {
    if (gainMode == GainMode::Exp && gain < specialGainTolerance) return GainMode::None;
    if (gainMode == GainMode::Gamma && std::fabs(gain - 1.0f) < specialGainTolerance) return GainMode::None;
    return gainMode;
}

RenderQuery renderQueryFor(const RenderKnobs& knobs, int rows, int cols, int elementBytes, bool opaqueOutput,
                           float radius, EdgeMode edgeMode, GainMode effectiveMode, float gain, bool regularHexagon,
                           bool resultToCaller) {
    RenderQuery q;
    q.rows = rows;
    q.cols = cols;
    q.elementBytes = elementBytes;
    q.opaqueOutput = opaqueOutput;
    q.radius = radius;
    q.edgeMode = edgeMode;
    q.gainMode = effectiveMode;
    q.gain = gain;
    q.regularHexagon = regularHexagon;
    q.resultToCaller = resultToCaller;
    q.threads = knobs.threads > 0 ? knobs.threads : renderThreads();
    q.sums = knobs.sums;
    q.bands = knobs.bands;
    q.bandTeams = knobs.bandTeams;
    q.inverseCodeLookup = knobs.inverseCodeLookup;
    q.fold = knobs.fold;
    return q;
}

bool foldsTheAperture(const RenderQuery& q, const BlurGeometry& g, const RowRange& kept) {
    const bool foldable = (fillsBorder(q.edgeMode) || q.edgeMode == EdgeMode::None) && g.radiusInt >= 1;
    if (!foldable || q.fold == FoldPolicy::Never) return false;
    if (q.fold == FoldPolicy::Always) return true;
    // The ring elements a plane's pass sweeps: a source row (two half-row steps) of the
    // plane and of the aperture's reach, each of the source's columns and twice the reach.
    const double aperture = 2.0 * g.radiusInt + 1;
    const double sweptElements = (g.blurRows + g.radiusInt + 2.0) * (g.paddedCols + aperture + 1);
    const std::size_t storedRows = static_cast<std::size_t>(q.regularHexagon ? g.blurRows : g.rows);
    if (storedRows * g.planeStride < foldedPlaneBytesMin && sweptElements < foldedSweptElementsMin) return false;
    const double foldedTerms = static_cast<double>(kept.end - kept.begin) * aperture * 8.0 * q.cols;
    return foldedTerms <= foldedCostFactor * sweptElements;
}

int finishChunkRowsFor(std::size_t stride) {
    return static_cast<int>(std::clamp<std::size_t>(finishChunkBudgetBytes / (4 * stride), 1, 16));
}

RenderPlan planRender(const RenderQuery& q) {
    RenderPlan plan;
    plan.geometry = computeBlurGeometry(q.rows, q.cols, q.radius, q.edgeMode, q.gainMode, q.regularHexagon,
                                        q.elementBytes, q.resultToCaller ? q.resultStride : 0);
    const BlurGeometry& g = plan.geometry;
    const bool expand = g.kernelExpands;
    const int R = g.radiusInt;
    plan.threads = q.threads;

    // The blurred planes: the kernel's result, and for the regular hexagon the zero rows
    // around it that the stretch of the output's rows reads.
    plan.kept = blurredRowsNeeded(g);
    plan.folded = foldsTheAperture(q, g, plan.kept);
    if (plan.folded) {
        // The planes hold the layer's rows alone, no frame, the glow copy after them.
        plan.geometry.planeStride = roundUpTo64(static_cast<std::size_t>(q.cols) * sizeof(float));
        plan.geometry.planeRows = std::max(q.rows, g.outRows);
        plan.geometry.planeBytes = static_cast<std::size_t>(g.planeRows) * g.planeStride;
    }
    plan.storedSqueezedRows = g.blurRows;
    plan.sharesSqueezedRows = q.regularHexagon && q.edgeMode == EdgeMode::Repeat && !plan.folded;
    if (plan.sharesSqueezedRows) {
        plan.storedSqueezedRows = shareSqueezedRows(g.paddedRows, g.rows, g.borderRows, [](int, int) {});
        plan.geometry.planeRows = std::max({plan.storedSqueezedRows, g.rows + g.planeSlack, g.outRows});
        plan.geometry.planeBytes = static_cast<std::size_t>(g.planeRows) * g.planeStride;
    }
    plan.firstBlurredRow = plan.kept.begin;
    plan.resultRows = (q.regularHexagon ? std::max(g.blurredTopRows + g.kernelRows, plan.kept.end) : plan.kept.end) -
                      plan.kept.begin;
    plan.firstBlurredColumn = g.borderCols;
    plan.resultCols = g.kernelCols - 2 * g.borderCols;
    plan.resultStride = roundUpTo64(static_cast<std::size_t>(plan.resultCols) * sizeof(float));
    plan.blockBytes = roundUpTo64(std::max(g.planeBytes, plan.resultRows * plan.resultStride));
    plan.ownResultBytes = q.resultToCaller ? 0 : g.outRows * g.resultStride;
    if (q.regularHexagon) {
        plan.squeezeEntries = static_cast<std::size_t>(g.blurRows);
        plan.stretchEntries = stretchTableRowsFor(g);
    }
    plan.inverseCodes = q.elementBytes == 1 && q.inverseCodeLookup &&
                        (q.gainMode == GainMode::Exp || q.gainMode == GainMode::Gamma);

    // The bands' rows are rows of the kernel's result.
    const int bandResultBegin = std::clamp(plan.kept.begin - g.blurredTopRows, 0, g.kernelRows);
    const int bandResultEnd = std::clamp(plan.kept.end - g.blurredTopRows, bandResultBegin, g.kernelRows);
    for (const bool shortBands : {false, true}) {
        plan.bandSets[shortBands ? 1 : 0] = PlaneBands(g.blurRows, R, expand, bandResultBegin, bandResultEnd, q.bands,
                                                       shortBands ? SumPrecision::Double : SumPrecision::Single);
    }

    // Every thread's work buffer, grown for double sums whatever the render takes (float
    // images choose inside the region): a band's ring rows (the bands write into the
    // plane's result), phase 3's chunk of rows, phase 1's ring of padded rows; folded, the
    // folded sums' scratch and phase 3's chunk.
    const HexagonKernelSetup ring =
        makeHexagonKernelSetup(1, g.paddedCols, q.radius, expand, q.ringSpareFloats, SumPrecision::Double);
    plan.finishChunkRows = finishChunkRowsFor(plan.resultStride);
    const std::size_t chunkBytes = 4 * finishChunkPlaneBytes(plan.finishChunkRows, plan.resultStride);
    plan.workBytes = plan.folded ? std::max(chunkBytes, foldedScratchDoubles(q.cols) * sizeof(double))
                                 : std::max({ring.ringBytes(), chunkBytes, squeezeRingBytes(g.planeStride)});
    // Teams (bandTeams.h) wherever a set of bands leaves threads without one: each thread's
    // pieces keep their ring rows and edges in its work buffer, a slot each, grown for
    // whole ring rows in double whatever the plan, so that a later render taking the other
    // way finds them grown.
    plan.blurredPlanes = q.opaqueOutput ? 3 : 4;
    plan.rowElements = ring.ringElements();
    const float maxVal = q.elementBytes == 1 ? 255.0f : q.elementBytes == 2 ? 32768.0f : 1.0f;
    plan.setSums[0] = sumChoiceFor(0.0f, maxVal, R, q.sums).sums;
    plan.setSums[1] = SumPrecision::Double;
    for (int set = 0; set < 2; ++set) {
        plan.teamsPossible[set] = !plan.folded && q.bandTeams != TeamPolicy::Never &&
                                  plan.blurredPlanes * plan.bandSets[set].count() < q.threads;
    }
    if (plan.teamsPossible[0] || plan.teamsPossible[1]) {
        plan.teamSlotBytes = teamRingBytes(plan.rowElements, q.ringSpareFloats, SumPrecision::Double) +
                             teamEdgeBytes(SumPrecision::Double);
        plan.workBytes = std::max(plan.workBytes, maxTeamPieces * plan.teamSlotBytes);
    }
    return plan;
}

std::uint64_t freshInstanceBytes(const RenderQuery& q, const RenderPlan& plan) {
    const BlurGeometry& g = plan.geometry;
    const std::uint64_t threads = static_cast<std::uint64_t>(plan.threads);
    // The two blocks of each plane, the own result after the first four.
    std::uint64_t bytes = AlignedBuffer::allocationBytes(4 * plan.blockBytes + plan.ownResultBytes + vectorOverrunBytes) +
                          4 * AlignedBuffer::allocationBytes(plan.blockBytes + vectorOverrunBytes);
    bytes += threads * (AlignedBuffer::allocationBytes(plan.workBytes) + sizeof(AlignedBuffer) + sizeof(float));
    if (plan.teamSlotBytes > 0) bytes += threads * maxTeamPieces * sizeof(TeamLink);
    bytes += static_cast<std::uint64_t>(g.paddedRows) * sizeof(int);  // the frame's rows
    bytes += plan.squeezeEntries * sizeof(SqueezeEntry) + plan.stretchEntries * sizeof(StretchEntry);
    if (plan.sharesSqueezedRows) {
        // The map of squeezed rows to stored ones, and each stored row's squeeze entry.
        bytes += (static_cast<std::uint64_t>(g.blurRows) + static_cast<std::uint64_t>(plan.storedSqueezedRows)) * sizeof(int);
    }
    if (plan.inverseCodes) bytes += InverseCodeTable::reservedBytes(255);
    // The linear and curve tables of the whole 16-bit code range, in the instance itself.
    if (q.elementBytes < 4) bytes += 2 * 65536 * sizeof(float);
    return bytes;
}

}  // namespace quobrel
