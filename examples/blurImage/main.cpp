// Blurs a synthetic image with quobrel::lensBlur: an opaque black 64 x 48 frame with one
// white pixel, which the hexagonal aperture spreads into an even disc. Prints what became
// of a few pixels and exits 1 unless the light spread as it should.
#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>

#include "quobrel/avx2FmaSupport.h"
#include "quobrel/blurMain.h"
#include "quobrel/mathPath.h"

namespace {

constexpr int width = 64, height = 48, lightX = 32, lightY = 24;

// Radius 6 with the Hexagon shape, Exp at gain 2.5, the border's pixels repeated, into
// `out`.
template <quobrel::CpuPath path>
void blur(const cv::Mat& in, cv::Mat& out) {
    quobrel::lensBlur<path, quobrel::PixelOrder::ARGB, std::uint8_t, /*opaqueOutput=*/true>(
        in, 6.0f, quobrel::EdgeMode::Repeat, quobrel::GainMode::Exp, 2.5f, /*regularHexagon=*/false, out.data,
        static_cast<int>(out.step));
}

}  // namespace

int main() {
    // The kernel family and the vector math follow the processor, chosen once.
    const bool avx2Fma = quobrel::avx2FmaUsable();
    quobrel::imaging::initialise();

    // ARGB, 8 bits: opaque black, and one white pixel.
    cv::Mat image(height, width, CV_8UC4, cv::Scalar(255, 0, 0, 0));
    image.at<cv::Vec4b>(lightY, lightX) = cv::Vec4b(255, 255, 255, 255);
    cv::Mat out(height, width, CV_8UC4);
    if (avx2Fma) blur<quobrel::CpuPath::Avx2Fma>(image, out);
    else blur<quobrel::CpuPath::Baseline>(image, out);

    const auto red = [&](int x, int y) { return static_cast<int>(out.at<cv::Vec4b>(y, x)[1]); };
    int lit = 0, opaque = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            lit += red(x, y) > 0;
            opaque += out.at<cv::Vec4b>(y, x)[0] == 255;
        }
    }
    const int centre = red(lightX, lightY), inside = red(lightX + 3, lightY), outside = red(lightX + 10, lightY);
    std::printf("blurImage: %s; centre 255 -> %d, 3 px right 0 -> %d, 10 px right 0 -> %d; %d pixels lit, %d of %d opaque\n",
                avx2Fma ? "AVX2+FMA" : "baseline", centre, inside, outside, lit, opaque, width * height);
    // The white pixel's light is shared evenly over the aperture, and nothing beyond it.
    const bool spread = centre > 0 && centre < 255 && inside >= centre - 1 && inside <= centre + 1 && outside == 0 &&
                        lit > 1 && opaque == width * height;
    std::puts(spread ? "blurImage: ok" : "blurImage: the light did not spread as expected");
    return spread ? 0 : 1;
}
