#pragma once
// What every thread of a render's parallel region reads: written before the fork and
// only read afterwards, except `blurred`, whose element p is written by the one thread
// that blurs plane p.

#include <cstddef>
#include <opencv2/core.hpp>

#include "alignedBuffer.h"
#include "blurGeometry.h"
#include "planeBands.h"
#include "rowResampling.h"
#include "sumPrecision.h"

namespace quobrel {

struct BandContext {
    const cv::Mat* in = nullptr;      // source, four interleaved channels
    cv::Mat* result = nullptr;        // result, the type of `in`
    cv::Mat planes[4];                // float planes, paddedRows x paddedCols
    cv::Mat copies[4];                // the same planes whole (planeRows rows), for the glow copy
    float* floatOrigins[4] = {};      // pixel (borderRows, borderCols) of each float plane
    cv::Mat blurred[4];               // the planes' kernel results, filled in phase 2
    PlaneBands bands{0, 0, false, 0, 0, BandPolicy::ByRadius};  // the same for every plane
    PlaneBands doubleSumBands{0, 0, false, 0, 0, BandPolicy::ByRadius};  // the bands of double sums
    AlignedBuffer* bandBuffers = nullptr;  // one kernel work buffer per thread, grown before the fork
    const StretchTable* stretchTable = nullptr;
    const float* linearTable = nullptr;
    const float* curveTable = nullptr;
    // The running sums' precision, decided before the fork at the integer depths (from the
    // curve table). Float images decide after phase 1 from the largest working value, each
    // thread leaving the largest of its rows in its element of `largestValues`.
    SumPrecision sums = SumPrecision::Single;
    float* largestValues = nullptr;
    BlurGeometry geometry;
    bool identityShortcut = false;    // opaque output and no curve
    bool glow = false;                // effective gain mode Glow or Glow (Shine Only)
    int gainMode = 0;                 // effective gain mode
    float radius = 0;
    int edgeMode = 0;
    float gain = 0;
    bool regularHexagon = false;
};

}  // namespace quobrel
