// Prints a digest of lensBlur's results over a fixed set of renders, and the number of
// threads the run time grants a render's region. Run under different thread counts
// (OMP_NUM_THREADS, OMP_THREAD_LIMIT), the digests must be equal: the results do not
// depend on the number of threads.
#include <omp.h>

#include <cstdint>
#include <cstdio>

#include "support/imageDigest.h"
#include "support/lensBlurRunner.h"

int main() {
    using namespace quobrel;
    using namespace quobrel::testsupport;
    std::uint64_t hash = fnv1aStart;
    for (const Instance& instance : allInstances()) {
        for (const cv::Size size : {cv::Size(97, 61), cv::Size(3, 2)}) {
            cv::Mat in(size, CV_MAKETYPE(instance.depth, 4));
            cv::RNG rng(size.area());
            rng.fill(in, cv::RNG::UNIFORM, 0, instance.depth == CV_8U ? 256 : instance.depth == CV_16U ? 32769 : 1.0);
            // The last call's gain takes the double-precision sums, which float images
            // choose inside the parallel region.
            for (const BlurCall& call : {BlurCall{2.5f, 1, 2, 2.5f, true}, BlurCall{0.0f, 4, 3, 0.5f, false},
                                         BlurCall{11.25f, instance.opaque ? 3 : 99, 1, 2.2f, true},
                                         BlurCall{7.5f, 1, 3, 20.0f, false}}) {
                hash = fnv1a(runLensBlur(instance, in, call), hash);
            }
        }
    }
    int granted = 0;
    const int requested = omp_get_max_threads() > 4 ? omp_get_max_threads() : 4;
#pragma omp parallel num_threads(requested)
    {
#pragma omp single
        granted = omp_get_num_threads();
    }
    std::printf("%016llx %d\n", static_cast<unsigned long long>(hash), granted);
    return 0;
}
