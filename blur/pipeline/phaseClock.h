#pragma once
// Where a render's time goes, for benchmarks. When a render is given a clock (a test knob,
// testKnobs.h), the first thread of its parallel region adds the wall time of each phase
// to it, read as it leaves the barrier that ends the phase (so a phase's time includes
// waiting for its slowest thread). Shipped renders have none.

namespace quobrel {

struct PhaseTimes {
    double intoPlanes = 0;  // [s] phase 1: the source into the planes the bands blur
    double bands = 0;       // phase 2: the banded blur
    double glowCopy = 0;    // the unblurred copy (glow)
    double output = 0;      // phase 3: stretch, output stage and conversion into the result
    int renders = 0;
};

// Used by the worker: laps the wall time into the phase fields of a clock, or does
// nothing without one.
class PhaseLaps {
public:
    explicit PhaseLaps(PhaseTimes* times);
    void lap(double PhaseTimes::*phase);

private:
    PhaseTimes* times_;
    double last_ = 0;
};

}  // namespace quobrel
