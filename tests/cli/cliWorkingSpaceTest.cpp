// quobrel render --working-space: linear light against the emulator's float render of the
// input converted to linear light by OpenImageIO (ImageBufAlgo, not the tool's code) and
// converted back, one case per kind of file; as-is is the render without the option.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "support/cliSupport.h"
#include "support/imageColourConversion.h"

namespace {

using namespace quobrel::clitest;
using quobrel::emulator::EffectParams;
using quobrel::emulator::Host;
using quobrel::emulator::RenderRequest;
using ::testing::HasSubstr;

const cv::Size frame{24, 18};

// The largest difference between a written file and the reference floats, in the
// file's codes (floats: in value).
double largestDifference(const cv::Mat& file, const cv::Mat& reference) {
    if (file.size() != reference.size() || file.channels() != 4) return INFINITY;
    const double max = file.depth() == CV_8U ? 255 : file.depth() == CV_16U ? 65535 : 1;
    double worst = 0;
    for (int y = 0; y < file.rows; ++y) {
        for (int x = 0; x < file.cols; ++x) {
            for (int c = 0; c < 4; ++c) {
                const double expected = file.depth() == CV_32F ? reference.at<cv::Vec4f>(y, x)[c]
                                                               : std::round(std::clamp<double>(reference.at<cv::Vec4f>(y, x)[c], 0, 1) * max);
                const double got = file.depth() == CV_8U    ? file.at<cv::Vec4b>(y, x)[c]
                                   : file.depth() == CV_16U ? file.at<cv::Vec4w>(y, x)[c]
                                                            : file.at<cv::Vec4f>(y, x)[c];
                worst = std::max(worst, std::abs(got - expected));
            }
        }
    }
    return worst;
}

struct LinearCase {
    const char* name;
    int cvDepth;
    const char *input, *output;
    std::vector<std::string> options;
    EffectParams params;
    Host host = Host::AfterEffects;
    double tolerance = 1;  // codes of the output; in value for float
};

void PrintTo(const LinearCase& c, std::ostream* os) { *os << c.name; }

const LinearCase linearCases[] = {
    {"Png8", CV_8U, "in.png", "out.png", {"--radius", "6"}, {.radius = 6}},
    {"Tiff16GlowMirror", CV_16U, "in.tif", "out.tif", {"--radius", "5", "--gain-type", "glow", "--edge", "mirror"},
     {.radius = 5, .gainType = 4, .edge = 4}},
    {"ExrFloatExpand", CV_32F, "in.exr", "out.exr", {"--radius", "4", "--edge", "expand", "--shape", "hexagon"},
     {.radius = 4, .edge = 2, .shape = 1}, Host::AfterEffects, 1e-5},
    {"Png8ToLinearExr", CV_8U, "in.png", "out.exr", {"--radius", "7", "--depth", "32", "--gain", "4"},
     {.radius = 7, .gain = 4}, Host::AfterEffects, 1e-5},
    {"Png8InPremiere", CV_8U, "in.png", "out.png", {"--radius", "3", "--host", "premiere", "--gain-type", "gamma"},
     {.radius = 3, .gainType = 2}, Host::PremierePro},
};

class RenderLinear : public ::testing::TestWithParam<LinearCase> {};

TEST_P(RenderLinear, IsTheFloatRenderOfTheInputInLinearLight) {
    const LinearCase& c = GetParam();
    ScratchDirectory dir;
    const cv::Mat in = randomImage(frame, c.cvDepth, 4, 17, true);
    writeImageFile(dir / c.input, in);
    std::vector<std::string> args{"render", dir / c.input, dir / c.output, "--working-space", "linear"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_THAT(run.out, HasSubstr("float in linear light"));

    // The file's values as floats, v / max as the tool reads them (codesFromFile), then
    // in linear light. Single precision matters: where Expand spreads a little alpha far
    // out, the colour divided by it turns an ulp of difference into a visible one.
    const cv::Mat values = codesFromFile(in, 32);
    const cv::Mat linear = c.cvDepth == CV_32F ? values : quobrel::testsupport::colourConverted(values, "sRGB", "linear");
    RenderRequest request;
    request.host = c.host;
    request.params = c.params;
    const cv::Mat rendered = emulatorRender(linear, request);
    const cv::Mat out = readImageFile(dir / c.output);
    const bool floatOutput = out.depth() == CV_32F;
    EXPECT_EQ(out.depth(), std::string(c.output).ends_with(".exr") ? CV_32F : c.cvDepth);
    const cv::Mat expected = floatOutput ? rendered : quobrel::testsupport::colourConverted(rendered, "linear", "sRGB");
    EXPECT_LE(largestDifference(out, expected), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(EachKindOfFile, RenderLinear, ::testing::ValuesIn(linearCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Linear light is a different render: brighter discs on a dark ground, not the same pixels.
TEST(RenderLinear, DiffersFromTheRenderAsIs) {
    ScratchDirectory dir;
    cv::Mat in(frame, CV_8UC4, cv::Scalar(25, 25, 25, 255));
    in(cv::Rect(10, 8, 2, 2)).setTo(cv::Scalar(150, 150, 150, 255));
    writeImageFile(dir / "in.png", in);
    for (const char* space : {"as-is", "linear"}) {
        const ToolRun run = runTool({"render", dir / "in.png", dir / (std::string(space) + ".png"), "--radius", "4",
                                     "--working-space", space});
        ASSERT_EQ(run.status, 0) << describe(run);
    }
    const cv::Mat asIs = readImageFile(dir / "as-is.png"), linear = readImageFile(dir / "linear.png");
    // The disc around the light outweighs the ground more in linear light.
    EXPECT_GT(linear.at<cv::Vec4b>(9, 13)[0], asIs.at<cv::Vec4b>(9, 13)[0]);
    EXPECT_EQ(linear.at<cv::Vec4b>(1, 1), asIs.at<cv::Vec4b>(1, 1));  // the ground away from it: 25 either way
}

// as-is, given or not, is the render the tool always made.
TEST(RenderAsIs, IsTheRenderWithoutTheOption) {
    ScratchDirectory dir;
    const cv::Mat in = randomImage(frame, CV_16U, 4, 23);
    writeImageFile(dir / "in.tif", in);
    for (const char* name : {"given.tif", "default.tif"}) {
        std::vector<std::string> args{"render", dir / "in.tif", dir / name, "--radius", "5", "--gain-type", "glow"};
        if (std::string(name) == "given.tif") args.insert(args.end(), {"--working-space", "AS-IS"});
        const ToolRun run = runTool(args);
        ASSERT_EQ(run.status, 0) << describe(run);
    }
    RenderRequest request;
    request.params = {.radius = 5, .gainType = 4};
    const cv::Mat expected = fileFromCodes(emulatorRender(codesFromFile(in, 16), request));
    EXPECT_EQ(firstDifference(readImageFile(dir / "given.tif"), expected), "equal");
    EXPECT_EQ(firstDifference(readImageFile(dir / "default.tif"), expected), "equal");
}

TEST(RenderLinear, RefusesTheLegacyRenderAndUnknownSpaces) {
    ScratchDirectory dir;
    writeImageFile(dir / "in.png", randomImage(frame, CV_8U, 4, 1));
    ToolRun run = runTool({"render", dir / "in.png", dir / "out.png", "--working-space", "linear", "--host", "ae-legacy"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("--working-space linear: the render in linear light is a float render"));
    run = runTool({"render", dir / "in.png", dir / "out.png", "--working-space", "log"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("--working-space: 'log' is not one of as-is, linear"));
    EXPECT_THAT(dir.names(), ::testing::ElementsAre("in.png"));
}

}  // namespace
