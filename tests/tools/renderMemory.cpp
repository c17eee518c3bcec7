// Renders one frame with lensBlur into a buffer of the caller's, as a host does, and
// prints the render's time, the peak resident size of the process before and after it
// and the blur's memory estimate. Run by hand, or under /usr/bin/time -v:
//   renderMemory ROWS COLS DEPTH RADIUS EDGE SHAPE [OPAQUE] [GAIN_MODE] [RENDERS]
// DEPTH 8, 16 or 32; EDGE 0 None, 1 Repeat, 3 Tile, 4 Mirror, 99 Expand; SHAPE 0 Hexagon,
// 1 Regular Hexagon; OPAQUE 0 or 1 (default 1 where the edge fills a border); GAIN_MODE
// 0 to 4 (default 2, Exp at gain 2.5); RENDERS (default 1) in a row, the time of each.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>

#include "quobrel/avx2FmaSupport.h"
#include "quobrel/blurMemory.h"
#include "quobrel/mathPath.h"
#include "support/lensBlurRunner.h"

namespace {

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quobrel;
    using namespace quobrel::testsupport;
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s ROWS COLS DEPTH RADIUS EDGE SHAPE [OPAQUE] [GAIN_MODE] [RENDERS]\n", argv[0]);
        return 2;
    }
    const int rows = std::atoi(argv[1]), cols = std::atoi(argv[2]), depth = std::atoi(argv[3]);
    const float radius = static_cast<float>(std::atof(argv[4]));
    const int edge = std::atoi(argv[5]);
    const bool regular = std::atoi(argv[6]) != 0;
    const bool fills = edge == 1 || edge == 3 || edge == 4;
    const bool opaque = fills && (argc > 7 ? std::atoi(argv[7]) != 0 : true);
    const int gainMode = argc > 8 ? std::atoi(argv[8]) : 2;
    const int renders = argc > 9 ? std::atoi(argv[9]) : 1;
    imaging::initialise();

    Instance instance;
    instance.path = avx2FmaUsable() ? CpuPath::Avx2Fma : CpuPath::Baseline;
    instance.depth = depth == 8 ? CV_8U : depth == 16 ? CV_16U : CV_32F;
    instance.opaque = opaque;
    cv::Mat in(rows, cols, CV_MAKETYPE(instance.depth, 4));
    cv::randu(in, 0, instance.depth == CV_32F ? 1.0 : instance.depth == CV_16U ? 32768 : 256);
    const BlurCall call{radius, edge, gainMode, 2.5f, regular};
    const int elementBytes = depth == 8 ? 1 : depth == 16 ? 2 : 4;
    const unsigned long long estimate = lensBlurMemoryBytes(rows, cols, elementBytes, opaque, radius,
                                                            static_cast<EdgeMode>(edge), static_cast<GainMode>(gainMode),
                                                            2.5f, regular, true);
    // The output's size, from a render of a 1 x 1 layer with the same settings grown as this one grows.
    const int e = edge == 99 ? static_cast<int>(std::ceil(radius)) : 0;
    const int grownRows = e > 0 ? (regular ? static_cast<int>(std::ceil((e + 1) / 0.8660254037844386)) : e) : 0;
    cv::Mat out(rows + 2 * grownRows, cols + (e > 0 ? 2 * e + 1 : 0), in.type());
    const double before = peakResidentMegabytes();
    for (int k = 0; k < renders; ++k) {
        const auto start = std::chrono::steady_clock::now();
        runLensBlur(instance, in, call, &out);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("render %d: %.3f s\n", k + 1, seconds);
    }
    std::printf("peak resident before the render %.1f MB, after %.1f MB (the render's %.1f MB); estimate %.1f MB\n",
                before, peakResidentMegabytes(), peakResidentMegabytes() - before, estimate / 1e6);
    return 0;
}
