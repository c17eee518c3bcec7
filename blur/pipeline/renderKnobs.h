#pragma once
// The choices a render makes that tests and benchmarks may override: the precision of
// the running sums, the height of the bands, the Exp inverse's code lookup, the teams of
// phase 2, the folded aperture, and a clock for the phases. The shipped renders (lensBlur) always take these
// defaults; only the test-only entry of testKnobs.h passes others.

#include "pipeline/phaseClock.h"
#include "pipeline/planeBands.h"
#include "pipeline/sumPrecisionChoice.h"

namespace quobrel {

enum class TeamPolicy { Learned, Always, Never };

// Where a render blurs by the folded aperture (foldedAperture.h) instead of the running
// sums: where that saves far more memory than it costs (renderPlan.h), or wherever it can
// (filling edges and None, without Expand), or nowhere (for comparisons: the results agree
// within the running sums' rounding).
enum class FoldPolicy { ByCost, Always, Never };

struct RenderKnobs {
    SumPolicy sums = SumPolicy::ByRange;
    BandPolicy bands = BandPolicy::ByRadius;
    // The Exp and Gamma inverses at 8 bits by the lookup of their codes
    // (output/inverseCurveCodes.h); off, by the logarithm or the power per value (for
    // comparisons: the codes are the same).
    bool inverseCodeLookup = true;
    // Phase 2 with fewer bands than threads: by teams of threads on pieces of the bands'
    // columns (pipeline/bandTeams.h) or by whole bands to threads, whichever the render's
    // own times have found faster (pipeline/teamChoice.h); or always one of the two (for
    // comparisons: the floats are the same).
    TeamPolicy bandTeams = TeamPolicy::Learned;
    // The render's team: 0 for the render's own choice, else that many threads (for
    // comparisons: the floats are the same).
    int threads = 0;
    FoldPolicy fold = FoldPolicy::ByCost;
    PhaseTimes* phaseClock = nullptr;  // the caller's; one render at a time may use it
};

}  // namespace quobrel
