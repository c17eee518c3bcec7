// Prints the error of renders of dark frames with bright lights, single- against
// double-precision sums, over gains and highlight values: the measurement behind the
// switch between them (largestSingleSumValue). Errors are in codes at 8 and 16 bits and
// on the unit scale in float, against the direct convolution of the aperture.
//
//   sumPrecisionSweep [width height]   (1920 1080 by default)
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "output/gainCurves.h"
#include "pipeline/renderKnobs.h"
#include "quobrel/avx2FmaSupport.h"
#include "support/brightLights.h"
#include "support/lensBlurRunner.h"

namespace {

using namespace quobrel;
using namespace quobrel::testsupport;

struct Row {
    int depth;
    int gainMode;  // 2 Exp, 3 Glow
    float gain;
    double darkHigh;  // unit scale; the background spans [darkHigh - 9/255, darkHigh]
    double light;
};

const char* depthName(int depth) { return depth == CV_8U ? "8-bit" : depth == CV_16U ? "16-bit" : "float"; }

// The largest working value of the render: the curve at the lights.
double largestValue(const Row& r) { return std::expm1(std::min(r.gain * r.light, double(largestCurveExponent))); }

}  // namespace

int main(int argc, char** argv) {
    const cv::Size size = argc == 3 ? cv::Size(std::atoi(argv[1]), std::atoi(argv[2])) : cv::Size(1920, 1080);
    const bool avx2 = avx2FmaUsable();
    const Instance instance{avx2 ? CpuPath::Avx2Fma : CpuPath::Baseline, PixelOrder::ARGB, CV_8U, false};
    std::printf("%d x %d, radius 20.3, 40 lights, %s, errors: single sums / double sums\n", size.width,
                size.height, instance.name().c_str());
    std::printf("%-7s %-5s %6s %9s %11s %12s %12s\n", "depth", "mode", "gain", "light", "largest", "single", "double");
    std::vector<Row> rows;
    for (int depth : {CV_8U, CV_16U})
        for (int mode : {2, 3})
            for (float gain : {2.5f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 10.0f, 12.0f, 15.0f, 20.0f, 30.0f, 40.0f, 50.0f})
                rows.push_back({depth, mode, gain, mode == 2 ? 29 / 255.0 : 2 / 255.0, 1.0});
    for (float gain : {1.0f, 2.5f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 10.0f})
        rows.push_back({CV_32F, 2, gain, 29 / 255.0, 1.0});
    for (double light : {2.0, 3.0, 4.0, 8.0, 11.0, 16.0, 40.0, 1e6}) rows.push_back({CV_32F, 2, 2.5f, 29 / 255.0, light});
    for (const Row& r : rows) {
        Instance in = instance;
        in.depth = r.depth;
        BrightLightsFrame f;
        f.depth = r.depth;
        f.size = size;
        f.darkLow = r.darkHigh - 9 / 255.0;
        f.darkHigh = r.darkHigh;
        f.light = r.light;
        f.lights = 40;
        const cv::Mat frame = brightLightsFrame(f);
        const std::vector<cv::Point> pixels = samplePixels(frame, 8);
        const BlurCall call{20.3f, 1, r.gainMode, r.gain, false};
        const std::vector<cv::Vec4d> expected = referenceAt(frame, call, false, false, pixels);
        double errors[2];
        for (int k = 0; k < 2; ++k) {
            const RenderKnobs knobs{.sums = k == 0 ? SumPolicy::AlwaysSingle : SumPolicy::AlwaysDouble};
            errors[k] = largestColourError(runLensBlurWithKnobs(knobs, in, frame, call), expected, false, pixels);
        }
        std::printf("%-7s %-5s %6.1f %9g %11.4g %12.4g %12.4g\n", depthName(r.depth), r.gainMode == 2 ? "Exp" : "Glow",
                    r.gain, r.light, largestValue(r), errors[0], errors[1]);
        std::fflush(stdout);
    }
    return 0;
}
