#pragma once
// The blur driver, one template for the 24 instances (included by the two files that
// build them, one per kernel family).

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/hexagonBlur.h"
#include "kernel/teamPass.h"
#include "output/gainCurves.h"
#include "output/inverseCurveThresholds.h"
#include "pipeline/bandContext.h"
#include "pipeline/bandTeams.h"
#include "pipeline/bandWorker.h"
#include "pipeline/blurGeometry.h"
#include "pipeline/borderFill.h"
#include "pipeline/kernelFamily.h"
#include "pipeline/phaseClock.h"
#include "pipeline/planeBands.h"
#include "pipeline/renderKnobs.h"
#include "pipeline/renderPlan.h"
#include "pipeline/sharedSqueezedRows.h"
#include "pipeline/sumPrecisionChoice.h"
#include "pipeline/teamChoice.h"
#include "quobrel/blurAssert.h"
#include "quobrel/blurMain.h"
#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"

namespace quobrel {

namespace lensBlurDetail {

// An instance's working storage, kept for the life of the process.
template <class Pixel>
struct InstanceState {
    std::mutex lock;  // one render of this instance at a time
    // Two blocks per plane, each large enough for a float plane or a kernel result, and
    // an own result after the first four. The hexagon's bands blur the plane in the first
    // into the second, and the first then takes the glow copy; the regular hexagon's
    // squeezed plane goes into the second, its bands blur it into the first, and the
    // second then takes the glow copy.
    AlignedBuffer planeBuffer;
    AlignedBuffer secondBlocks[4];
    std::vector<AlignedBuffer> workBuffers;   // one per thread
    std::vector<float> largestValues;         // float instances: one per thread
    std::unique_ptr<TeamLink[]> teamLinks;    // phase 2's teams: maxTeamPieces per thread
    int teamLinkThreads = 0;
    std::vector<int> frameRows;
    SqueezeTable squeezeTable;
    // The regular hexagon's squeezed rows of a Repeat frame (sharedSqueezedRows.h): the
    // stored row of each, and the squeeze entry of each stored row.
    std::vector<int> squeezedRowMap, storedSqueezeEntries;
    StretchTable stretchTable;
    // Indexed by the whole 16-bit code; float instances use none.
    std::array<float, 65536> linearTable{};
    std::array<float, 65536> curveTable{};
    InverseCodeTable inverseCodes;  // 8-bit instances, Exp and Gamma
    TeamChoice teamChoice;          // phase 2's, learned from this instance's renders

