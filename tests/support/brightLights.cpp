/*
 * Draws frames of dark noise with small bright squares and measures how far a render of them lies
 * from the reference blur. A frame goes both to the render under test and to the reference, which
 * is worked out only at a list of sampled pixels. The same list must then go to the error measure,
 * which pairs expected values with pixels by index. The channel order flag must also agree
 * throughout, since it decides which channel is skipped as alpha.
 */
#include "support/brightLights.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "support/referenceLensBlur.h"

namespace quobrel::testsupport {

namespace {

// Full scale at 16 bits is 32768 and not 65535, so 0.5 becomes 16384.
double unitScale(int depth) { return depth == CV_8U ? 255.0 : depth == CV_16U ? 32768.0 : 1.0; }

// Expects four interleaved channels. At the integer depths the value is rounded and clamped, so a
// light of 2.0 at 8 bits, code 510, is stored as 255.
void setPixel(cv::Mat& m, int y, int x, int ch, double value) {
    switch (m.depth()) {
        case CV_8U: m.ptr<std::uint8_t>(y)[4 * x + ch] = cv::saturate_cast<std::uint8_t>(value); break;
        case CV_16U: m.ptr<std::uint16_t>(y)[4 * x + ch] = cv::saturate_cast<std::uint16_t>(value); break;
        default: m.ptr<float>(y)[4 * x + ch] = static_cast<float>(value); break;
    }
}

double pixelCode(const cv::Mat& m, int y, int x, int ch) {
    switch (m.depth()) {
        case CV_8U: return m.ptr<std::uint8_t>(y)[4 * x + ch];
        case CV_16U: return m.ptr<std::uint16_t>(y)[4 * x + ch];
        default: return m.ptr<float>(y)[4 * x + ch];
    }
}

}  // namespace

cv::Mat brightLightsFrame(const BrightLightsFrame& f) {
    const double scale = unitScale(f.depth);
    const auto code = [&](double unit) { return f.depth == CV_32F ? unit : std::round(unit * scale); };
    cv::Mat frame(f.size, CV_MAKETYPE(f.depth, 4));
    std::mt19937 generator(f.seed);
    std::uniform_real_distribution<double> dark(f.darkLow, f.darkHigh);
    const int alpha = f.bgra ? 3 : 0;
    // The alpha channel draws no random number, so both channel orders get the same colour
    // sequence from one seed.
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            for (int ch = 0; ch < 4; ++ch) setPixel(frame, y, x, ch, code(ch == alpha ? 1.0 : dark(generator)));
    // Keeps the 3 x 3 squares inside the frame, which must therefore be at least 3 pixels each
    // way. Squares may overlap.
    std::uniform_int_distribution<int> row(1, frame.rows - 2), col(1, frame.cols - 2);
    for (int k = 0; k < f.lights; ++k) {
        const int y = row(generator), x = col(generator);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                for (int ch = 0; ch < 4; ++ch)
                    if (ch != alpha) setPixel(frame, y + dy, x + dx, ch, code(f.light));
    }
    return frame;
}

// `step` must be at least 1. With a step of 4, row 0 starts at column 0, row 4 at column 1, row 8
// at column 2, and row 16 at column 0 again.
std::vector<cv::Point> samplePixels(const cv::Mat& frame, int step) {
    std::vector<cv::Point> pixels;
    for (int y = 0; y < frame.rows; y += step)
        for (int x = (y / step) % step; x < frame.cols; x += step) pixels.push_back({x, y});
    return pixels;
}

std::vector<cv::Vec4d> referenceAt(const cv::Mat& frame, const BlurCall& call, bool bgra, bool opaque,
                                   const std::vector<cv::Point>& pixels) {
    // Filled by position: `opaque` comes before `bgra` here, the reverse of the parameter list,
    // and a swap of the two would still compile.
    const ReferenceBlurSettings settings{call.radius, call.edgeMode, call.gainMode, call.gain,
                                         call.regularHexagon, opaque, bgra};
    return referenceLensBlurAt(frame, settings, pixels);
}

double largestColourError(const cv::Mat& render, const std::vector<cv::Vec4d>& expected, bool bgra,
                          const std::vector<cv::Point>& pixels) {
    const int alpha = bgra ? 3 : 0;
    const double top = render.depth() == CV_8U ? 255.0 : 65535.0;
    double largest = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            if (ch == alpha) continue;
            double e = expected[i][ch];
            // Brings the reference to an integer code: NaN and negative values become 0, the rest
            // is rounded and capped at `top`. Float renders are compared with the unrounded
            // reference.
            if (render.depth() != CV_32F) e = std::isnan(e) || e <= 0 ? 0 : std::min(top, std::nearbyint(e));
            const double a = pixelCode(render, pixels[i].y, pixels[i].x, ch);
            largest = std::max(largest, std::abs(a - e));
        }
    }
    return largest;
}

}  // namespace quobrel::testsupport
