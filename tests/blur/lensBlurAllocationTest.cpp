// Once an instance's buffers have grown, a render allocates nothing: counted through
// the global allocation functions, which this test binary replaces.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "pipeline/blurGeometry.h"
#include "support/lensBlurRunner.h"

namespace {
std::atomic<long> allocations{0};
}

// These replacements pair malloc with free by design; GCC, seeing operator delete end in
// free, would warn of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace quobrel {
namespace {

using testsupport::allInstances;
using testsupport::BlurCall;
using testsupport::Instance;
using testsupport::runLensBlur;

TEST(LensBlurAllocation, GrownBuffersServeEveryLaterRenderWithoutAllocating) {
    for (const Instance& instance : allInstances()) {
        cv::Mat large(40, 60, CV_MAKETYPE(instance.depth, 4), cv::Scalar::all(1));
        cv::Mat small(10, 12, CV_MAKETYPE(instance.depth, 4), cv::Scalar::all(1));
        const int edge = instance.opaque ? 4 : 99;
        const BlurCall calls[] = {{7.5f, edge, 2, 2.5f, true}, {3.0f, edge, 3, 1.0f, false}, {1.0f, edge, 1, 2.2f, true}};
        // As large as the largest result: the regular hexagon at radius 7.5 grows by 11 rows.
        cv::Mat destination(large.rows + 2 * expandedRowsFor(8, true), large.cols + expandedColumnsFor(8), large.type());
        for (const BlurCall& call : calls) runLensBlur(instance, large, call, &destination);  // grows

        const long before = allocations.load();
        for (const BlurCall& call : calls) {
            runLensBlur(instance, large, call, &destination);
            runLensBlur(instance, small, call, &destination);
        }
        EXPECT_EQ(allocations.load() - before, 0) << instance.name();
    }
}

}  // namespace
}  // namespace quobrel
