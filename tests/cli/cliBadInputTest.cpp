// Bad input, one small case each: the tool says in one line what is wrong and what is
// allowed, exits 2 for a command line that cannot work and 1 for work that failed, and
// leaves no output (nor any temporary file) behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <OpenImageIO/imageio.h>
#include <cstdint>
#include <fstream>

#include "support/cliSupport.h"

namespace {

using namespace quobrel::clitest;

// Runs the command-line tool once for each table row and checks how it refuses the work. A row
// names its files with "@", because the scratch directory is known only once the fixture exists;
// resolve() turns both the arguments and the expected message into real paths. SetUp() puts every
// input in place first, then the test body lists the directory, runs the tool, and compares exit
// status, standard error, standard output and a second listing. A row says through match how much
// of standard error it fixes. The last test uses the same fixture without a row, so it must not
// call GetParam().
struct BadInput {
    const char* name;
    std::vector<std::string> args;  // "@" starts a name in the scratch directory
    int status;
    // Written without the final newline, which the test checks for separately and strips before it
    // compares.
    std::string message;  // "@" as in args
    // The message is all standard error holds, or it starts so (the rest is the image
    // library's word), or it is the last line (a sequence says first what it renders).
    enum { Whole, Start, LastLine } match = Whole;
};

// GoogleTest finds this overload by argument type and prints the row's name in failure reports, in
// place of a dump of the struct's bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// GoogleTest builds a new fixture object for each test, so SetUp() runs again for every row and no
// row depends on what another one did.
class BadInputTest : public ::testing::TestWithParam<BadInput> {
protected:
    // in.png (8-bit), float.exr, notes.txt (text), truncated.exr (half an EXR), a
    // directory, and a frame of a sequence.
    void SetUp() override {
        const cv::Mat rgba = randomImage({12, 8}, CV_8U, 4, 1);
        writeImageFile(dir_ / "in.png", rgba);
        // The one frame that the pattern in.%04d.png finds. SequenceOverItsInput relies on it
        // being frame 1, since its expected message names that number.
        writeImageFile(dir_ / "in.0001.png", rgba);
        writeImageFile(dir_ / "float.exr", randomImage({12, 8}, CV_32F, 4, 2));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the tool can read the file.
        std::ofstream(dir_ / "notes.txt") << "not an image\n";
        // EXR: OpenImageIO's PNG reader leaks a message string when libpng gives up
        // half-way, which the leak checker of the sanitizer build would report.
        writeImageFile(dir_ / "whole.exr", randomImage({64, 64}, CV_32F, 4, 3));
        // Cutting the tail keeps the start of the file, so it is still recognised as an EXR and
        // fails later, while being read. Damage at the front would test the unknown format message
        // instead.
        fs::resize_file(dir_ / "whole.exr", fs::file_size(dir_ / "whole.exr") / 2);
        fs::rename(dir_ / "whole.exr", dir_ / "truncated.exr");
        // Serves as a directory given for INPUT and for OUTPUT, and also has to exist for the path
        // folder/../in.png to lead back to in.png.
        fs::create_directory(dir_ / "folder");
        // The same file under other names, and files that are not files.
        fs::create_symlink(dir_ / "in.png", dir_ / "link.png");
        // A hard link has no target to follow: both names are equal entries for one file. Neither
        // comparing path text nor resolving links shows that they are the same, only the identity
        // of the file itself does.
        fs::create_hard_link(dir_ / "in.png", dir_ / "hard.png");
        // Opening a pipe for reading normally blocks until something opens it for writing, and
        // nothing here does. A tool that opened the file before checking its kind would hang this
        // row instead of failing it.
        mkfifo((dir_ / "pipe.png").c_str(), 0600);
        // An ASSERT in a helper returns from that helper only, so the rest of the set-up still
        // runs. GoogleTest then skips the test body, because a fatal failure was recorded during
        // SetUp().
        damagedTiffs();
    }
    // TIFFs whose strips end before their header says: cut in half, uncompressed and
    // deflated, and whole files whose header claims more rows or more columns.
    void damagedTiffs() {
        const cv::Mat rgba = randomImage({64, 64}, CV_8U, 4, 4, true);
        for (const char* compression : {"none", "zip"}) {
            const std::string name = std::string("whole-") + compression + ".tif";
            writeTiff(dir_ / name, rgba, compression);
            fs::resize_file(dir_ / name, fs::file_size(dir_ / name) / 2);
            fs::rename(dir_ / name, dir_ / (std::string("half-") + compression + ".tif"));
        }
        writeTiff(dir_ / "tall.tif", rgba, "none");
        // The file still stores 64 rows of 64 pixels at 4 bytes, 16384 bytes in all, while the
        // header now promises 128 rows, or 32768 bytes.
        setTiffTag(dir_ / "tall.tif", 257, 128);  // ImageLength
        writeTiff(dir_ / "wide.tif", rgba, "none");
        // The same shortfall by the other side: 64 rows of 128 pixels would need 32768 bytes, and
        // 16384 are stored.
        setTiffTag(dir_ / "wide.tif", 256, 128);  // ImageWidth
    }
    // Returns void because the ASSERT macros leave the function with a plain return. The matrix
    // must hold 8-bit pixels of 4 channels without gaps between rows, since only its data pointer
    // is handed on, with no row stride.
    static void writeTiff(const std::string& path, const cv::Mat& rgba, const std::string& compression) {
        auto out = OIIO::ImageOutput::create(path);
        OIIO::ImageSpec imageSpec(rgba.cols, rgba.rows, 4, OIIO::TypeDesc::UINT8);
        imageSpec.attribute("compression", compression);
        // The chain stops at the first step that fails, so a null writer is not dereferenced.
        // Closing is part of the check, as a file may be completed only then.
        ASSERT_TRUE(out && out->open(path, imageSpec) && out->write_image(OIIO::TypeDesc::UINT8, rgba.data) && out->close());
    }
    // Rewrites a SHORT or LONG tag of a little-endian TIFF's first directory in place.
    static void setTiffTag(const std::string& path, std::uint16_t tag, std::uint32_t value) {
        // Opening for both reading and writing keeps the existing contents; opening for output
        // alone would empty the file.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Reads up to 4 bytes as a little-endian number, whatever the byte order of the machine.
        // It starts from the highest byte: for the bytes 01 02, v becomes 2, then 2 * 256 + 1 =
        // 513.
        const auto get = [&](std::streamoff at, int bytes) {
            unsigned char b[4] = {};
            f.seekg(at);
            f.read(reinterpret_cast<char*>(b), bytes);
            std::uint32_t v = 0;
            for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
            return v;
        };
        // A TIFF opens with "II" when its numbers are stored low byte first. The reads and the
        // write below assume that order, so a file of the other order stops here before it is
        // changed.
        ASSERT_EQ(get(0, 2), 0x4949u) << "not little-endian";
        // The header holds the offset of the first directory at byte 4. The directory starts with
        // a 2-byte count of its entries.
        const std::uint32_t directory = get(4, 4);
        const std::uint32_t entries = get(directory, 2);
        for (std::uint32_t e = 0; e < entries; ++e) {
            // Entries are 12 bytes each and follow the 2-byte count. With the directory at 8,
            // entry 1 starts at 8 + 2 + 12 = 22 and its value field at 30.
            const std::streamoff at = directory + 2 + 12 * e;
            if (get(at, 2) != tag) continue;
            // Type 3 is SHORT, whose value takes the first 2 bytes of the 4-byte field; otherwise
            // the value is taken as a LONG. A new value for a SHORT must stay within 65535, as its
            // upper half is not written.
            const int bytes = get(at + 2, 2) == 3 ? 2 : 4;
            unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
            // The value sits after the tag (2 bytes), the type (2) and the count (4). The seek is
            // also what lets the stream change from reading to writing.
            f.seekp(at + 8);
            f.write(reinterpret_cast<const char*>(b), bytes);
            return;
        }
        // Reached only when no entry matched. Without this failure the row would go on with an
        // undamaged file and its result would mislead.
        FAIL() << "no tag " << tag << " in " << path;
    }
    // Replaces each "@" wherever it stands, so a message may name several files: with the
    // directory D, "OUTPUT @./in.png: is INPUT @hard.png" becomes "OUTPUT D/./in.png: is INPUT
    // D/hard.png". A row therefore cannot hold a literal "@".
    std::string resolve(const std::string& s) const {
        std::string r;
        for (char c : s) r += c == '@' ? dir_.path().string() + "/" : std::string(1, c);
        return r;
    }
    ScratchDirectory dir_;
};

TEST_P(BadInputTest, SaysWhatIsWrongInOneLineAndWritesNothing) {
    const BadInput& c = GetParam();
    // Taken after SetUp() and before the run, so that any name the tool adds, hidden temporaries
    // included, shows as a difference at the end.
    const std::vector<std::string> before = dir_.names();
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(resolve(a));
    const ToolRun run = runTool(args, dir_.path());
    EXPECT_EQ(run.status, c.status) << describe(run);
    const std::string message = resolve(c.message);
    EXPECT_TRUE(run.err.ends_with("\n")) << describe(run);
    // The check above does not stop the test, so standard error may be empty here. The length then
    // wraps round to the largest size, and substr() yields an empty string instead of throwing.
    const std::string lines = run.err.substr(0, run.err.size() - 1);
    switch (c.match) {
        case BadInput::Whole: EXPECT_EQ(lines, message) << describe(run); break;
        case BadInput::Start:
            // A known beginning is not enough: the library's own words after it must not break the
            // message over several lines.
            EXPECT_TRUE(lines.starts_with(message) && lines.find('\n') == std::string::npos) << describe(run);
            break;
        // The newline in front makes the message a complete line and requires at least one line
        // before it, so the message alone would not pass.
        case BadInput::LastLine: EXPECT_TRUE(lines.ends_with("\n" + message)) << describe(run); break;
    }
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir_.names(), before);
}

