#pragma once
// Phase 2 when the planes have fewer bands than there are threads (large radii: a band is
// several times the reach tall, so a 4K plane has one or two): the threads share the
// bands' passes by pieces of their columns (kernel/teamPass.h). A team writes the lone
// pass's floats bit for bit, so the plan may follow the thread count.
//
// A team is as fast as its slowest member block by block, so on a machine shared with
// other work it may lose to whole bands, which wait for nobody. So shipped renders choose
// between the two by their own times (teamChoice.h), from a prior where teams gain even
// then (teamsShareTheBands). Measured on 4K 8-bit renders (radiusCostBench,
// 15 threads), teams over whole bands: at radius 1000, double sums (two bands a plane),
// 1.4 to 1.9 times faster on a quiet machine, 0.7 to 1.2 on a busy one (other guests, or
// six busy loops beside the 15 threads); at radius 400, single sums (one band a plane),
// 1.5 quiet and 1.0 to 1.05 busy; at radius 250, single sums (two bands a plane), 1.0 to
// 1.2 quiet but 0.75 busy, and 0.68 to 0.75 busy with the three planes of opaque output
// (six bands for fifteen threads).
//
// The plan lays the bands' ring rows end to end, each weighted by the rows it sweeps, and
// gives every thread an equal share of that line, cut at multiples of 8 columns. A cut
// too close to a band's end moves onto it and a cut too close to the one before merges
// with it (that thread then has nothing), so every piece has at least the minimum width.
// A thread's share may reach into a second or third band: it then runs pieces of each.

#include "kernel/teamPass.h"

namespace quobrel {

// Whether phase 2 shares `blurredBands` bands among `threads` threads by teams before it
// has measured either way: with double sums wherever some threads would have no band,
// with single sums (half the work a column, so the exchanges weigh more) only where at
// most a third of them would have one (one band a plane at 4K: radius 400; not radius
// 250's two).
constexpr bool teamsShareTheBands(int blurredBands, int threads, SumPrecision sums) {
    return sums == SumPrecision::Double ? blurredBands < threads : 3 * blurredBands <= threads;
}

// Narrowest piece worth a thread: its halos add 2 x teamHalo columns to compute. Tuning
// knob; results do not depend on it.
inline constexpr int minimumTeamPieceColumns = 4 * teamHalo;
// Most threads a plan is made for; with more, phase 2 hands whole bands to threads.
inline constexpr int maxTeamThreads = 256;

// A piece of the plan and the links of the pieces next to it: thread x maxTeamPieces +
// slot, -1 at the row's ends.
struct PlannedPiece {
    int band;
    int ringBegin, ringEnd;
    int leftLink, rightLink;
};

struct ThreadPieces {
    int count = 0;
    PlannedPiece pieces[maxTeamPieces];
};

struct TeamPlanInput {
    const int* bandRows;  // rows each band sweeps, its weight
    int bands;
    int rowElements;      // elements of a ring row, the same for every band
    int resultColumnOffset, resultCols;  // of the passes (teamCutAllowed)
    int threads;
};

// The pieces of thread `thread`. False when the plan would give some thread more than
// maxTeamPieces pieces, or `threads` exceeds maxTeamThreads: then no thread may use it.
// The same on every thread.
bool planBandTeam(const TeamPlanInput& in, int thread, ThreadPieces& out);

}  // namespace quobrel
