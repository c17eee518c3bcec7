// The frei0r filter inside programs nobody here wrote: the real ffmpeg, through its
// frei0r filter, melt, and GStreamer's gst-launch-1.0, through its frei0r wrapper, on a
// short generated clip. Every frame they write must be the frame `quobrel render` writes
// from the same input frame with the same parameters, through the effect module on After
// Effects' smart path. The hosts hand the filter the clip's straight RGBA unchanged and
// write what it returns unchanged, so the two agree exactly; where the effect grows its
// output (Expand, and Auto on a frame with transparency), the frei0r frame is the grown
// output's part over the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/cliSupport.h"
#include "support/externalProgram.h"

namespace {

namespace fs = std::filesystem;
using quobrel::clitest::firstDifference;
using quobrel::clitest::readImageFile;
using quobrel::clitest::runTool;
using quobrel::clitest::ScratchDirectory;
using quobrel::clitest::writeImageFile;
using quobrel::frei0rtest::ProgramRun;
using quobrel::frei0rtest::runProgram;

struct Params {
    double radius;
    const char* gainType;
    double gain;
    const char* edge;
    const char* shape;
    const char* workingSpace = "as-is";
};

std::string number(double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// docs/frei0r.md's mapping: Radius = 10000 x value pixels, Gain = 50 x value.
std::vector<std::string> frei0rValues(const Params& p) {
    return {number(p.radius / 10000), p.gainType, number(p.gain / 50), p.edge, p.shape, p.workingSpace};
}

std::vector<std::string> toolOptions(const Params& p) {
    return {"--radius", number(p.radius), "--gain-type", p.gainType, "--gain", number(p.gain),
            "--edge", p.edge, "--shape", p.shape, "--working-space", p.workingSpace};
}

std::string describe(const Params& p) {
    return "Radius " + number(p.radius) + ", " + p.gainType + " " + number(p.gain) + ", " + p.edge + ", " + p.shape + ", " +
           p.workingSpace;
}

// A dim gradient with bright points that move from frame to frame; frames 2, 3 and 5
// carry transparency (a soft-edged ellipse, clear corners that keep a colour), the others
// are opaque, so that the filter decides opacity and Auto per frame.
cv::Mat clipFrame(cv::Size size, int index) {
    cv::Mat rgba(size, CV_8UC4);
    const bool transparent = index == 2 || index == 3 || index == 5;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const double dx = (x + 0.5) / size.width - 0.5, dy = (y + 0.5) / size.height - 0.5;
            const double d = std::sqrt(dx * dx + dy * dy) * 2;
            const int alpha = transparent ? std::clamp(static_cast<int>(std::lround(255 * (1.6 - 1.4 * d))), 0, 255) : 255;
            rgba.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uchar>(30 + 90 * x / size.width),
                                                 static_cast<uchar>(20 + 60 * y / size.height),
                                                 static_cast<uchar>(50 + (x * 3 + y * 5 + index * 7) % 40),
                                                 static_cast<uchar>(alpha));
        }
    }
    for (int k = 0; k < 4; ++k) {
        const int x = (7 + 23 * k + 5 * index) % size.width, y = (5 + 13 * k + 3 * index) % size.height;
        rgba(cv::Rect(x, y, 2, 2) & cv::Rect(cv::Point(), size)).setTo(cv::Vec4b(255, 250, 235 - 20 * k, 255));
    }
    return rgba;
}

std::string frameName(const std::string& prefix, int n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d.png", prefix.c_str(), n);
    return name;
}

// The layer's part of the tool's output: all of it, or where an expanded output holds
// the layer (2r + 1 columns wider, the layer r + 1 columns in, and as many rows in as it
// grows above and below).
cv::Mat layerPart(const cv::Mat& toolOutput, cv::Size layer) {
    if (toolOutput.size() == layer) return toolOutput;
    const int r = (toolOutput.cols - layer.width - 1) / 2;
    const int rows = (toolOutput.rows - layer.height) / 2;
    return toolOutput(cv::Rect(cv::Point(r + 1, rows), layer));
}

class Frei0rHostsTest : public ::testing::Test {
protected:
    static constexpr int frames = 6;

    // The clips, made once: frames written as PNG, then put in a PNG-coded QuickTime
    // clip by ffmpeg, and read back out of it as the frames the hosts decode.
    static void SetUpTestSuite() {
        directory_ = new ScratchDirectory();
        for (const Clip& clip : clips) {
            for (int i = 0; i < frames; ++i) {
                writeImageFile(at(frameName(clip.name + "-source", i + 1)), clipFrame(clip.size, i));
            }
            succeed(ffmpeg({"-framerate", "6", "-i", clip.name + "-source%02d.png", "-c:v", "png", clip.name + ".mov"}));
            succeed(ffmpeg({"-i", clip.name + ".mov", "-f", "image2", clip.name + "-frame%02d.png"}));
        }
    }
    static void TearDownTestSuite() {
        delete directory_;
        directory_ = nullptr;
    }