// Must stay above the table: objects in one source file are initialised in the order they are
// defined, and the rows copy this string.
const std::string failing = failingModulePath();

// A row that leaves out the last field gets Whole. Limits are tried just beyond their ends, such
// as 10001 and -1 for a range of 0 to 10000, so a bound that is off by one shows up.
const BadInput badInputs[] = {
    // Files
    {"MissingInput", {"render", "@missing.png", "@out.png"}, 1, "INPUT @missing.png: no such file"},
    {"InputIsADirectory", {"render", "@folder", "@out.png"}, 1, "INPUT @folder: is a directory, not an image file"},
    {"UnknownInputFormat", {"render", "@notes.txt", "@out.png"}, 1,
     "INPUT @notes.txt: not an image in any format OpenImageIO reads (PNG, TIFF, EXR, JPEG, ...)"},
    {"TruncatedInput", {"render", "@truncated.exr", "@out.exr"}, 1, "INPUT @truncated.exr: damaged or truncated: ",
     BadInput::Start},
    {"TruncatedTiff", {"render", "@half-none.tif", "@out.png"}, 1, "INPUT @half-none.tif: damaged or truncated: ",
     BadInput::Start},
    {"TruncatedDeflatedTiff", {"render", "@half-zip.tif", "@out.png"}, 1, "INPUT @half-zip.tif: damaged or truncated: ",
     BadInput::Start},
    {"TiffClaimingMoreRows", {"render", "@tall.tif", "@out.png"}, 1, "INPUT @tall.tif: damaged or truncated: ",
     BadInput::Start},
    {"TiffClaimingMoreColumns", {"render", "@wide.tif", "@out.png"}, 1, "INPUT @wide.tif: damaged or truncated: ",
     BadInput::Start},
    {"InputIsADevice", {"render", "/dev/zero", "@out.png"}, 1,
     "INPUT /dev/zero: is not a regular file (a device, pipe or socket); give an image file"},
    {"InputIsAPipe", {"render", "@pipe.png", "@out.png"}, 1,
     "INPUT @pipe.png: is not a regular file (a device, pipe or socket); give an image file"},
    {"OutputIsTheInput", {"render", "@in.png", "@folder/../in.png"}, 2,
     "OUTPUT @folder/../in.png: is INPUT @in.png itself, which the render would replace; write to another file"},
    {"OutputIsALinkToTheInput", {"render", "@in.png", "@link.png"}, 2,
     "OUTPUT @link.png: is INPUT @in.png itself, which the render would replace; write to another file"},
    {"OutputIsAHardLinkOfTheInput", {"render", "@hard.png", "@./in.png"}, 2,
     "OUTPUT @./in.png: is INPUT @hard.png itself, which the render would replace; write to another file"},
    {"SequenceOverItsInput", {"render", "@in.%04d.png", "@./in.%04d.png"}, 2,
     "OUTPUT @./in.%04d.png: frame 1 is INPUT @in.0001.png itself, which the render would replace; write the sequence "
     "under another name"},
    {"UnknownOutputFormat", {"render", "@in.png", "@out.xyz"}, 2,
     "OUTPUT @out.xyz: no image format is known for '.xyz'; use .png, .tif, .exr or another extension OpenImageIO writes"},
    {"OutputWithoutAlpha", {"render", "@in.png", "@out.jpg"}, 2,
     "OUTPUT @out.jpg: JPEG files have no alpha channel and the output is RGBA; use .png, .tif or .exr"},
    {"OutputCannotHoldFloat", {"render", "@float.exr", "@out.png"}, 2,
     "OUTPUT @out.png: PNG files cannot hold a float render; write .exr or .tif, or pass --depth 8 or 16"},
    {"OutputCannotHold8Bit", {"render", "@in.png", "@out.exr"}, 2,
     "OUTPUT @out.exr: EXR files cannot hold an 8-bit render; write .png or .tif, or pass --depth 32"},
    {"OutputDirectoryMissing", {"render", "@in.png", "@nowhere/out.png"}, 1,
     "OUTPUT @nowhere/out.png: cannot be written: the directory @nowhere does not exist"},
    {"OutputIsADirectory", {"render", "@in.png", "@folder"}, 2,
     "OUTPUT @folder: has no extension to choose the format by; use .png, .tif, .exr or another extension OpenImageIO writes"},
    {"DemoOutputDirectoryMissing", {"demo", "@nowhere/demo.png"}, 1,
     "OUTPUT @nowhere/demo.png: cannot be written: the directory @nowhere does not exist"},
    // Values out of range
    {"RadiusTooLarge", {"render", "@in.png", "@out.png", "--radius", "10001"}, 2, "--radius: 10001 is outside 0 to 10000"},
    {"RadiusNegative", {"render", "@in.png", "@out.png", "--radius", "-1"}, 2, "--radius: -1 is outside 0 to 10000"},
    {"RadiusNotANumber", {"render", "@in.png", "@out.png", "--radius", "wide"}, 2,
     "--radius: 'wide' is not a number; give 0 to 10000"},
    {"GainTooLarge", {"render", "@in.png", "@out.png", "--gain", "50.5"}, 2, "--gain: 50.5 is outside 0 to 50"},
    {"DownsampleNotAReduction", {"render", "@in.png", "@out.png", "--downsample", "3/2"}, 2,
     "--downsample: 3/2 is not a reduction of the resolution; give N/D with 1 <= N <= D, such as 1/2"},
    {"DownsampleNotAFraction", {"render", "@in.png", "@out.png", "--downsample", "half"}, 2,
     "--downsample: 'half' is not a fraction N/D; give N/D with 1 <= N <= D, such as 1/2"},
    {"BenchSizeEmpty", {"bench", "--size", "0x10"}, 2,
     "--size: 0x10 has a side outside 1 to 16384; give WxH such as 1920x1080, each side from 1 to 16384"},
    {"BenchFramesNone", {"bench", "--frames", "0"}, 2, "--frames: 0 is outside 1 to 100000"},
    // Unknown choices
    {"UnknownGainType", {"render", "@in.png", "@out.png", "--gain-type", "blur"}, 2,
     "--gain-type: 'blur' is not one of exp, gamma, glow-shine-only, glow"},
    {"UnknownEdge", {"render", "@in.png", "@out.png", "--edge", "wrap"}, 2,
     "--edge: 'wrap' is not one of auto, expand, repeat, mirror, tile, none"},
    {"UnknownShape", {"render", "@in.png", "@out.png", "--shape", "circle"}, 2,
     "--shape: 'circle' is not one of hexagon, regular-hexagon"},
    {"UnknownHost", {"render", "@in.png", "@out.png", "--host", "nuke"}, 2,
     "--host: 'nuke' is not one of ae, ae-legacy, premiere"},
    {"UnknownDepth", {"render", "@in.png", "@out.png", "--depth", "12"}, 2, "--depth: '12' is not one of 8, 16, 32"},
    {"BadLanguageTag", {"info", "--language", "ja JP"}, 2,
     "--language: 'ja JP' is not a language tag; give letters, digits and '_' such as en_US or ja_JP"},
    // The command line itself
    {"UnknownOption", {"render", "@in.png", "@out.png", "--blur", "3"}, 2,
     "--blur: not an option of quobrel render; quobrel render --help lists them"},
    {"OptionWithoutValue", {"render", "@in.png", "@out.png", "--radius"}, 2,
     "--radius: needs a value; usage: quobrel render INPUT OUTPUT [options]"},
    {"MissingOutput", {"render", "@in.png"}, 2, "OUTPUT: missing; usage: quobrel render INPUT OUTPUT [options]"},
    {"ArgumentTooMany", {"render", "@in.png", "@out.png", "@more.png"}, 2,
     "@more.png: one argument too many; usage: quobrel render INPUT OUTPUT [options]"},
    {"UnknownCommand", {"blur", "@in.png"}, 2, "blur: not a command; the commands are render, demo, info and bench (quobrel --help)"},
    {"LegacyHostWithFloatFile", {"render", "@float.exr", "@out.exr", "--host", "ae-legacy"}, 2,
     "--host ae-legacy: the After Effects legacy render takes 8 and 16 bits only, and INPUT @float.exr is a float file; "
     "pass --depth 8 or 16, or use --host ae or premiere"},
    {"LegacyHostAtFloat", {"bench", "--host", "ae-legacy", "--depth", "32"}, 2,
     "--depth 32: the After Effects legacy render (--host ae-legacy) takes 8 and 16 bits only; use --host ae or premiere for float"},
    // Sequences
    {"FramesOfOneImage", {"render", "@in.png", "@out.png", "--frames", "1-3"}, 2,
     "--frames: INPUT @in.png is one image; a sequence needs a frame pattern such as shot.%04d.exr"},
    {"FramesBackwards", {"render", "@in.%04d.png", "@out.%04d.png", "--frames", "5-2"}, 2,
     "--frames: 5-2 ends before it starts; give FIRST-LAST such as 1-48, or one frame number"},
    {"SequenceIntoOneFile", {"render", "@in.%04d.png", "@out.png"}, 2,
     "OUTPUT @out.png: INPUT @in.%04d.png is a frame sequence, so OUTPUT needs a frame pattern too, such as out.%04d.exr"},
    {"TwoFramePatterns", {"render", "@in.%04d.%02d.png", "@out.%04d.png"}, 2,
     "INPUT @in.%04d.%02d.png: holds two frame patterns; give one, such as shot.%04d.exr"},
    {"NoFramesFound", {"render", "@shot.%04d.png", "@out.%04d.png"}, 1,
     "INPUT @shot.%04d.png: no frames found (no file is named as the pattern prints a frame number); check the pattern, "
     "or give --frames FIRST-LAST"},
    {"FailedFrameOfASequence", {"render", "@in.%04d.png", "@out.%04d.png", "--frames", "1-2", "--plugin", failing}, 1,
     "frame 1 (1 of 2): the effect failed with error 516 (PF_Err_BAD_CALLBACK_PARAM): Quobrel: this test module renders no "
     "frame.; stopped there, no frame written",
     BadInput::LastLine},
    // The module
    {"ModuleError", {"render", "@in.png", "@out.png", "--plugin", failing}, 1,
     "the effect failed with error 516 (PF_Err_BAD_CALLBACK_PARAM): Quobrel: this test module renders no frame."},
    {"ModuleErrorInPremiere", {"render", "@in.png", "@out.png", "--host", "premiere", "--plugin", failing}, 1,
     "the effect failed with error 516 (PF_Err_BAD_CALLBACK_PARAM): Quobrel: this test module renders no frame."},
    {"MissingModule", {"info", "--plugin", "@nowhere.so"}, 1,
     "--plugin @nowhere.so: no such file; build the module (cmake --build build) or pass --plugin PATH"},
};

// The row's name becomes part of the test's name, so GoogleTest needs it to be unique in the table
// and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(badInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that is not a module at all: the emulator's word for why, after the option.
TEST_F(BadInputTest, NotAModule) {
    // Kept out of the table because the reason follows the path and is not fixed text, which none
    // of the three ways to match a row can express together with the closing newline.
    const ToolRun run = runTool({"info", "--plugin", dir_ / "notes.txt"});
    EXPECT_EQ(run.status, 1) << describe(run);
    // The expression has to match all of standard error. As [^\n]+ cannot cross a line end, this
    // demands a reason that is not empty and exactly one line.
    EXPECT_THAT(run.err, ::testing::MatchesRegex("--plugin: " + dir_ / "notes.txt" + ": [^\n]+\n"));
}

}  // namespace
