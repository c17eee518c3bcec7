/*
 * Adds wall time to a render's phase totals; each lap charges the time since the previous one, so
 * laps must follow phase order.
 */
#include "pipeline/phaseClock.h"

#include <omp.h>

namespace quobrel {

double wallSeconds() { return omp_get_wtime(); }

PhaseLaps::PhaseLaps(PhaseTimes* times) : times_(times) {
    if (times_) {
        last_ = omp_get_wtime();
        ++times_->renders;
    }
}

void PhaseLaps::lap(double PhaseTimes::*phase) {
    if (!times_) return;
    const double now = omp_get_wtime();
    times_->*phase += now - last_;
    last_ = now;
}

}  // namespace quobrel
