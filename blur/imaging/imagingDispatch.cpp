#include "quobrel/mathPath.h"

#include <atomic>

#include "imaging/imagingMathKernels.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/blurAssert.h"

namespace quobrel::imaging {
namespace {

// Constant-initialised to the SSE2 record, so primitives called before initialise()
// (or from static initialisers of other translation units) find a valid path. Atomic
// because the render threads read it while nothing but global setup writes it.
constinit std::atomic<const MathKernels*> activeKernels{&sse2MathKernels};

}  // namespace

MathPath initialise() {
    const MathPath path = avx2FmaUsable() ? MathPath::Avx2 : MathPath::Sse2;
    selectMathPath(path);
    return path;
}

void selectMathPath(MathPath path) {
    if (path == MathPath::Avx2) QUOBREL_ASSERT(avx2FmaUsable());
    activeKernels.store(path == MathPath::Avx2 ? &avx2MathKernels : &sse2MathKernels,
                        std::memory_order_relaxed);
}

const MathKernels& activeMathKernels() { return *activeKernels.load(std::memory_order_relaxed); }

MathPath activeMathPath() { return activeMathKernels().path; }

int activeMathLanes() { return activeMathKernels().lanes(); }

const char* mathPathName(MathPath path) { return path == MathPath::Avx2 ? "AVX2" : "SSE2"; }

}  // namespace quobrel::imaging