    // ffmpeg pads its frames' rows (to 64 bytes here) and its frei0r filter hands them on
    // as if packed, so the widths are multiples of 16.
    struct Clip {
        std::string name;
        cv::Size size;
    };
    static inline const Clip clips[] = {{"wide", {96, 64}}, {"small", {48, 24}}};

    static std::string at(const std::string& name) { return *directory_ / name; }

    static ProgramRun ffmpeg(std::vector<std::string> args) {
        args.insert(args.begin(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
        return runProgram(QUOBREL_FFMPEG, args, hostEnvironment(), directory_->path());
    }
    static ProgramRun melt(const std::vector<std::string>& args) {
        return runProgram(QUOBREL_MELT, args, hostEnvironment(), directory_->path());
    }
    static ProgramRun gstLaunch(const std::vector<std::string>& args) {
        std::vector<std::string> env = hostEnvironment();
        // GStreamer caches what its plug-ins offer, the frei0r wrapper's filters included,
        // in a registry file; one of the test's own, made afresh, cannot hide the filter
        // behind another run's stale cache.
        env.push_back("GST_REGISTRY=" + at("gstreamer-registry.bin"));
        return runProgram(QUOBREL_GST_LAUNCH, args, env, directory_->path());
    }
    static void succeed(const ProgramRun& r) {
        if (r.status != 0) throw std::runtime_error("ffmpeg failed making the clip: " + r.describe());
    }

    // The filter is found the way users find it: by name on FREI0R_PATH.
    static std::vector<std::string> hostEnvironment() {
        std::vector<std::string> env{"FREI0R_PATH=" + fs::path(QUOBREL_FREI0R_FILTER).parent_path().string()};
#if defined(QUOBREL_FREI0R_SANITIZER_PRELOAD)
        // The hosts are not built with the sanitizers: their runtimes are loaded first, so
        // that the instrumented filter finds them, and the hosts' own leaks at exit are not
        // ours to report.
        env.push_back("LD_PRELOAD=" QUOBREL_FREI0R_SANITIZER_PRELOAD);
        env.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
#endif
        return env;
    }

    // Renders the clip's frames with the tool, then compares every frame the host wrote.
    static void expectFramesMatchTheTool(const Clip& clip, const Params& p, const std::string& hostPrefix) {
        const std::string toolPrefix = hostPrefix + "-tool";
        std::vector<std::string> args{"render", clip.name + "-frame%02d.png", toolPrefix + "%02d.png"};
        const std::vector<std::string> options = toolOptions(p);
        args.insert(args.end(), options.begin(), options.end());
        const auto tool = runTool(args, directory_->path());
        ASSERT_EQ(tool.status, 0) << quobrel::clitest::describe(tool);
        for (int i = 1; i <= frames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            ASSERT_TRUE(fs::exists(at(frameName(hostPrefix, i))));
            const cv::Mat hostFrame = readImageFile(at(frameName(hostPrefix, i)));
            const cv::Mat toolFrame = readImageFile(at(frameName(toolPrefix, i)));
            ASSERT_EQ(hostFrame.size(), clip.size);
            EXPECT_EQ(firstDifference(hostFrame, layerPart(toolFrame, clip.size)), "equal");
        }
        EXPECT_FALSE(fs::exists(at(frameName(hostPrefix, frames + 1))));
    }

    static inline ScratchDirectory* directory_ = nullptr;
};

TEST_F(Frei0rHostsTest, TheClipHoldsItsFramesLosslesslyAlphaIncluded) {
    for (const Clip& clip : clips) {
        for (int i = 1; i <= frames; ++i) {
            SCOPED_TRACE(clip.name + " frame " + std::to_string(i));
            EXPECT_EQ(firstDifference(readImageFile(at(frameName(clip.name + "-frame", i))), clipFrame(clip.size, i - 1)),
                      "equal");
        }
    }
}

// The parameter sets each of ffmpeg and gst-launch-1.0 renders the clip with.
struct HostCase {
    const char* name;
    int clip;
    Params params;
};

const HostCase hostCases[] = {
    {"ExpAutoRegularHexagon", 0, {12, "exp", 2.5, "auto", "regular-hexagon"}},
    {"GlowMirrorHexagon", 0, {7.5, "glow", 1.5, "mirror", "hexagon"}},
    {"GammaTileRegularHexagon", 0, {20, "gamma", 3, "tile", "regular-hexagon"}},
    {"GlowShineOnlyNoneHexagon", 0, {5.25, "glow-shine-only", 4, "none", "hexagon"}},
    {"ExpExpandRegularHexagon", 0, {9, "exp", 2.5, "expand", "regular-hexagon"}},
    {"GlowAtRadiusZero", 0, {0, "glow", 2.5, "repeat", "hexagon"}},
    {"GammaAtRadiusZeroIsTheCopy", 0, {0, "gamma", 2.5, "auto", "regular-hexagon"}},
    {"RadiusBeyondTheFrame", 1, {30, "exp", 5, "auto", "hexagon"}},
    // Linear light: the tool's render of the same frames with --working-space linear.
    {"LinearExpAutoRegularHexagon", 0, {12, "exp", 2.5, "auto", "regular-hexagon", "linear"}},
    {"LinearGlowExpandHexagon", 0, {6, "glow", 2, "expand", "hexagon", "linear"}},
    {"LinearGammaAtRadiusZero", 1, {0, "gamma", 2.5, "mirror", "hexagon", "linear"}},
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class FfmpegTest : public Frei0rHostsTest, public ::testing::WithParamInterface<HostCase> {};

INSTANTIATE_TEST_SUITE_P(Parameters, FfmpegTest, ::testing::ValuesIn(hostCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FfmpegTest, EveryFrameIsTheToolsFrame) {
    const HostCase& c = GetParam();
    const Clip& clip = clips[c.clip];
    SCOPED_TRACE(clip.name + ": " + describe(c.params));
    std::string params;
    for (const std::string& v : frei0rValues(c.params)) params += (params.empty() ? "" : "|") + v;
    const std::string prefix = std::string("ffmpeg-") + c.name + "-";
    const ProgramRun r = ffmpeg({"-i", clip.name + ".mov", "-vf", "frei0r=filter_name=quobrel:filter_params=" + params,
                                 "-f", "image2", "-c:v", "png", "-pix_fmt", "rgba", prefix + "%02d.png"});
    ASSERT_EQ(r.status, 0) << r.describe();
    expectFramesMatchTheTool(clip, c.params, prefix);
}

class GstLaunchTest : public Frei0rHostsTest, public ::testing::WithParamInterface<HostCase> {};

INSTANTIATE_TEST_SUITE_P(Parameters, GstLaunchTest, ::testing::ValuesIn(hostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// GStreamer shows the filter as the element frei0r-filter-quobrel, its parameters as
// properties named after them (radius, gain-type, gain, edge, shape, working-space), with
// the frei0r values. The pipeline reads the clip's frames as PNG files, decodes them to
// RGBA, the format the wrapper offers, and writes what the filter returns as PNG files.
TEST_P(GstLaunchTest, EveryFrameIsTheToolsFrame) {
    const HostCase& c = GetParam();
    const Clip& clip = clips[c.clip];
    SCOPED_TRACE(clip.name + ": " + describe(c.params));
    const char* const properties[] = {"radius", "gain-type", "gain", "edge", "shape", "working-space"};
    const std::vector<std::string> values = frei0rValues(c.params);
    const std::string prefix = std::string("gst-") + c.name + "-";
    std::vector<std::string> args{"-q", "multifilesrc", "location=" + clip.name + "-frame%02d.png", "start-index=1",
                                  "stop-index=" + std::to_string(frames), "caps=image/png,framerate=6/1",
                                  "!", "pngdec", "!", "video/x-raw,format=RGBA", "!", "frei0r-filter-quobrel"};
    for (std::size_t i = 0; i < values.size(); ++i) args.push_back(std::string(properties[i]) + "=" + values[i]);
    args.insert(args.end(), {"!", "pngenc", "!", "multifilesink", "location=" + prefix + "%02d.png", "index=1"});
    const ProgramRun r = gstLaunch(args);
    ASSERT_EQ(r.status, 0) << r.describe();
    // A value the filter refused would be reported there, and the frames rendered without it.
    EXPECT_EQ(r.err.find("quobrel:"), std::string::npos) << r.err;
    expectFramesMatchTheTool(clip, c.params, prefix);
}

class MeltTest : public Frei0rHostsTest, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(WorkingSpaces, MeltTest, ::testing::Values("as-is", "linear"),
                         [](const auto& info) { return std::string(info.param[0] == 'l' ? "Linear" : "AsIs"); });

TEST_P(MeltTest, MeltFramesAreTheToolsFrames) {
    const Clip& clip = clips[0];
    const Params p{12, "glow", 2.5, "auto", "hexagon", GetParam()};
    // A profile of the clip's own size and rate, so that MLT scales nothing.
    std::ofstream(at("clip.profile")) << "description=the clip\nframe_rate_num=6\nframe_rate_den=1\n"
                                      << "width=" << clip.size.width << "\nheight=" << clip.size.height << "\n"
                                      << "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                      << "display_aspect_num=3\ndisplay_aspect_den=2\ncolorspace=709\n";
    std::vector<std::string> args{"-quiet", "-profile", "clip.profile", clip.name + ".mov", "-filter", "frei0r.quobrel"};
    const std::vector<std::string> values = frei0rValues(p);
    for (std::size_t i = 0; i < values.size(); ++i) args.push_back(std::to_string(i) + "=" + values[i]);
    const std::string prefix = std::string("melt-") + GetParam() + "-";
    // Three render threads without dropping frames: MLT gives each its own instance.
    args.insert(args.end(), {"-consumer", "avformat:" + prefix + "%02d.png", "vcodec=png", "pix_fmt=rgba", "mlt_image_format=rgba",
                             "real_time=-3"});
    const ProgramRun r = melt(args);
    ASSERT_EQ(r.status, 0) << r.describe();
    expectFramesMatchTheTool(clip, p, prefix);
}

}  // namespace