    // Back to the state of a fresh instance, its storage freed (for tests: see
    // releaseLensBlurBuffers in testKnobs.h). The tables of 16-bit codes stay: they are
    // the instance's own storage, not allocated.
    void release() {
        std::lock_guard<std::mutex> serialised(lock);
        planeBuffer = AlignedBuffer();
        for (AlignedBuffer& block : secondBlocks) block = AlignedBuffer();
        std::vector<AlignedBuffer>().swap(workBuffers);
        std::vector<float>().swap(largestValues);
        teamLinks.reset();
        teamLinkThreads = 0;
        std::vector<int>().swap(frameRows);
        SqueezeTable().swap(squeezeTable);
        std::vector<int>().swap(squeezedRowMap);
        std::vector<int>().swap(storedSqueezeEntries);
        StretchTable().swap(stretchTable);
        inverseCodes = InverseCodeTable();
        teamChoice = TeamChoice();
    }
};

// The working storage of one instance, kept for the life of the process (thread-safe
// one-time initialisation).
template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
InstanceState<Pixel>& instanceState() {
    static InstanceState<Pixel> state;
    return state;
}

// The largest working value of an integer instance, in units of white: the colour planes
// hold the curve table's values (codes without a curve) for codes up to the maximum, the
// alpha plane at most 1. Codes above the 16-bit maximum are outside the hosts' range; they
// still pass through the table, only the choice of the sums ignores them.
inline float largestTableValue(const float* curveTable, int maxVal, GainMode gainMode) {
    float largest = 1.0f;
    for (int i = 0; i <= maxVal; ++i) largest = std::max(largest, std::fabs(curveTable[i]));
    return gainMode == GainMode::None ? largest / static_cast<float>(maxVal) : largest;
}

// Where the lookup of codes replaces the Exp inverse's logarithm and the Gamma inverse's
// power: where it is the faster (inverseCurveBench, a 4K chunk of rows): at 8 bits, both
// families (about 0.6 to 0.9 of the logarithm's time; the power costs more). At 16 bits
// it is not: the table is larger than the first-level cache, the plain lookup is at best
// level with SSE2's logarithm and the gathers of the 8-lane one no cheaper than AVX2's,
// and a new gain costs a 2 ms build. The 16-bit table is exact all the same
// (inverseCurveCodesTest).
template <class Pixel>
constexpr bool usesInverseCodes() {
    return sizeof(Pixel) == 1;
}

}  // namespace lensBlurDetail

// lensBlur with the given knobs (renderKnobs.h).
template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
cv::Mat renderLensBlur(const RenderKnobs& knobs, const cv::Mat& in, float radius, EdgeMode edgeMode,
                       GainMode gainMode, float gain, bool regularHexagon, std::uint8_t* retPtr, int retPtrSrep) {
    using namespace lensBlurDetail;
    constexpr float MAX_VAL = maxValue<Pixel>();
    constexpr bool integerDepth = sizeof(Pixel) < 4;

    // Every argument, before anything changes: a bad one leaves the instance as it was, and
    // none is left to fail inside the parallel region. NaN fails every comparison.
    QUOBREL_ASSERT(in.dims == 2 && in.rows >= 1 && in.cols >= 1);
    QUOBREL_ASSERT(in.channels() == 4);
    QUOBREL_ASSERT(in.type() == cvType<Pixel>());
    QUOBREL_ASSERT(radius >= 0 && radius <= lensBlurRadiusMax);
    if constexpr (opaqueOutput) QUOBREL_ASSERT(fillsBorder(edgeMode));
    else QUOBREL_ASSERT(isEdgeMode(edgeMode));
    QUOBREL_ASSERT(isGainMode(gainMode));
    QUOBREL_ASSERT(std::isfinite(gain));
    QUOBREL_ASSERT(retPtr == nullptr || retPtrSrep > 0);

    BandContext ctx;
    ctx.gainMode = effectiveGainMode(gainMode, gain);
    ctx.glow = isGlow(ctx.gainMode);
    ctx.constantAlpha = opaqueOutput;
    ctx.identityShortcut = opaqueOutput && ctx.gainMode == GainMode::None;
    ctx.radius = radius;
    ctx.edgeMode = edgeMode;
    ctx.gain = gain;
    ctx.regularHexagon = regularHexagon;
    RenderQuery query = renderQueryFor(knobs, in.rows, in.cols, static_cast<int>(sizeof(Pixel)), opaqueOutput, radius,
                                       edgeMode, ctx.gainMode, gain, regularHexagon, retPtr != nullptr);
    query.resultStride = retPtr ? static_cast<std::size_t>(retPtrSrep) : 0;
    query.ringSpareFloats = KernelFamily<path>::ringSpareFloats;
    query.inverseCodeLookup = usesInverseCodes<Pixel>() && knobs.inverseCodeLookup;
    const RenderPlan plan = planRender(query);
    ctx.geometry = plan.geometry;
    const BlurGeometry& g = ctx.geometry;
    // The destination's rows must hold a result row, which the geometry knows.
    QUOBREL_ASSERT_TEXT(retPtr == nullptr || static_cast<std::size_t>(retPtrSrep) >= 4 * sizeof(Pixel) * g.outCols,
                        "retPtr == nullptr || retPtrSrep >= 4 * sizeof(Pixel) * g.outCols");

    InstanceState<Pixel>& state = instanceState<path, order, Pixel, opaqueOutput>();
    std::lock_guard<std::mutex> serialised(state.lock);

    // Every buffer grows here, by the plan, before the fork: inside the parallel region an
    // allocation failure could not be reported.
    const int R = g.radiusInt;
    if (regularHexagon) {
        state.squeezeTable.reserve(plan.squeezeEntries);
        fillSqueezeTable(state.squeezeTable, g.paddedRows);
        QUOBREL_ASSERT_TEXT(state.squeezeTable.size() == static_cast<std::size_t>(g.blurRows),
                            "squeezeTable.size() == g.blurRows");
        extendStretchTable(state.stretchTable, plan.stretchEntries);
    }
    if (plan.sharesSqueezedRows) {
        state.squeezedRowMap.resize(g.blurRows);
        state.storedSqueezeEntries.resize(plan.storedSqueezedRows);
        const int stored = shareSqueezedRows(g.paddedRows, g.rows, g.borderRows, [&](int e, int row) {
            state.squeezedRowMap[e] = row;
            state.storedSqueezeEntries[row] = e;  // the last entry of a shared row: any gives its floats
        });
        QUOBREL_ASSERT_TEXT(stored == plan.storedSqueezedRows, "stored == plan.storedSqueezedRows");
    }
    state.planeBuffer.resize(4 * plan.blockBytes + plan.ownResultBytes + vectorOverrunBytes);
    for (AlignedBuffer& block : state.secondBlocks) block.resize(plan.blockBytes + vectorOverrunBytes);
    // The source row each padded row shows: the frame's rule, or the row itself.
    state.frameRows.resize(g.paddedRows);
    if (fillsBorder(edgeMode)) {
        imaging::frameSources(borderFillOf(edgeMode), g.rows, g.borderRows,
                              g.paddedRows - g.rows - g.borderRows, state.frameRows.data());
    } else {
        for (int y = 0; y < g.paddedRows; ++y) state.frameRows[y] = y;
    }
    // Integer depths know their largest value, and so their sums, now; float images find
    // it in phase 1.
    if constexpr (integerDepth) {
        const int maxVal = static_cast<int>(MAX_VAL);
        fillLinearTable(state.linearTable.data(), maxVal);
        fillCurveTable(state.curveTable.data(), maxVal, ctx.gainMode, gain);
        ctx.linearTable = state.linearTable.data();
        ctx.curveTable = state.curveTable.data();
        ctx.sumChoice = sumChoiceFor(largestTableValue(ctx.curveTable, maxVal, ctx.gainMode), MAX_VAL, R, knobs.sums);
        if (plan.inverseCodes && state.inverseCodes.prepare(gain, maxVal, ctx.gainMode)) {
            ctx.inverseCodesView = state.inverseCodes.codes();
            ctx.inverseCodes = &ctx.inverseCodesView;
        }
    }
    ctx.bandSets[0] = plan.bandSets[0];
    ctx.bandSets[1] = plan.bandSets[1];
    const int threads = plan.threads;
    if (state.workBuffers.size() < static_cast<std::size_t>(threads)) state.workBuffers.resize(threads);
    if (state.largestValues.size() < static_cast<std::size_t>(threads)) state.largestValues.resize(threads);
    ctx.finishChunkRows = plan.finishChunkRows;
    // Phase 2's teams where the choice (teamChoice.h) takes them for a set of bands that
    // leaves threads without one; their slots in the work buffers are in the plan.
    const int blurredPlanes = plan.blurredPlanes;
    TeamChoiceKey teamKeys[2];
    const bool* teamsPossible = plan.teamsPossible;
    for (int set = 0; set < 2; ++set) {
        const SumPrecision sums = plan.setSums[set];
        const int blurredBands = blurredPlanes * ctx.bandSets[set].count();
        teamKeys[set] = {static_cast<int>(sums), blurredBands, threads, plan.rowElements, regularHexagon};
        ctx.teamsByBandSet[set] =
            teamsPossible[set] && (knobs.bandTeams == TeamPolicy::Always ||
                                   state.teamChoice.teams(teamKeys[set], teamsShareTheBands(blurredBands, threads, sums)));
    }
    if (teamsPossible[0] || teamsPossible[1]) {
        ctx.teamSlotBytes = plan.teamSlotBytes;
        if (state.teamLinkThreads < threads) {
            state.teamLinks = std::make_unique<TeamLink[]>(static_cast<std::size_t>(threads) * maxTeamPieces);
            state.teamLinkThreads = threads;
        }
        ctx.teamLinks = state.teamLinks.get();
    }
    for (AlignedBuffer& buffer : state.workBuffers) buffer.resize(std::max(buffer.size(), plan.workBytes));

    const std::size_t blockBytes = plan.blockBytes;
    const int resultRows = plan.resultRows, resultCols = plan.resultCols;
    const std::size_t resultStride = plan.resultStride;
    std::byte* base = state.planeBuffer.data();
    for (int p = 0; p < 4; ++p) {
        std::byte* first = base + p * blockBytes;
        std::byte* second = state.secondBlocks[p].data();
        if (plan.folded) {
            ctx.planes[p] = cv::Mat(g.rows, g.cols, CV_32FC1, regularHexagon ? second : first, g.planeStride);
        } else if (regularHexagon) {
            ctx.planes[p] = cv::Mat(plan.storedSqueezedRows, g.paddedCols, CV_32FC1, second, g.planeStride);
            ctx.blurSources[p] = plan.sharesSqueezedRows
                                     ? PassSource(ctx.planes[p], g.blurRows, state.squeezedRowMap.data())
                                     : PassSource(ctx.planes[p]);
        } else {
            ctx.planes[p] = cv::Mat(g.rows, g.paddedCols, CV_32FC1, first, g.planeStride);
            ctx.blurSources[p] = PassSource(ctx.planes[p], g.paddedRows, state.frameRows.data());
        }
        ctx.blurred[p] = cv::Mat(resultRows, resultCols, CV_32FC1, regularHexagon ? first : second, resultStride);
        ctx.copies[p] = cv::Mat(g.planeRows, static_cast<int>(g.planeStride / sizeof(float)), CV_32FC1,
                                regularHexagon ? second : first, g.planeStride);
    }
    ctx.storedSqueezedRows = plan.storedSqueezedRows;
    ctx.storedSqueezeEntries = plan.sharesSqueezedRows ? state.storedSqueezeEntries.data() : nullptr;
    ctx.folded = plan.folded;
    ctx.fold = FoldedAperture{radius,   edgeMode, g.rows, g.cols, g.borderCols, g.blurRows, state.frameRows.data(),
                              regularHexagon ? &state.squeezeTable : nullptr};
    ctx.firstBlurredRow = plan.firstBlurredRow;
    ctx.keptRows = plan.kept;
    ctx.firstBlurredColumn = plan.firstBlurredColumn;
    std::uint8_t* resultData = retPtr ? retPtr : reinterpret_cast<std::uint8_t*>(base + 4 * blockBytes);
    cv::Mat result(g.outRows, g.outCols, cvType<Pixel>(), resultData, g.resultStride);
    ctx.in = &in;
    ctx.result = &result;
    ctx.workBuffers = state.workBuffers.data();
    ctx.largestValues = state.largestValues.data();
    ctx.frameRows = state.frameRows.data();
    ctx.squeezeTable = &state.squeezeTable;
    ctx.stretchTable = &state.stretchTable;
    ctx.phaseTimes = knobs.phaseClock;
    ctx.sumPolicy = knobs.sums;

    // Nothing may throw out of the region: the first exception of a step is kept there and
    // rethrown here, once every thread has finished.
    ParallelFailure failure;
    ctx.failure = &failure;
    PhaseTwoRun phaseTwo;
    const bool learning = knobs.bandTeams == TeamPolicy::Learned && (teamsPossible[0] || teamsPossible[1]);
    if (learning) ctx.phaseTwoRun = &phaseTwo;
#pragma omp parallel num_threads(threads)
    bandWorker<path, order, Pixel, opaqueOutput>(ctx);
    failure.rethrowIfFailed();
    if (learning && teamsPossible[phaseTwo.bandSet]) {
        const PlaneBands& bands = ctx.bandSets[phaseTwo.bandSet];
        long long sweptRows = 0;
        for (int k = 0; k < bands.count(); ++k) sweptRows += bands.band(k).sourceEnd - bands.band(k).sourceBegin;
        if (sweptRows > 0) {
            state.teamChoice.record(teamKeys[phaseTwo.bandSet], phaseTwo.teams,
                                    phaseTwo.seconds / static_cast<double>(blurredPlanes * sweptRows));
        }
    }

    return result;
}

// The shipped renders: the defaults of every knob.
template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
cv::Mat lensBlur(const cv::Mat& in, float radius, EdgeMode edgeMode, GainMode gainMode, float gain, bool regularHexagon,
                 std::uint8_t* retPtr, int retPtrSrep) {
    return renderLensBlur<path, order, Pixel, opaqueOutput>(RenderKnobs{}, in, radius, edgeMode, gainMode, gain,
                                                            regularHexagon, retPtr, retPtrSrep);
}

// The test-only entry (testKnobs.h): its instances are built apart from the library.
template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
cv::Mat lensBlurWithKnobs(const RenderKnobs& knobs, const cv::Mat& in, float radius, EdgeMode edgeMode,
                          GainMode gainMode, float gain, bool regularHexagon, std::uint8_t* retPtr, int retPtrSrep) {
    return renderLensBlur<path, order, Pixel, opaqueOutput>(knobs, in, radius, edgeMode, gainMode, gain,
                                                            regularHexagon, retPtr, retPtrSrep);
}

}  // namespace quobrel
