#pragma once
// Several threads on one pass of the blur, each on a piece of the ring's columns.
//
// At large radii a plane has only one or two bands (each several times the reach tall),
// fewer than the threads, and more bands would add context rows that cost more than
// sharing them out gains. Columns share out at a far smaller cost: a step of the running
// sums moves a ring column's value only to the columns next to it. So a piece of columns
// [b, e) run for K steps from the state of [b - K, e + K) gives exactly what the whole
// pass gives there: the wrong values that start at the window's cut ends (nothing beyond
// them) travel one column a step and reach no owned column within K steps. Each thread
// therefore keeps its piece in ring rows of its own, with K columns more either side
// (the halo), runs K steps, publishes the K owned columns at each end of its piece and
// takes its neighbours' into its halo: one exchange every K steps, with the two
// neighbours only. Every owned ring element gets the operations of the lone pass in the
// same order, so a team writes the lone pass's floats, bit for bit, whatever its size.
//
// A thread may hold pieces of two or three passes (the plan of the pipeline's bands): it
// runs block n of each of them before block n + 1 of any. A piece waits only for block
// n - 1 of its neighbours, which never wait for a later block, so the team cannot lock.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <opencv2/core.hpp>

#include "kernel/hexagonKernelSetup.h"
#include "kernel/sumPrecision.h"
#include "kernel/teamLink.h"
#include "support/alignment.h"
#include "support/kernelCalls.h"

