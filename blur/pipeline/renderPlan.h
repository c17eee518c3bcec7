#pragma once
// The sizes of one render, worked out before any buffer grows: the geometry, the rows
// phase 3 reads, the bands, and the bytes of every buffer and table. The driver grows its
// buffers by this plan and lensBlurMemoryBytes (quobrel/blurMemory.h) adds it up, so the
// estimate a face checks and what a render allocates come from the same code.

#include <cstddef>
#include <cstdint>

#include "kernel/sumPrecision.h"
#include "pipeline/blurGeometry.h"
#include "pipeline/planeBands.h"
#include "pipeline/renderKnobs.h"
#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"
#include "resampling/resamplingTables.h"

namespace quobrel {

// Phase 3 finishes a few rows of the four planes at once in a thread's work buffer,
// about this many bytes, so that they stay in the core's own cache from the stretch to
// the interleave. Tuning knob; results do not depend on it.
inline constexpr std::size_t finishChunkBudgetBytes = 256 * 1024;
int finishChunkRowsFor(std::size_t stride);
// Bytes of one plane's rows of a chunk: the rows, then room for a vector's overrun.
inline std::size_t finishChunkPlaneBytes(int rows, std::size_t stride) {
    return static_cast<std::size_t>(rows) * stride + vectorOverrunBytes;
}

// Bytes of a thread's work buffer for phase 1's padded rows: a ring of four rows of each
// plane (bringSqueezedRows), or one row of each (bringPaddedRows).
inline std::size_t squeezeRingBytes(std::size_t planeStride) { return 16 * planeStride; }

// At least this many threads: phase 2 has four planes to blur.
inline constexpr int minimumRenderThreads = 4;
// The team of a render called from this thread: OpenMP's, at least minimumRenderThreads.
int renderThreads();

// The identity rule: Exp with a vanishing gain and Gamma 1 are no curve at all.
GainMode effectiveGainMode(GainMode gainMode, float gain);

// What sizes a render: lensBlur's arguments (the gain mode after the identity rule), its
// team and the kernel family's ring spare, and the knobs that move bands or buffers.
struct RenderQuery {
    int rows = 1, cols = 1;
    int elementBytes = 1;      // 1, 2 or 4
    bool opaqueOutput = false;
    float radius = 0;
    EdgeMode edgeMode = EdgeMode::None;
    GainMode gainMode = GainMode::None;  // effective
    float gain = 0;
    bool regularHexagon = false;
    bool resultToCaller = false;
    std::size_t resultStride = 0;  // [bytes] the caller's, or 0 for the own result's
    int threads = 4;
    int ringSpareFloats = 1;   // KernelFamily<path>::ringSpareFloats
    SumPolicy sums = SumPolicy::ByRange;
    BandPolicy bands = BandPolicy::ByRadius;
    TeamPolicy bandTeams = TeamPolicy::Learned;
    bool inverseCodeLookup = true;
    FoldPolicy fold = FoldPolicy::ByCost;
};

// The query for lensBlur's arguments (the gain mode after the identity rule) under
// `knobs`, with the team they give (renderThreads() unless knobs.threads is set); the
// caller sets the kernel family's ring spare and the caller's result stride.
RenderQuery renderQueryFor(const RenderKnobs& knobs, int rows, int cols, int elementBytes, bool opaqueOutput,
                           float radius, EdgeMode edgeMode, GainMode effectiveMode, float gain, bool regularHexagon,
                           bool resultToCaller);

struct RenderPlan {
    BlurGeometry geometry;
    RowRange kept;           // the rows of the blurred plane phase 3 reads (blurredRowsNeeded)
    // The rows stored of each blurred plane (the kernel's result below blurredTopRows zero
    // rows): from firstBlurredRow, resultRows of them, from the first row phase 3 reads
    // (for the regular hexagon, the zero rows below the kernel's result too).
    int firstBlurredRow = 0;
    int resultRows = 0;
    // The columns stored: from firstBlurredColumn, resultCols of them (those under the
    // output; an expanded result's all).
    int firstBlurredColumn = 0, resultCols = 0;
    std::size_t resultStride = 0;  // [bytes] of its rows
    std::size_t blockBytes = 0;    // [bytes] each of a plane's two blocks: plane, result or copy
    std::size_t ownResultBytes = 0;  // [bytes] the result in the instance's buffer, 0 for the caller's
    // The band sets phase 2 may take (BandContext::bandSets) and their sums when their
    // teams are weighed: the long bands' for a frame without bright lights, and double.
    PlaneBands bandSets[2] = {{0, 0, false, 0, 0, BandPolicy::ByRadius}, {0, 0, false, 0, 0, BandPolicy::ByRadius}};
    SumPrecision setSums[2] = {SumPrecision::Single, SumPrecision::Double};
    int blurredPlanes = 4;   // opaque output blurs no alpha
    int rowElements = 0;     // elements of a double-sum ring row, the teams' key
    bool teamsPossible[2] = {false, false};  // a set of bands leaves threads without one
    std::size_t teamSlotBytes = 0;  // [bytes] a team piece's ring and edges; 0 without teams
    int finishChunkRows = 1;
    std::size_t workBytes = 0;  // [bytes] each thread's work buffer
    int threads = 0;
    std::size_t squeezeEntries = 0, stretchEntries = 0;  // the regular hexagon's tables
    bool inverseCodes = false;  // the 8-bit Exp or Gamma inverse's table is prepared
    // Phase 2 by the folded aperture (foldedAperture.h): the planes then hold the layer
    // alone (geometry.planeStride and planeRows say so), the work buffers its scratch.
    bool folded = false;
    // The regular hexagon's squeezed rows of a Repeat frame stored once each
    // (sharedSqueezedRows.h): storedSqueezedRows of them, found through a map of
    // blurRows entries.
    bool sharesSqueezedRows = false;
    int storedSqueezedRows = 0;
};

// Where a render of a small layer at a large radius blurs by the folded aperture under the
// policy ByCost: where the running sums' planes would take more than
// foldedPlaneBytesMin each or their passes sweep more than foldedSweptElementsMin ring
// elements a plane, and the folded sums cost at most foldedCostFactor times the
// elements swept (counted as eight for each column of a blurred row and row of the
// aperture: two prefix sums and a point for each of two hexagons). Measured on 16 x 16
// layers at radius 10000 (tests/tools/renderMemory), a folded term took some 9 ns of a
// thread and a swept element 2. The settings digest's layers (up to 97 x 61 at radius
// 40) take under 0.1 MB a plane and sweep under 10^5 elements: they never come near.
// Tuning knobs; results differ only by the rounding of the two ways.
inline constexpr std::size_t foldedPlaneBytesMin = std::size_t{64} << 20;
inline constexpr double foldedSweptElementsMin = 1 << 26;
inline constexpr double foldedCostFactor = 4.0;

// Whether the render blurs by the folded aperture (the query's policy; ByCost as the
// constants above say).
bool foldsTheAperture(const RenderQuery& query, const BlurGeometry& g, const RowRange& kept);

RenderPlan planRender(const RenderQuery& query);

// What an instance fresh before the render holds after it, as the allocator was asked
// for it [bytes]: the two blocks a plane and the own result, the work buffers, the team
// links and every table, the static curve tables of integer depths included.
std::uint64_t freshInstanceBytes(const RenderQuery& query, const RenderPlan& plan);

}  // namespace quobrel
