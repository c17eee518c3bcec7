#pragma once
// Phase 2 when the planes have fewer bands than there are threads (large radii: a band is
// several times the reach tall, so a 4K plane has one or two): the threads share the
// bands' passes by pieces of their columns (kernel/teamPass.h). A team writes the lone
// pass's floats bit for bit, so the plan may follow the thread count.
//
// Only passes with double sums (every render above radius 512) are shared so: a team is
// as fast as its slowest member block by block, and single sums, half the work a column,
// did not gain on a busy machine. Measured on 4K 8-bit renders (radiusCostBench, 15
// threads), teams over whole bands: at radius 1000, double sums, 1.4 to 2.6 times faster
// on a quiet machine, 0.9 to 1.5 on a busy one or with 15 threads on 8 cores; at radii 250
// and 400, single sums, 1.0 to 1.3 quiet but 0.7 to 1.2 busy.
//
// The plan lays the bands' ring rows end to end, each weighted by the rows it sweeps, and
// gives every thread an equal share of that line, cut at multiples of 8 columns. A cut
// too close to a band's end moves onto it and a cut too close to the one before merges
// with it (that thread then has nothing), so every piece has at least the minimum width.
// A thread's share may reach into a second or third band: it then runs pieces of each.

#include "kernel/teamPass.h"

namespace quobrel {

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
