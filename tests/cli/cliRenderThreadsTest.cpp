// The render threads of a sequence (renderThreads.h), in process.
#include <gtest/gtest.h>
#include <omp.h>
#include <stdlib.h>

#include <algorithm>
#include <thread>

#include "renderThreads.h"

namespace {

// The calls share the process's OpenMP thread count, so the two that must leave it alone run
// before the one that lowers it.
TEST(RenderThreads, HalfTheCoresWithFramesInFlightUnlessTheUserChose) {
    unsetenv("OMP_NUM_THREADS");
    const int before = omp_get_max_threads();
    quobrel::cli::shareCoresWithFileWork(1);
    EXPECT_EQ(omp_get_max_threads(), before) << "one frame at a time keeps every thread";

    setenv("OMP_NUM_THREADS", "3", 1);
    quobrel::cli::shareCoresWithFileWork(8);
    EXPECT_EQ(omp_get_max_threads(), before) << "the user's count is kept";

    unsetenv("OMP_NUM_THREADS");
    quobrel::cli::shareCoresWithFileWork(8);
    // hardware_concurrency may return 0 when the count is unknown; that is taken as one core.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Half rounded up: 5 cores give 3 threads, and 1 core still gives 1, not 0.
    EXPECT_EQ(omp_get_max_threads(), (cores + 1) / 2);
}

}  // namespace
