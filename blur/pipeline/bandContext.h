#pragma once
// What every thread of a render's parallel region reads: written before the fork and
// only read afterwards. The pixels behind the matrix headers are written in the phases
// (bandWorker.h); `largestValues` and `workBuffers` have an element per thread.

#include <cstddef>
#include <opencv2/core.hpp>

#include "kernel/hexagonKernelSetup.h"
#include "kernel/sumPrecision.h"
#include "kernel/teamLink.h"
#include "output/inverseCurveCodes.h"
#include "pipeline/blurGeometry.h"
#include "pipeline/foldedAperture.h"
#include "pipeline/parallelFailure.h"
#include "pipeline/phaseClock.h"
#include "pipeline/planeBands.h"
#include "pipeline/sumPrecisionChoice.h"
#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"
#include "resampling/resamplingTables.h"
#include "support/alignedBuffer.h"

namespace quobrel {

struct BandContext {
    const cv::Mat* in = nullptr;      // source, four interleaved channels
    cv::Mat* result = nullptr;        // result, the type of `in`
    // The float planes phase 1 fills: the hexagon's layer rows with their left and right
    // frame, or the regular hexagon's squeezed padded rows; folded, the layer rows alone.
    cv::Mat planes[4];
    // The regular hexagon's squeezed rows the planes store, and the squeeze entry of each
    // (null: every squeezed row, stored as its own entry; sharedSqueezedRows.h).
    int storedSqueezedRows = 0;
    const int* storedSqueezeEntries = nullptr;
    // Phase 2 by the folded aperture (foldedAperture.h) instead of the bands.
    bool folded = false;
    FoldedAperture fold;
    // What the bands blur: the planes' padded rows through frameRows (the frame above and
    // below is stored as the layer rows it shows), or the regular hexagon's squeeze.
    PassSource blurSources[4];
    const int* frameRows = nullptr;   // the source row each of the paddedRows rows shows
    // The planes' kernel results, filled in phase 2: the rows and columns phase 3 reads of
    // the blurred plane (the kernel's result below blurredTopRows rows), from row
    // firstBlurredRow and column firstBlurredColumn on.
    cv::Mat blurred[4];
    int firstBlurredRow = 0, firstBlurredColumn = 0;
    RowRange keptRows{0, 0};  // the blurred plane's rows phase 3 reads (blurredRowsNeeded)
    cv::Mat copies[4];                // planes of planeRows rows for the unblurred glow copy
    // The same for every plane: the bands of single sums and of double sums taken for the
    // radius alone, and the short ones of bright lights (sumPrecisionChoice.h), indexed by
    // SumChoice::shortBands.
    PlaneBands bandSets[2] = {{0, 0, false, 0, 0, BandPolicy::ByRadius}, {0, 0, false, 0, 0, BandPolicy::ByRadius}};
    // A work buffer per thread, grown before the fork: a band's accumulator rows in
    // phase 2, the rows being finished in phase 3 (finishChunkRows of each plane).
    AlignedBuffer* workBuffers = nullptr;
    // Phase 2's teams (pipeline/bandTeams.h): whether it forms them on each set of bands
    // (with its sums), and each thread's maxTeamPieces links. A
    // thread's pieces keep their ring rows and edges in its work buffer, teamSlotBytes a
    // piece.
    bool teamsByBandSet[2] = {false, false};
    TeamLink* teamLinks = nullptr;
    std::size_t teamSlotBytes = 0;
    int finishChunkRows = 1;
    const SqueezeTable* squeezeTable = nullptr;
    const StretchTable* stretchTable = nullptr;
    const float* linearTable = nullptr;
    const float* curveTable = nullptr;
    // The lookup of the Exp or Gamma inverse (inverseCurveCodes.h), where the driver chose it:
    // inverseCodes points at inverseCodesView then, otherwise it is null.
    InverseCurveCodes inverseCodesView{};
    const InverseCurveCodes* inverseCodes = nullptr;
    // The running sums' precision and bands, decided before the fork at the integer depths
    // (from the curve table). Float images decide after phase 1 from the largest working
    // value, each thread leaving the largest of its rows in its element of `largestValues`.
    SumChoice sumChoice{SumPrecision::Single, false};
    float* largestValues = nullptr;
    PhaseTimes* phaseTimes = nullptr;  // benchmarks' clock (phaseClock.h), or none
    // Where the first thread leaves how phase 2 went, for the choice of teams
    // (teamChoice.h), or none.
    PhaseTwoRun* phaseTwoRun = nullptr;
    SumPolicy sumPolicy = SumPolicy::ByRange;  // the float instances' choice after phase 1
    ParallelFailure* failure = nullptr;  // where a step of the region leaves its exception
    BlurGeometry geometry;
    // Opaque output: every rule of the output stage writes alpha MAX without reading it, so
    // the alpha plane is not framed, squeezed, blurred or stretched, and at 8 and 16 bits
    // not even brought in (float rows are split into all four planes at once).
    bool constantAlpha = false;
    bool identityShortcut = false;    // opaque output and no curve
    bool glow = false;                // effective gain mode Glow or Glow (Shine Only)
    GainMode gainMode = GainMode::None;  // effective gain mode
    float radius = 0;
    EdgeMode edgeMode = EdgeMode::None;
    float gain = 0;
    bool regularHexagon = false;
};

}  // namespace quobrel
