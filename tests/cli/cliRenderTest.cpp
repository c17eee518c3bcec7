// quobrel render, run as a user runs it: the files it writes against the files it read
// (round trips through the host's copy) and against the emulator's own render of the
// same request, exactly: reading and writing files must not change a pixel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "support/cliSupport.h"

namespace {

using namespace quobrel::clitest;
using quobrel::emulator::EffectParams;
using quobrel::emulator::Host;
using quobrel::emulator::RenderRequest;
using ::testing::HasSubstr;

const cv::Size smallFrame{24, 18};


// ---- Round trips: Radius 0 with Exp is the host's copy --------------------------------

struct RoundTrip {
    const char* name;
    const char* file;
    int cvDepth, channels;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class RenderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RenderRoundTrip, TheHostCopyGivesTheFileBack) {
    const RoundTrip& c = GetParam();
    ScratchDirectory dir;
    cv::Mat in = randomImage(smallFrame, c.cvDepth, c.channels, 7);
    if (c.channels == 4) {
        // Straight alpha, not premultiplied on the way in or out: a partly transparent
        // pixel keeps its colour, and a transparent one keeps a colour at all.
        const double max = c.cvDepth == CV_8U ? 255 : c.cvDepth == CV_16U ? 65535 : 1;
        const cv::Vec4d partly{200 / 255.0, 100 / 255.0, 50 / 255.0, 64 / 255.0}, clear{0.8, 0.6, 0.4, 0};
        for (int i = 0; i < 4; ++i) {
            const double v[2] = {partly[i] * max, clear[i] * max};
            for (int k = 0; k < 2; ++k) {
                const double stored = c.cvDepth == CV_16U ? std::round(std::round(v[k] * 32768 / 65535) * 65535 / 32768)
                                      : c.cvDepth == CV_8U ? std::round(v[k]) : v[k];
                if (c.cvDepth == CV_8U) in.at<cv::Vec4b>(0, k)[i] = static_cast<uchar>(stored);
                else if (c.cvDepth == CV_16U) in.at<cv::Vec4w>(0, k)[i] = static_cast<ushort>(stored);
                else in.at<cv::Vec4f>(0, k)[i] = static_cast<float>(stored);
            }
        }
    }
    writeImageFile(dir / (std::string("in.") + c.file), in);
    const ToolRun run = runTool({"render", dir / (std::string("in.") + c.file), dir / (std::string("out.") + c.file),
                                 "--radius", "0", "--gain-type", "exp"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const cv::Mat out = readImageFile(dir / (std::string("out.") + c.file));
    EXPECT_EQ(out.channels(), 4);
    EXPECT_EQ(firstDifference(out, withAlpha(in)), "equal");
}

INSTANTIATE_TEST_SUITE_P(EachDepth, RenderRoundTrip,
                         ::testing::Values(RoundTrip{"Png8", "png", CV_8U, 4}, RoundTrip{"Png16", "png", CV_16U, 4},
                                           RoundTrip{"ExrFloat", "exr", CV_32F, 4}, RoundTrip{"Tiff16", "tif", CV_16U, 4},
                                           RoundTrip{"PngWithoutAlphaBecomesOpaque", "png", CV_8U, 3},
                                           RoundTrip{"GreyTiffBecomesRgb", "tif", CV_8U, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every 16-bit file value goes to the host's code round(v x 32768 / 65535) and comes
// back as round(c x 65535 / 32768).
TEST(RenderRoundTrip, SixteenBitValuesMapToHostCodesAndBack) {
    ScratchDirectory dir;
    cv::Mat every(256, 256, CV_16UC4);
    for (int v = 0; v < 65536; ++v) every.at<cv::Vec4w>(v / 256, v % 256) = {static_cast<ushort>(v), static_cast<ushort>(65535 - v), static_cast<ushort>(v), 65535};
    writeImageFile(dir / "every.png", every);
    const ToolRun run = runTool({"render", dir / "every.png", dir / "out.png"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(firstDifference(readImageFile(dir / "out.png"), fileFromCodes(codesFromFile(every, 16))), "equal");
}

// ---- Renders against the emulator -----------------------------------------------------

struct AgainstEmulator {
    const char* name;
    std::vector<std::string> options;
    Host host;
    int fileDepth;   // CV_ depth of the input file
    int depth;       // the render's
    const char* outputExtension;
    EffectParams params;
    std::string language = "en_US";
};

void PrintTo(const AgainstEmulator& c, std::ostream* os) { *os << c.name; }

class RenderAgainstEmulator : public ::testing::TestWithParam<AgainstEmulator> {};

// Together the cases take every choice of every effect and host option.
const AgainstEmulator againstEmulator[] = {
    {"Defaults8BitWithRadius", {"--radius", "6"}, Host::AfterEffects, CV_8U, 8, "png", {.radius = 6}},
    {"GammaMirrorHexagon16Bit",
     {"--radius", "5", "--gain-type", "gamma", "--gain", "1.8", "--edge", "mirror", "--shape", "hexagon"},
     Host::AfterEffects, CV_16U, 16, "png", {.radius = 5, .gainType = 2, .gain = 1.8, .edge = 4, .shape = 1}},
    {"GlowShineOnlyTileFloat", {"--radius", "4.5", "--gain-type", "glow-shine-only", "--gain", "3", "--edge", "tile"},
     Host::AfterEffects, CV_32F, 32, "exr", {.radius = 4.5, .gainType = 3, .gain = 3, .edge = 5}},
    {"PremiereGlowNone8Bit", {"--host", "premiere", "--radius", "7", "--gain-type", "glow", "--edge", "none"},
     Host::PremierePro, CV_8U, 8, "png", {.radius = 7, .gainType = 4, .edge = 6}},
    {"LegacyExpandRegularHexagon16Bit",
     {"--host", "ae-legacy", "--radius", "6", "--edge", "expand", "--shape", "regular-hexagon"},
     Host::AfterEffectsLegacy, CV_16U, 16, "tif", {.radius = 6, .edge = 2, .shape = 2}},
    {"PremiereRepeatFloatInJapanese", {"--host", "premiere", "--radius", "5", "--edge", "repeat", "--language", "ja_JP"},
     Host::PremierePro, CV_32F, 32, "exr", {.radius = 5, .edge = 3}, "ja_JP"},
    {"EightBitFileAt16Bits", {"--depth", "16", "--radius", "4", "--edge", "auto"}, Host::AfterEffects, CV_8U, 16, "png",
     {.radius = 4, .edge = 1}},
    {"SixteenBitFileAtFloat", {"--depth", "32", "--radius", "4"}, Host::AfterEffects, CV_16U, 32, "exr", {.radius = 4}},
    {"FloatFileAt8Bits", {"--depth", "8", "--radius", "3", "--host", "ae-legacy"}, Host::AfterEffectsLegacy, CV_32F, 8, "png",
     {.radius = 3}},
};

TEST_P(RenderAgainstEmulator, WritesTheEmulatorsRender) {
    const AgainstEmulator& c = GetParam();
    ScratchDirectory dir;
    const cv::Mat in = randomImage(smallFrame, c.fileDepth, 4, 11);
    const std::string inName = dir / (c.fileDepth == CV_32F ? "in.exr" : "in.png");
    const std::string outName = dir / (std::string("out.") + c.outputExtension);
    writeImageFile(inName, in);
    std::vector<std::string> args{"render", inName, outName};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_THAT(run.out, HasSubstr("wrote " + outName));

    RenderRequest request;
    request.host = c.host;
    request.params = c.params;
    request.language = c.language;
    const cv::Mat expected = fileFromCodes(emulatorRender(codesFromFile(in, c.depth), request));
    // Tolerance 0: the file I/O and the channel orders must not change a pixel.
    EXPECT_EQ(firstDifference(readImageFile(outName), expected), "equal");
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderAgainstEmulator, ::testing::ValuesIn(againstEmulator),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Output size --------------------------------------------------------------------------

struct Extent {
    const char* name;
    std::vector<std::string> options;
    bool opaque;
    int grow;      // r: 2r + 1 columns more, none for 0
    int growRows;  // rows above and below
};

void PrintTo(const Extent& c, std::ostream* os) { *os << c.name; }

class RenderExtent : public ::testing::TestWithParam<Extent> {};

// Expand grows the output by the blur's reach, with r = the radius for Hexagon and
// ceil(radius x sqrt(3) / 2) for the Regular Hexagon: r + 1 columns on the left (the
// layer starts r + 1 columns in) and r on the right, where the blur ends; r rows above
// and below for Hexagon, and for the Regular Hexagon, whose stretch carries the blur
// further, ceil((r + 1) / (sqrt(3) / 2)) rows.
TEST_P(RenderExtent, GrowsByTheBlursReach) {
    const Extent& c = GetParam();
    ScratchDirectory dir;
    cv::Mat in = randomImage(smallFrame, CV_8U, 4, 3);
    if (c.opaque) in = withAlpha(randomImage(smallFrame, CV_8U, 3, 3));
    writeImageFile(dir / "in.png", in);
    std::vector<std::string> args{"render", dir / "in.png", dir / "out.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << describe(run);
    const cv::Mat out = readImageFile(dir / "out.png");
    EXPECT_EQ(out.cols, smallFrame.width + (c.grow > 0 ? 2 * c.grow + 1 : 0));
    EXPECT_EQ(out.rows, smallFrame.height + 2 * c.growRows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderExtent,
    ::testing::Values(Extent{"ExpandHexagonByTheRadius", {"--edge", "expand", "--shape", "hexagon", "--radius", "7"}, true, 7, 7},
                      // 20 x 0.866 = 17.3: 18 columns; 19 / 0.866 = 21.9: 22 rows
                      Extent{"ExpandRegularHexagon", {"--edge", "expand", "--radius", "20"}, true, 18, 22},
                      Extent{"AutoExpandsATransparentLayer", {"--shape", "hexagon", "--radius", "5"}, false, 5, 5},
                      Extent{"AutoKeepsAnOpaqueLayer", {"--shape", "hexagon", "--radius", "5"}, true, 0, 0},
                      Extent{"LegacyAutoIsRepeat", {"--host", "ae-legacy", "--radius", "5"}, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// At 1/2 the host hands the effect the layer at half size, and the effect scales the radius.
TEST(RenderDownsample, RendersTheLayerAtTheReducedResolution) {
    ScratchDirectory dir;
    // Blocks of 2 x 2 equal pixels: their average is the pixel itself, whatever the filter.
    cv::Mat half = randomImage({16, 12}, CV_16U, 4, 5);
    // A reduced pixel is an average of premultiplied colours: a transparent one has none.
    for (int y = 0; y < half.rows; ++y) {
        for (int x = 0; x < half.cols; ++x) {
            cv::Vec4w& p = half.at<cv::Vec4w>(y, x);
            if (p[3] == 0) p = {0, 0, 0, 0};
        }
    }
    cv::Mat full;
    cv::resize(half, full, {32, 24}, 0, 0, cv::INTER_NEAREST);
    writeImageFile(dir / "in.png", full);
    const ToolRun run = runTool({"render", dir / "in.png", dir / "out.png", "--downsample", "1/2", "--radius", "6",
                                 "--edge", "expand", "--shape", "hexagon"});
    ASSERT_EQ(run.status, 0) << describe(run);

    RenderRequest request;
    request.params = {.radius = 6, .edge = 2, .shape = 1};
    request.downsample = {1, 2};
    const cv::Mat expected = fileFromCodes(emulatorRender(codesFromFile(half, 16), request));
    EXPECT_EQ(expected.cols, 16 + 2 * 3 + 1);  // the radius at half resolution
    EXPECT_EQ(firstDifference(readImageFile(dir / "out.png"), expected), "equal");
}

// ---- Sequences ------------------------------------------------------------------------------

class RenderSequence : public ::testing::Test {
protected:
    void SetUp() override {
        for (int f = 7; f <= 9; ++f) {
            frames_.push_back(randomImage(smallFrame, CV_8U, 4, static_cast<unsigned>(f)));
            writeImageFile(dir_ / frameName("in", f), frames_.back());
        }
    }
    static std::string frameName(const char* stem, int f) {
        char name[32];
        std::snprintf(name, sizeof name, "%s.%04d.png", stem, f);
        return name;
    }
    ScratchDirectory dir_;
    std::vector<cv::Mat> frames_;
};

TEST_F(RenderSequence, RendersEveryFrameFoundWithAProgressLineEach) {
    const ToolRun run = runTool({"render", dir_ / "in.%04d.png", dir_ / "out.%04d.png", "--radius", "3"});
    ASSERT_EQ(run.status, 0) << describe(run);
    for (int f = 7; f <= 9; ++f) {
        const std::string line = "frame " + std::to_string(f - 6) + " of 3  " + dir_ / frameName("in", f) + " -> " +
                                 dir_ / frameName("out", f);
        EXPECT_THAT(run.err, ::testing::ContainsRegex(line + "  [0-9.]+ fps  [0-9]+:[0-9][0-9] left\n")) << run.err;
    }
    EXPECT_THAT(run.out, HasSubstr("wrote 3 frames: " + dir_ / "out.0007.png" + " to " + dir_ / "out.0009.png"));
    RenderRequest request;
    request.params.radius = 3;
    EXPECT_EQ(firstDifference(readImageFile(dir_ / "out.0008.png"), emulatorRender(frames_[1], request)), "equal");
}

TEST_F(RenderSequence, RendersTheFramesAsked) {
    const ToolRun run = runTool({"render", dir_ / "in.%04d.png", dir_ / "out.%04d.png", "--frames", "8-9"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_THAT(dir_.names(), ::testing::ElementsAre("in.0007.png", "in.0008.png", "in.0009.png", "out.0008.png", "out.0009.png"));
}

TEST_F(RenderSequence, StopsAtTheFirstFailedFrameAndSaysWhich) {
    const ToolRun run = runTool({"render", dir_ / "in.%04d.png", dir_ / "out.%04d.png", "--frames", "8-11"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("frame 10 (3 of 4): INPUT " + dir_ / "in.0010.png" +
                                   ": no such file; stopped there, 2 frames before it written\n"));
    EXPECT_THAT(dir_.names(), ::testing::ElementsAre("in.0007.png", "in.0008.png", "in.0009.png", "out.0008.png", "out.0009.png"));
}

TEST_F(RenderSequence, DrawsABarOnATerminal) {
    const ToolRun run = runTool({"render", dir_ / "in.%04d.png", dir_ / "out.%04d.png"}, {}, true);
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("\r[" + std::string(30, '#') + "] frame 3 of 3  "));
    EXPECT_THAT(run.err, ::testing::ContainsRegex("fps  [0-9]+:[0-9][0-9] left"));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("in.0007.png -> ")));  // the log lines are for logs
}

}  // namespace
