// The folded aperture (pipeline/foldedAperture.h): where the shipped renders take it, and
// its blur at the largest radii against the running sums and against what a layer of one
// pixel must give. (Against the direct convolution on every instance: lensBlurReferenceTest.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <string>

#include "pipeline/renderPlan.h"
#include "support/hostImages.h"
#include "support/lensBlurRunner.h"

namespace quobrel {
namespace {

using namespace testsupport;

RenderQuery queryOf(int rows, int cols, float radius, EdgeMode edge, bool regular) {
    RenderQuery q;
    q.rows = rows;
    q.cols = cols;
    q.elementBytes = 1;
    q.opaqueOutput = fillsBorder(edge);
    q.radius = radius;
    q.edgeMode = edge;
    q.gainMode = GainMode::Exp;
    q.gain = 2.5f;
    q.regularHexagon = regular;
    q.threads = 15;
    return q;
}

// Only where the running sums would store or sweep far more than the layer: tiny layers
// at large radii (the regular hexagon's squeeze stores every row of the frame, and every
// pass sweeps the frame's rows and columns). Never the settings digest's layers, never a
// frame of ordinary size, never Expand.
TEST(FoldedAperture, ShippedRendersFoldOnlyWhereTheSumsWouldStoreFarMore) {
    struct Case {
        int rows, cols;
        float radius;
        EdgeMode edge;
        bool regular, folds;
    };
    const Case cases[] = {
        {16, 16, 10000, EdgeMode::Repeat, true, true},  {16, 16, 10000, EdgeMode::Tile, true, true},
        {16, 16, 10000, EdgeMode::Mirror, true, true},  {1, 1, 10000, EdgeMode::Mirror, true, true},
        {100, 100, 10000, EdgeMode::Tile, true, true},  {16, 16, 2500, EdgeMode::Repeat, true, true},
        {16, 16, 10000, EdgeMode::Repeat, false, true},  // the hexagon stores layer rows, but sweeps the frame
        {16, 16, 10000, EdgeMode::None, true, true},     // the running sums sweep the aperture's reach
        {1, 1, 10000, EdgeMode::Tile, false, true},      {64, 64, 10000, EdgeMode::Mirror, false, true},
        {16, 16, 10000, EdgeMode::Expand, true, false},  // the output itself is large
        {16, 16, 10000, EdgeMode::Expand, false, false}, {300, 1000, 10000, EdgeMode::Repeat, true, false},
        {61, 97, 40, EdgeMode::Mirror, true, false},      {1, 1, 40, EdgeMode::Tile, true, false},
        {70, 9, 40, EdgeMode::Repeat, true, false},       {2160, 3840, 2000, EdgeMode::Repeat, true, false},
        {1080, 1920, 10000, EdgeMode::Mirror, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planRender(queryOf(c.rows, c.cols, c.radius, c.edge, c.regular)).folded, c.folds)
            << c.cols << " x " << c.rows << " radius " << c.radius << " edge " << static_cast<int>(c.edge)
            << (c.regular ? " regular" : " hexagon");
    }
}

// Every pixel of the frame around a layer of one pixel shows that pixel, so at any radius
// the blur gives it back: as the shipped render folds it at the largest radius.
TEST(FoldedAperture, ALayerOfOnePixelComesBackAtTheLargestRadius) {
    for (const int depth : {CV_8U, CV_16U, CV_32F}) {
        for (const bool opaque : {false, true}) {
            const Instance instance{CpuPath::Baseline, PixelOrder::ARGB, depth, opaque};
            cv::Mat in = randomHostImage(1, 1, depth, 5 + depth);
            if (!opaque) {
                // Straight alpha: colours weighted by an alpha of a half come back divided by it.
                if (depth == CV_8U) in.at<cv::Vec4b>(0, 0)[0] = 128;
                else if (depth == CV_16U) in.at<cv::Vec4w>(0, 0)[0] = 16384;
                else in.at<cv::Vec4f>(0, 0)[0] = 0.5f;
            }
            for (const int edge : {1, 3, 4}) {
                const cv::Mat out = runLensBlur(instance, in, BlurCall{10000.0f, edge, 2, 2.5f, true});
                cv::Mat a, b;
                in.convertTo(a, CV_64F);
                out.convertTo(b, CV_64F);
                const double tolerance = depth == CV_32F ? 1e-5 : 1.0;
                // Opaque output writes alpha white whatever the layer's.
                for (int c = opaque ? 1 : 0; c < 4; ++c) {
                    EXPECT_NEAR(b.at<cv::Vec4d>(0, 0)[c], a.at<cv::Vec4d>(0, 0)[c], tolerance)
                        << instance.name() << " edge " << edge << " channel " << c;
                }
            }
        }
    }
}

// At a radius a hundred times a small layer's size, the folded aperture and the running
// sums (which sum in double there) give the same floats within the sums' rounding, in
// every edge mode it takes and both shapes.
TEST(FoldedAperture, AgreesWithTheRunningSumsAtLargeRadii) {
    const Instance instance{CpuPath::Baseline, PixelOrder::BGRA, CV_32F, false};
    const cv::Mat in = randomHostImage(4, 6, CV_32F, 46);
    RenderKnobs folded, swept;
    folded.fold = FoldPolicy::Always;
    swept.fold = FoldPolicy::Never;
    for (const int edge : {0, 1, 3, 4}) {
        for (const bool regular : {false, true}) {
            for (const int gainMode : {2, 3}) {
                const BlurCall call{1500.25f, edge, gainMode, 2.5f, regular};
                const cv::Mat a = runLensBlurWithKnobs(folded, instance, in, call);
                const cv::Mat b = runLensBlurWithKnobs(swept, instance, in, call);
                ASSERT_EQ(a.size(), b.size());
                EXPECT_LE(cv::norm(a.reshape(1), b.reshape(1), cv::NORM_INF), 2e-5)
                    << "edge " << edge << (regular ? " regular" : " hexagon") << " gain mode " << gainMode;
            }
        }
    }
}

}  // namespace
}  // namespace quobrel