namespace quobrel {

// Steps between exchanges, and so the halo's width in ring elements (a multiple of 8).
// Longer blocks wait less often and compute wider halos. Tuning knob; results do not
// depend on it.
inline constexpr int teamBlockSteps = 64;
inline constexpr int teamHalo = teamBlockSteps;
// Most pieces a thread holds at once.
inline constexpr int maxTeamPieces = 3;

// Bytes of a piece's published edges: two sets by block parity, each the left then the
// right edge of the four accumulator rows.
constexpr std::size_t teamEdgeBytes(SumPrecision sums) {
    return 2 * 2 * ringAccumulatorRows * teamHalo * sumBytes(sums);
}

// Bytes of a piece's own ring rows: its `pieceColumns` columns, a halo either side and
// the family's spare elements, in each of the ring's rows.
inline std::size_t teamRingBytes(int pieceColumns, int spareElements, SumPrecision sums) {
    const std::size_t rowElements = static_cast<std::size_t>(pieceColumns + 2 * teamHalo + spareElements);
    return ringRows * roundUpTo64(rowElements * sumBytes(sums));
}

// Whether a pass's pieces may be cut at ring column `cut` (a multiple of 8): not between
// the ring columns of the result's last column and of the end of its last vector, which
// the 8-lane family writes whole from the piece that holds that column.
constexpr bool teamCutAllowed(int cut, int resultColumnOffset, int resultCols) {
    const int lastVectorEnd = (resultCols + 7) / 8 * 8;
    return cut < resultColumnOffset + resultCols || cut >= resultColumnOffset + lastVectorEnd;
}

// One thread's piece of one pass.
struct TeamPiece {
    PassSource source;      // the pass's source (hexagonBlurRows' `in`)
    ResultRows out;         // its result rows, as in hexagonBlurRows
    int ringBegin, ringEnd; // the ring columns it owns: multiples of 8 (ringEnd may be the row's
                            // end), at least teamHalo of them; the pieces of a pass tile the row,
                            // cut where teamCutAllowed
    TeamLink* self;         // its own link; `edges` holds teamEdgeBytes
    const TeamLink* left;   // its neighbours' links, null at the row's ends
    const TeamLink* right;
    std::byte* ring;        // 64-byte aligned, teamRingBytes for its columns
};

namespace teamPassDetail {

struct RunningPiece {
    HexagonKernelSetup setup;   // the pass's impulses live here
    HexagonPass pass;
    int steps;                  // steps the pass runs
    std::size_t leftHalo;       // element of the left edge's first owned column
    std::size_t rightEdge;      // element of the right edge's first column
};

// The ring columns [element, element + teamHalo) of the four accumulator rows to or from
// one side of a parity's edges.
inline void copyEdge(const HexagonPass& pass, std::size_t element, std::size_t elementBytes, std::byte* edges,
                     bool toEdges) {
    const std::size_t bytes = teamHalo * elementBytes;
    // The half row needs no exchange: it depends on the source alone, and every piece
    // computes it over its whole window.
    for (int slot = 0; slot < ringAccumulatorRows; ++slot) {
        std::byte* ringColumns = pass.ring + slot * pass.ringStride + element * elementBytes;
        std::byte* edge = edges + slot * bytes;
        if (toEdges) std::memcpy(edge, ringColumns, bytes);
        else std::memcpy(ringColumns, edge, bytes);
    }
}

inline std::byte* edgeSet(const TeamLink& link, int block, int side, std::size_t elementBytes) {
    const std::size_t sideBytes = ringAccumulatorRows * teamHalo * elementBytes;
    return link.edges + (static_cast<std::size_t>(block & 1) * 2 + side) * sideBytes;
}

}  // namespace teamPassDetail

// Runs the pieces `pieces[0, count)` of one thread, each of a pass of hexagonBlurRows
// with these radius, expansion and sums, every piece's link at 0 before any thread
// starts. Returns false when it stopped because `abandon` was set.
template <class Family>
bool runTeamPieces(const TeamPiece* pieces, int count, float r, bool expand, SumPrecision sums,
                   const std::atomic<bool>& abandon) {
    using namespace teamPassDetail;
    RunningPiece running[maxTeamPieces];
    const std::size_t elementBytes = sumBytes(sums);
    int blocks = 0;
    for (int j = 0; j < count; ++j) {
        const TeamPiece& piece = pieces[j];
        RunningPiece& p = running[j];
        p.setup = makeHexagonKernelSetup(piece.source.rows, piece.source.cols, r, expand, Family::ringSpareFloats, sums);
        const HexagonKernelSetup& k = p.setup;
        HexagonPass pass = makeHexagonPass(k, piece.source, piece.ring, piece.out);
        const int rowEnd = pass.windowEnd;
        pass.windowBegin = piece.left ? piece.ringBegin - teamHalo : 0;
        pass.windowEnd = piece.right ? piece.ringEnd + teamHalo : rowEnd;
        pass.ringStride =
            roundUpTo64(static_cast<std::size_t>(pass.windowEnd - pass.windowBegin + Family::ringSpareFloats) * elementBytes);
        // The result columns of its own ring columns that the rows store. The piece with
        // the last one also writes the 8-lane family's last vector past it
        // (teamCutAllowed keeps those ring columns in the piece); a piece wholly past the
        // stored columns writes nothing.
        const int storedBegin = pass.resultBegin, storedEnd = pass.resultEnd;
        pass.resultBegin = std::clamp(piece.ringBegin - k.resultColumnOffset, storedBegin, storedEnd);
        pass.resultEnd = std::clamp(piece.ringEnd - k.resultColumnOffset, storedBegin, storedEnd);
        if (!piece.right) pass.resultEnd = storedEnd;
        if (pass.resultBegin == storedEnd) pass.resultBegin = pass.resultEnd = storedBegin;
        // Nothing of the ring is read before it is written, but the halos' cut ends read
        // their neighbours' spare elements: defined values, like every other.
        std::memset(piece.ring, 0, ringRows * pass.ringStride);
        p.pass = pass;
        p.steps = std::min(2 * piece.out.end + k.firstResultStep, k.steps);
        p.leftHalo = static_cast<std::size_t>(piece.ringBegin - pass.windowBegin);
        p.rightEdge = static_cast<std::size_t>(piece.ringEnd - teamHalo - pass.windowBegin);
        blocks = std::max(blocks, (p.steps + teamBlockSteps - 1) / teamBlockSteps);
        countCall(Family::calls.blur);
    }
    for (int n = 0; n < blocks; ++n) {
        for (int j = 0; j < count; ++j) {
            const TeamPiece& piece = pieces[j];
            RunningPiece& p = running[j];
            if (n * teamBlockSteps >= p.steps) continue;
            if (n > 0) {
                // The neighbours' owned columns next to this piece, as block n - 1 left them.
                if (piece.left) {
                    if (!waitForTeamBlocks(*piece.left, n, abandon)) return false;
                    copyEdge(p.pass, p.leftHalo - teamHalo, elementBytes, edgeSet(*piece.left, n - 1, 1, elementBytes),
                             false);
                }
                if (piece.right) {
                    if (!waitForTeamBlocks(*piece.right, n, abandon)) return false;
                    copyEdge(p.pass, p.rightEdge + teamHalo, elementBytes, edgeSet(*piece.right, n - 1, 0, elementBytes),
                             false);
                }
            }
            p.pass.stepBegin = n * teamBlockSteps;
            p.pass.stepEnd = p.pass.stepBegin + teamBlockSteps;
            if (sums == SumPrecision::Double) Family::hexagonPassDoubleSums(p.pass);
            else Family::hexagonPass(p.pass);
            if (piece.left) copyEdge(p.pass, p.leftHalo, elementBytes, edgeSet(*piece.self, n, 0, elementBytes), true);
            if (piece.right) copyEdge(p.pass, p.rightEdge, elementBytes, edgeSet(*piece.self, n, 1, elementBytes), true);
            publishTeamBlocks(*piece.self, n + 1);
        }
    }
    return true;
}

}  // namespace quobrel
