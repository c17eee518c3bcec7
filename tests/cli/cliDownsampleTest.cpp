// The layer at a reduced resolution, in process: each reduced pixel against a plain
// average of the premultiplied pixels it covers, at every depth, down to one pixel.
#include <gtest/gtest.h>

#include <cmath>

#include "layerDownsample.h"

namespace {

using namespace quobrel;

struct Reduction {
    cv::Size full;
    emulator::Downsample factor;
    cv::Size reduced;
};

void PrintTo(const Reduction& r, std::ostream* os) {
    *os << r.full.width << " x " << r.full.height << " at " << r.factor.num << "/" << r.factor.den;
}

// Codes up to white (16-bit: 32768, where the type would hold 65535), some pixels fully
// transparent, one as bright as the depth allows so that a colour divided by a small
// alpha meets the white clamp.
cv::Mat layerCodes(cv::Size size, int depth, unsigned seed) {
    const double white = depth == CV_8U ? 255 : depth == CV_16U ? 32768 : 1;
    cv::Mat values(size, CV_64FC4);
    cv::RNG rng(seed);
    rng.fill(values, cv::RNG::UNIFORM, 0.0, white);
    values.at<cv::Vec4d>(0, 0) = {white, white, white, white};
    if (size.area() > 2) values.at<cv::Vec4d>(size.height - 1, size.width - 1)[3] = 0;
    cv::Mat codes;
    values.convertTo(codes, CV_MAKETYPE(depth, 4));
    return codes;
}

// The covered block's colours weighted by alpha, averaged, divided by the average alpha,
// in double precision; factors that divide the sides, so that each reduced pixel covers
// a whole block.
cv::Vec4d expectedPixel(const cv::Mat& codes, const Reduction& r, int y, int x, double white) {
    const int by = r.full.height / r.reduced.height, bx = r.full.width / r.reduced.width;
    cv::Vec4d sum = 0;
    for (int j = y * by; j < (y + 1) * by; ++j) {
        for (int i = x * bx; i < (x + 1) * bx; ++i) {
            cv::Vec4d p;
            for (int c = 0; c < 4; ++c) p[c] = codes.depth() == CV_8U    ? codes.at<cv::Vec4b>(j, i)[c]
                                               : codes.depth() == CV_16U ? codes.at<cv::Vec4w>(j, i)[c]
                                                                         : codes.at<cv::Vec4f>(j, i)[c];
            for (int c = 0; c < 3; ++c) sum[c] += p[c] * p[3] / white;
            sum[3] += p[3];
        }
    }
    const double a = sum[3] / (by * bx) / white;
    cv::Vec4d out;
    for (int c = 0; c < 3; ++c) out[c] = a > 0 ? std::min(sum[c] / (by * bx) / a, white) : 0;
    out[3] = sum[3] / (by * bx);
    return out;
}

class LayerDownsample : public ::testing::TestWithParam<Reduction> {};

TEST_P(LayerDownsample, AveragesPremultipliedColoursAtEveryDepth) {
    const Reduction& r = GetParam();
    for (const int depth : {CV_8U, CV_16U, CV_32F}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        const double white = depth == CV_8U ? 255 : depth == CV_16U ? 32768 : 1;
        const cv::Mat codes = layerCodes(r.full, depth, 11);
        const cv::Mat small = cli::downsampleLayer(codes, r.factor);
        ASSERT_EQ(small.size(), r.reduced);
        ASSERT_EQ(small.type(), codes.type());
        cv::Mat got;
        small.convertTo(got, CV_64FC4);
        // Integer codes within the rounding and a float's roundings on the way: the
        // average runs in single precision.
        const double tolerance = depth == CV_32F ? 1e-5 : 0.5 + 1e-3 * white / 255;
        for (int y = 0; y < r.reduced.height; ++y) {
            for (int x = 0; x < r.reduced.width; ++x) {
                const cv::Vec4d want = expectedPixel(codes, r, y, x, white);
                for (int c = 0; c < 4; ++c) {
                    EXPECT_NEAR(got.at<cv::Vec4d>(y, x)[c], want[c], tolerance) << "pixel " << y << ", " << x << ", channel " << c;
                    EXPECT_LE(got.at<cv::Vec4d>(y, x)[c], white);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerDownsample,
                         ::testing::Values(Reduction{{1, 1}, {1, 2}, {1, 1}}, Reduction{{3, 3}, {1, 3}, {1, 1}},
                                           Reduction{{16, 1}, {1, 16}, {1, 1}}, Reduction{{8, 6}, {1, 2}, {4, 3}},
                                           Reduction{{12, 12}, {1, 4}, {3, 3}}));

}  // namespace
