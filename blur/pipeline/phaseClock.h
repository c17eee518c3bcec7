#pragma once
// Where a render's time goes, for benchmarks and for the choice of teams. When a render
// is given a clock (a test knob, testKnobs.h), the first thread of its parallel region
// adds the wall time of each phase to it, read as it leaves the barrier that ends the
// phase (so a phase's time includes waiting for its slowest thread). Shipped renders
// have none; they time only phase 2, where they may choose teams.

namespace quobrel {

struct PhaseTimes {
    double intoPlanes = 0;  // [s] phase 1: the source into the planes the bands blur
    double bands = 0;       // phase 2: the banded blur
    double glowCopy = 0;    // the unblurred copy (glow)
    double output = 0;      // phase 3: stretch, output stage and conversion into the result
    int renders = 0;
};

// How a render's phase 2 went, for the choice of teams (teamChoice.h): written by the
// first thread of the region.
struct PhaseTwoRun {
    double seconds = 0;  // wall time, waiting for the slowest thread included
    int bandSet = 0;     // SumChoice::shortBands as an int
    bool teams = false;  // by teams, else by whole bands
};

// Wall time [s] from an arbitrary origin.
double wallSeconds();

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
