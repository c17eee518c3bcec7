#pragma once
// The blur library's entry: lensBlur, the hexagonal lens blur of one 4-channel image.
//
// Rules shared by the whole library:
//  - Ownership: the caller owns the source pixels and the destination buffer and keeps
//    them alive during the call. Each of the 24 instances owns its working buffers for
//    the life of the process; they grow to the largest job met and never shrink, so
//    once grown a render allocates nothing. Matrix headers never own pixels.
//  - Strides are in bytes; every working-plane row starts on a 64-byte boundary and its
//    spare floats are zero, so 8-lane loops may read past the last column.
//  - Threads: one OpenMP parallel region per call, of at least four threads. Calls of
//    one instance are serialised by that instance's own lock; different instances share
//    nothing and may run at once.
//  - Preconditions are checked and reported as quobrel::AssertionFailure (blurAssert.h)
//    whose message is the failed expression. lensBlur checks every argument before its
//    parallel region, so a bad call leaves the instance as it was and usable; nothing
//    thrown inside the region escapes it (the first exception is rethrown after it).

#include <cstdint>
#include <opencv2/core.hpp>

#include "quobrel/blurSelectors.h"
#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"

namespace quobrel {

// The largest radius [pixels]: the effect's largest Radius, for which the planes and the
// running sums are sized.
inline constexpr float lensBlurRadiusMax = 10000.0f;

// The matrix type of a depth's images: CV_8UC4, CV_16UC4 or CV_32FC4.
template <class Pixel>
constexpr int cvType() {
    if constexpr (sizeof(Pixel) == 1) return CV_8UC4;
    else if constexpr (sizeof(Pixel) == 2) return CV_16UC4;
    else return CV_32FC4;
}

// Blurs `in` (rows x cols, both at least 1, four channels in `order`: CV_8UC4,
// CV_16UC4 with codes 0 ... 32768, or CV_32FC4 as Pixel says) with the hexagonal
// aperture of `radius` pixels (0 to lensBlurRadiusMax, a multiple of 1/256).
//  - edgeMode: None, Repeat, Tile, Mirror (opaque instances need one of these three),
//    Expand (the result grows by the blur's reach, R = ceil(radius): R + 1
//    columns on the left and R on the right, since the kernel centres source column k
//    on result column k + R + 1 and its aperture ends R columns further
//    (expandedColumnsFor); R rows above and below for the hexagon, and for the regular
//    hexagon, which the stretch spreads further, ceil((R + 1) / (sqrt(3)/2)):
//    expandedRowsFor, both in blurExtent.h. Nothing grows at R = 0);
//  - gainMode: None, Gamma, Exp, Glow, GlowShineOnly, with `gain` (finite);
//  - regularHexagon: the regular-hexagon aperture (the caller has scaled the radius);
//  - retPtr, retPtrSrep: where the result pixels go and their row stride in bytes (at
//    least a result row's bytes); with retPtr null the result lives in the instance's
//    own buffer until its next call.
// Returns a header over the result, of the type of `in`.
template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
cv::Mat lensBlur(const cv::Mat& in, float radius, EdgeMode edgeMode, GainMode gainMode, float gain, bool regularHexagon,
                 std::uint8_t* retPtr, int retPtrSrep);

// Expands `each(prefix, path, order, Pixel, opaque)` for the twelve instances of a kernel
// family.
#define QUOBREL_FOR_EACH_INSTANCE_OF(each, prefix, path)   \
    each(prefix, path, PixelOrder::ARGB, std::uint8_t, true)    \
    each(prefix, path, PixelOrder::ARGB, std::uint16_t, true)   \
    each(prefix, path, PixelOrder::ARGB, float, true)           \
    each(prefix, path, PixelOrder::ARGB, std::uint8_t, false)   \
    each(prefix, path, PixelOrder::ARGB, std::uint16_t, false)  \
    each(prefix, path, PixelOrder::ARGB, float, false)          \
    each(prefix, path, PixelOrder::BGRA, std::uint8_t, true)    \
    each(prefix, path, PixelOrder::BGRA, std::uint16_t, true)   \
    each(prefix, path, PixelOrder::BGRA, float, true)           \
    each(prefix, path, PixelOrder::BGRA, std::uint8_t, false)   \
    each(prefix, path, PixelOrder::BGRA, std::uint16_t, false)  \
    each(prefix, path, PixelOrder::BGRA, float, false)

#define QUOBREL_LENS_BLUR(prefix, path, order, Pixel, opaque)                                               \
    prefix template cv::Mat lensBlur<path, order, Pixel, opaque>(const cv::Mat&, float, EdgeMode, GainMode, float, \
                                                                 bool, std::uint8_t*, int);
#define QUOBREL_LENS_BLUR_INSTANCES(prefix, path) QUOBREL_FOR_EACH_INSTANCE_OF(QUOBREL_LENS_BLUR, prefix, path)

// The 24 instances are built in the library.
QUOBREL_LENS_BLUR_INSTANCES(extern, CpuPath::Baseline)
QUOBREL_LENS_BLUR_INSTANCES(extern, CpuPath::Avx2Fma)

}  // namespace quobrel
