// quobrel render of sequences with frames in flight, the output compression, and frames
// too large for the machine, run as a user runs them: each frame written from its own
// input and in order, the same files as one frame at a time; the first failed frame in
// the middle of a sequence read ahead stops the run with the frames before it written and
// none after it, whichever stage it fails in; a frame whose header claims more pixels
// than memory holds fails before it is decoded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "support/cliSupport.h"

namespace {

using namespace quobrel::clitest;
using quobrel::emulator::RenderRequest;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

const cv::Size smallFrame{24, 18};
constexpr int sequenceLength = 6;

std::string frameName(const char* stem, int f, const char* extension = "png") {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%04d.%s", stem, f, extension);
    return name;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        v.push_back(text.substr(start, end - start));
    }
    return v;
}

std::string regexQuoted(const std::string& s) {
    std::string r;
    for (const char c : s) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) r += '\\';
        r += c;
    }
    return r;
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

std::string bigEndian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A PNG of a few dozen bytes whose header says width x height RGBA pixels of 8 bits; its
// pixel data is a valid but empty zlib stream.
void writeClaimingPng(const std::string& path, std::uint32_t width, std::uint32_t height) {
    const std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string emptyZlib("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << pngChunk("IHDR", header)
                                          << pngChunk("IDAT", emptyZlib) << pngChunk("IEND", "");
}

// The message for the frame above, up to the memory this machine has, which varies.
std::string tooLargeMessage(const std::string& path) {
    return regexQuoted("INPUT " + path + ": is 100000 x 100000 pixels; rendering it needs about 200 GB of memory and this "
                                         "machine has ") +
           "[0-9.]+ [MGT]B available; crop or scale the image down first";
}

// ---- Frames in flight ---------------------------------------------------------------------------

class SequenceInFlight : public ::testing::Test {
protected:
    void SetUp() override {
        for (int f = 1; f <= sequenceLength; ++f) {
            frames_.push_back(randomImage(smallFrame, CV_8U, 4, static_cast<unsigned>(20 + f)));
            writeImageFile(dir_ / frameName("in", f), frames_.back());
        }
    }
    ToolRun render(const std::string& outStem, std::vector<std::string> options) {
        std::vector<std::string> args{"render", dir_ / "in.%04d.png", dir_ / (outStem + ".%04d.png"), "--radius", "3"};
        args.insert(args.end(), options.begin(), options.end());
        return runTool(args);
    }
    ScratchDirectory dir_;
    std::vector<cv::Mat> frames_;
};

TEST_F(SequenceInFlight, WritesEachFrameFromItsOwnInputInOrder) {
    const ToolRun run = render("out", {"--frames-in-flight", "4"});
    ASSERT_EQ(run.status, 0) << describe(run);
    RenderRequest request;
    request.params.radius = 3;
    std::size_t previous = 0;
    for (int f = 1; f <= sequenceLength; ++f) {
        EXPECT_EQ(firstDifference(readImageFile(dir_ / frameName("out", f)), emulatorRender(frames_[f - 1], request)), "equal")
            << "frame " << f;
        const std::size_t at = run.err.find("frame " + std::to_string(f) + " of 6  " + dir_ / frameName("in", f) + " -> ");
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_GT(at, previous) << run.err;
        previous = at;
    }
    EXPECT_THAT(run.out, HasSubstr("wrote 6 frames: " + dir_ / "out.0001.png" + " to " + dir_ / "out.0006.png"));
}

TEST_F(SequenceInFlight, WritesTheSameFilesAsOneFrameAtATime) {
    const ToolRun oneByOne = render("one", {"--frames-in-flight", "1"});
    ASSERT_EQ(oneByOne.status, 0) << describe(oneByOne);
    const ToolRun inFlight = render("many", {"--frames-in-flight", "16"});
    ASSERT_EQ(inFlight.status, 0) << describe(inFlight);
    for (int f = 1; f <= sequenceLength; ++f) {
        EXPECT_EQ(fileBytes(dir_ / frameName("one", f)), fileBytes(dir_ / frameName("many", f))) << "frame " << f;
    }
}

// ---- The first failed frame, in the middle of a sequence read ahead ----------------------------

struct MiddleFailure {
    const char* name;
    const char* extension;
    // Damages the sequence in `dir` (frames in.0001 to in.0006 there).
    void (*damage)(const ScratchDirectory& dir);
    int frame;            // the frame that fails, 1-based
    std::string message;  // after "frame N (N of 6): ", up to "; stopped there"; "@" is the directory
    bool startOnly;       // the message goes on with the image library's word
    bool leaks = false;   // OpenImageIO leaks on the way (see WithoutLeakChecks)
};

// OpenImageIO's PNG reader leaks a message string when libpng gives up half-way, which
// the leak checker of the sanitizer build would report at the tool's exit; the tool runs
// without it while one of these lives.
class WithoutLeakChecks {
public:
    WithoutLeakChecks() {
        const char* options = std::getenv("ASAN_OPTIONS");
        if (options) saved_ = options;
        setenv("ASAN_OPTIONS", (saved_ ? *saved_ + ":" : std::string()).append("detect_leaks=0").c_str(), 1);
    }
    ~WithoutLeakChecks() {
        if (saved_) setenv("ASAN_OPTIONS", saved_->c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
    }
    WithoutLeakChecks(const WithoutLeakChecks&) = delete;
    WithoutLeakChecks& operator=(const WithoutLeakChecks&) = delete;

private:
    std::optional<std::string> saved_;
};

void PrintTo(const MiddleFailure& c, std::ostream* os) { *os << c.name; }

class SequenceFailure : public ::testing::TestWithParam<MiddleFailure> {};

TEST_P(SequenceFailure, StopsThereWithTheFramesBeforeItWrittenAndNoneAfter) {
    const MiddleFailure& c = GetParam();
    ScratchDirectory dir;
    const bool exr = std::string(c.extension) == "exr";
    for (int f = 1; f <= sequenceLength; ++f) {
        writeImageFile(dir / frameName("in", f, c.extension), randomImage(smallFrame, exr ? CV_32F : CV_8U, 4, 40 + f));
    }
    c.damage(dir);
    std::vector<std::string> before = dir.names();
    std::optional<WithoutLeakChecks> leaking;
    if (c.leaks) leaking.emplace();
    const ToolRun run = runTool({"render", dir / (std::string("in.%04d.") + c.extension),
                                 dir / (std::string("out.%04d.") + c.extension), "--frames", "1-6", "--radius", "2",
                                 "--frames-in-flight", "4"});
    EXPECT_EQ(run.status, 1) << describe(run);

    // The render's line, one progress line a frame written, and the failure: nothing
    // else, not even the image library's own copy of its complaint.
    const std::vector<std::string> err = lines(run.err);
    ASSERT_EQ(err.size(), static_cast<std::size_t>(c.frame + 1)) << describe(run);
    for (int f = 1; f < c.frame; ++f) EXPECT_THAT(err[f], HasSubstr("frame " + std::to_string(f) + " of 6  ")) << run.err;
    std::string message = c.message;
    for (std::size_t at = message.find('@'); at != std::string::npos; at = message.find('@', at)) {
        message.replace(at, 1, dir.path().string() + "/");
    }
    const std::string lead = "frame " + std::to_string(c.frame) + " (" + std::to_string(c.frame) + " of 6): ";
    const std::string stopped = "; stopped there, " + std::to_string(c.frame - 1) + (c.frame == 2 ? " frame" : " frames") +
                                " before it written";
    if (c.startOnly) {
        EXPECT_TRUE(err.back().starts_with(lead + message) && err.back().ends_with(stopped)) << err.back();
    } else {
        EXPECT_EQ(err.back(), lead + message + stopped);
    }
    for (int f = 1; f < c.frame; ++f) before.push_back(frameName("out", f, c.extension));
    std::sort(before.begin(), before.end());
    EXPECT_EQ(dir.names(), before);  // no later frame, and no pending file
}

const MiddleFailure middleFailures[] = {
    {"MissingFrame", "png", [](const ScratchDirectory& dir) { fs::remove(dir / frameName("in", 3)); }, 3,
     "INPUT @in.0003.png: no such file", false},
    // libpng says so on standard error too, on a worker thread: only the tool's line
    // remains.
    {"TruncatedPngFrame", "png",
     [](const ScratchDirectory& dir) {
         writeImageFile(dir / "big.png", randomImage({64, 64}, CV_8U, 4, 3));
         fs::resize_file(dir / "big.png", fs::file_size(dir / "big.png") / 2);
         fs::rename(dir / "big.png", dir / frameName("in", 4));
     },
     4, "INPUT @in.0004.png: damaged or truncated: ", true, true},
    {"TruncatedFrame", "exr",
     [](const ScratchDirectory& dir) {
         writeImageFile(dir / "big.exr", randomImage({64, 64}, CV_32F, 4, 3));
         fs::resize_file(dir / "big.exr", fs::file_size(dir / "big.exr") / 2);
         fs::rename(dir / "big.exr", dir / frameName("in", 4, "exr"));
     },
     4, "INPUT @in.0004.exr: damaged or truncated: ", true},
    // Found when the frame is written, while later frames are already being encoded.
    {"OutputIsADirectory", "png", [](const ScratchDirectory& dir) { fs::create_directory(dir / frameName("out", 3)); }, 3,
     "OUTPUT @out.0003.png: cannot be written: it is a directory", false},
    {"SecondFrame", "png", [](const ScratchDirectory& dir) { fs::remove(dir / frameName("in", 2)); }, 2,
     "INPUT @in.0002.png: no such file", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SequenceFailure, ::testing::ValuesIn(middleFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame too large for the machine, in the middle: its message holds the machine's
// memory, so it is matched by a pattern of its own.
TEST(SequenceFailureMessage, FrameTooLargeNamesItsSizeAndTheMemory) {
    ScratchDirectory dir;
    for (int f = 1; f <= 3; ++f) writeImageFile(dir / frameName("in", f), randomImage(smallFrame, CV_8U, 4, 50 + f));
    writeClaimingPng(dir / frameName("in", 2), 100000, 100000);
    const ToolRun run = runTool({"render", dir / "in.%04d.png", dir / "out.%04d.png", "--frames-in-flight", "3"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, ContainsRegex("\nframe 2 \\(2 of 3\\): " + tooLargeMessage(dir / "in.0002.png") +
                                       "; stopped there, 1 frame before it written\n$"));
    EXPECT_THAT(dir.names(), ::testing::ElementsAre("in.0001.png", "in.0002.png", "in.0003.png", "out.0001.png"));
}

// ---- A single image too large ---------------------------------------------------------------------

TEST(FrameTooLarge, FailsBeforeDecodingWithItsSizeAndTheMemory) {
    ScratchDirectory dir;
    writeClaimingPng(dir / "huge.png", 100000, 100000);
    const ToolRun run = runTool({"render", dir / "huge.png", dir / "out.png"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, MatchesRegex(tooLargeMessage(dir / "huge.png") + "\n"));
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(dir.names(), ::testing::ElementsAre("huge.png"));
}

// ---- Compression -------------------------------------------------------------------------------------

// Smooth, so that the levels differ: a gradient with soft waves, and a few sharp dots.
cv::Mat smoothImage(int cvDepth) {
    cv::Mat image(96, 128, CV_MAKETYPE(cvDepth, 4));
    const double max = cvDepth == CV_8U ? 255 : cvDepth == CV_16U ? 65535 : 1;
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const double v[4] = {x / 127.0, y / 95.0, 0.5 + 0.5 * std::sin(0.2 * x + 0.1 * y), (x * 7 + y * 3) % 41 == 0 ? 0.5 : 1};
            for (int c = 0; c < 4; ++c) {
                const double s = v[c] * max;
                if (cvDepth == CV_8U) image.ptr<std::uint8_t>(y)[4 * x + c] = static_cast<std::uint8_t>(std::lround(s));
                else if (cvDepth == CV_16U) image.ptr<std::uint16_t>(y)[4 * x + c] = static_cast<std::uint16_t>(std::lround(s));
                else image.ptr<float>(y)[4 * x + c] = static_cast<float>(s);
            }
        }
    }
    return image;
}

std::string storedCompression(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    return in ? in->spec().get_string_attribute("compression") : "unreadable";
}

struct CompressionCase {
    const char* name;
    const char* extension;
    int cvDepth;
    std::vector<std::string> options;
    const char* stored;  // the compression the file says it has; "" for any
};

void PrintTo(const CompressionCase& c, std::ostream* os) { *os << c.name; }

class OutputCompression : public ::testing::TestWithParam<CompressionCase> {};

TEST_P(OutputCompression, KeepsEveryPixel) {
    const CompressionCase& c = GetParam();
    ScratchDirectory dir;
    const cv::Mat in = smoothImage(c.cvDepth);
    const std::string input = dir / (std::string("in.") + c.extension), output = dir / (std::string("out.") + c.extension);
    writeImageFile(input, in);
    std::vector<std::string> args{"render", input, output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(firstDifference(readImageFile(output), in), "equal");  // Radius 0: the host's copy
    if (*c.stored) {
        EXPECT_EQ(storedCompression(output), c.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputCompression,
    ::testing::Values(CompressionCase{"PngFast", "png", CV_8U, {}, ""},
                      CompressionCase{"PngSmallest", "png", CV_8U, {"--compression", "smallest"}, ""},
                      CompressionCase{"ExrFastIsPiz", "exr", CV_32F, {}, "piz"},
                      CompressionCase{"ExrStandardIsZip", "exr", CV_32F, {"--compression", "standard"}, "zip"},
                      CompressionCase{"ExrSmallestIsZip", "exr", CV_32F, {"--compression", "smallest"}, "zip"},
                      CompressionCase{"TiffFastIsDeflate", "tif", CV_8U, {}, "zip"},
                      CompressionCase{"TiffSmallestIsDeflate", "tif", CV_8U, {"--compression", "smallest"}, "zip"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each level smaller than the one before, for the same pixels.
TEST(OutputCompressionSizes, SmallestIsSmallerThanStandardIsSmallerThanFast) {
    for (const char* extension : {"png", "tif"}) {
        ScratchDirectory dir;
        const std::string input = dir / (std::string("in.") + extension);
        writeImageFile(input, smoothImage(CV_8U));
        std::uintmax_t previous = 0;
        for (const char* level : {"fast", "standard", "smallest"}) {
            const std::string output = dir / (std::string(level) + "." + extension);
            const ToolRun run = runTool({"render", input, output, "--radius", "4", "--compression", level});
            ASSERT_EQ(run.status, 0) << describe(run);
            const std::uintmax_t size = fs::file_size(output);
            if (previous > 0) {
                EXPECT_LT(size, previous) << extension << " " << level;
            }
            previous = size;
        }
    }
}

TEST(OutputCompressionSizes, TheHelpSaysWhatEachLevelDoes) {
    const ToolRun run = runTool({"render", "--help"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_THAT(run.out, HasSubstr("--compression"));
    EXPECT_THAT(run.out, HasSubstr("smallest"));
    EXPECT_THAT(run.out, HasSubstr("--frames-in-flight"));
}

// ---- Bad values ------------------------------------------------------------------------------------------

struct BadValue {
    const char* name;
    std::vector<std::string> options;
    std::string message;
};

void PrintTo(const BadValue& c, std::ostream* os) { *os << c.name; }

class SequenceOptionValue : public ::testing::TestWithParam<BadValue> {};

TEST_P(SequenceOptionValue, SaysWhatIsAllowedAndWritesNothing) {
    const BadValue& c = GetParam();
    ScratchDirectory dir;
    writeImageFile(dir / "in.png", randomImage(smallFrame, CV_8U, 4, 1));
    std::vector<std::string> args{"render", dir / "in.png", dir / "out.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, 2) << describe(run);
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_THAT(dir.names(), ::testing::ElementsAre("in.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceOptionValue,
    ::testing::Values(BadValue{"UnknownCompression", {"--compression", "tiny"},
                               "--compression: 'tiny' is not one of fast, standard, smallest"},
                      BadValue{"NoFramesInFlight", {"--frames-in-flight", "0"}, "--frames-in-flight: 0 is outside 1 to 16"},
                      BadValue{"TooManyFramesInFlight", {"--frames-in-flight", "17"},
                               "--frames-in-flight: 17 is outside 1 to 16"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
