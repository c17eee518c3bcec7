#include "renderThreads.h"

#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace quobrel::cli {

// Why half: the render is the stage that runs one frame at a time, and the decoding and
// encoding of a 4K PNG frame take about as much processor time as its render on every
// core. A team of every core then competes with the file work for the cores, and its
// threads, each waiting at the render's barriers for whichever of them lost its core,
// spin there for nothing (GCC's run time spins for milliseconds before it sleeps). On 15
// cores a 48-frame 4K PNG sequence ran 1.07 to 1.17 times faster (median 1.10) with 8
// render threads than with 15, for 15 % less processor time (docs/performance.md,
// Sequences). The effect renders with at least 4 threads whatever it is asked, so a
// machine of a few cores is unchanged.
void shareCoresWithFileWork(int framesInFlight) {
    if (framesInFlight <= 1 || std::getenv("OMP_NUM_THREADS") != nullptr) return;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    omp_set_num_threads((cores + 1) / 2);
}

}  // namespace quobrel::cli
