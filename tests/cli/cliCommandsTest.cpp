// quobrel info, demo, bench and the help, run as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quobrel/avx2FmaSupport.h"
#include "support/cliSupport.h"

namespace {

using namespace quobrel::clitest;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Runs the tool's info, demo, bench and help commands and checks their exit status and what they
// print, and for demo the image they write. Text that is the same on each machine is compared
// literally; times and image sizes are matched by pattern. The CPU path depends on the machine, so
// the expected word is worked out here with the same check for AVX2 and FMA and is then used as
// plain text by the info test and, through asRegex, inside a pattern by the bench test. Most tests
// stop at a non-zero status, since the output would then say little.
std::string expectedCpuPath() {
    return quobrel::avx2FmaUsable() ? "AVX2+FMA" : "baseline";
}

// Turns "AVX2+FMA" into "AVX2\+FMA". Unescaped, "2+" would mean one or more digits 2 and the real
// plus sign would not match. Only '+' is escaped, which is enough for the two texts
// expectedCpuPath can return; another special character would pass through as it is.
std::string asRegex(const std::string& s) {
    std::string r;
    for (const char c : s) {
        if (c == '+') r += '\\';
        r += c;
    }
    return r;
}

TEST(Info, ThePiplTheAboutTextTheCpuPathAndTheParameters) {
    const ToolRun run = runTool({"info"});
    ASSERT_EQ(run.status, 0) << describe(run);
    // The elements are wrapped in std::string because a braced list in a range-for needs one
    // common type. The version number packs its parts in bits: 3 * 2^19 + 10 * 2^15 + 1 = 1900545
    // = 0x001D0001, so 3.10 means minor version ten. The flag names follow their bits from the
    // lowest up: 0x200, 0x400, 0x2000000 and 0x4000000 add up to 0x06000600.
    for (const std::string& line : {
             "  module        " + std::string(shippedModulePath()),
             std::string("  name          Quobrel"),
             std::string("  match name    Kestrane Quobrel"),
             std::string("  category      Kestrane Plug-ins"),
             std::string("  version       3.10 (0x001D0001: bug fix 0, development stage, build 1)"),
             std::string("  entry point   EntryPointFunc"),
             std::string("  kind          eFKT"),
             std::string("  PiPL          version 2.0, effect interface 13.14"),
             std::string("  global flags  0x06000600 I_EXPAND_BUFFER PIX_INDEPENDENT DEEP_COLOR_AWARE SEND_UPDATE_PARAMS_UI"),
             std::string("  global flags2 0x00009400 SUPPORTS_SMART_RENDER FLOAT_COLOR_AWARE "
                         "PPRO_DO_NOT_CLONE_SEQUENCE_DATA_FOR_RENDER"),
             std::string("  about         Quobrel, v3.10"),
             std::string("                Quobrel Effect."),
             "  CPU path      " + expectedCpuPath(),
             std::string("Parameters, as After Effects shows them in en_US:"),
             std::string("  1  Radius (id 1): slider, default 0.0, 0.0 to 10000.0 (slider 0.0 to 250.0), 1 decimal"),
             std::string("  2  Gain Type (id 4): popup, default 1 Exp; 4 choices: Exp | Gamma | Glow(Shine Only) | Glow"),
             std::string("  3  Gain (id 3): slider, default 2.50, 0.00 to 50.00 (slider 0.00 to 5.00), 2 decimals"),
             std::string("  4  Edge (id 4): popup, default 1 Auto; 6 choices: Auto | Expand | Repeat | Mirror | Tile | None"),
             std::string("  5  Shape (id 5): popup, default 2 Regular Hexagon; 2 choices: Hexagon | Regular Hexagon"),
         }) {
        // The added newline ties the match to the end of the line, so extra text after a value
        // fails. The order of the lines is not checked.
        EXPECT_THAT(run.out, HasSubstr(line + "\n"));
    }
    // The module's own line about its path is read, not passed on.
    EXPECT_EQ(run.err, "");
}

// Lines whose remaining text is numbers stop at "slider", as the English test already checks the
// ranges; the popups are compared to the line's end because their choices are translated too.
TEST(Info, JapaneseNamesAsUtf8) {
    const ToolRun run = runTool({"info", "--language", "ja_JP"});
    ASSERT_EQ(run.status, 0) << describe(run);
    for (const char* line : {
             "Parameters, as After Effects shows them in ja_JP:\n",
             "  1  半径 (id 1): slider",
             "  2  Gain 方法 (id 4): popup, default 1 指数ブラー; 4 choices: 指数ブラー | ガンマブラー | グロー(発光のみ) | グロー\n",
             "  3  Gain (id 3): slider",
             "  4  エッジピクセル (id 4): popup, default 1 自動; 6 choices: 自動 | 広げる | 繰り返す | ミラー | タイル | 追加処理なし\n",
             "  5  シェイプ (id 5): popup, default 2 正六角形; 2 choices: 六角形 | 正六角形\n",
         }) {
        // A comparison of bytes: it needs the literals above to be compiled as UTF-8, the encoding
        // the tool has to print.
        EXPECT_THAT(run.out, HasSubstr(line));
    }
}

TEST(Info, PremiereShowsEnglishWhateverItsLanguage) {
    const ToolRun run = runTool({"info", "--host", "premiere", "--language", "ja_JP"});
    ASSERT_EQ(run.status, 0) << describe(run);
    // Title and first parameter are one string, so they must follow each other directly. The title
    // repeats the language asked for, while the name below it stays "Radius" and not 半径.
    EXPECT_THAT(run.out, HasSubstr("Parameters, as Premiere Pro shows them in ja_JP:\n  1  Radius (id 1)"));
}

TEST(Info, TheCpuPathOfAnotherModule) {
    const ToolRun run = runTool({"info", "--plugin", baselineModulePath()});
    ASSERT_EQ(run.status, 0) << describe(run);
    // The literal "baseline" and not expectedCpuPath(): on a machine with AVX2 and FMA the two
    // differ, which shows that the path reported belongs to the module given by --plugin.
    EXPECT_THAT(run.out, HasSubstr("  CPU path      baseline\n"));
    EXPECT_THAT(run.out, HasSubstr("  module        " + std::string(baselineModulePath()) + "\n"));
}

// The sheet: a title, then the original and six renders in rows of four, labelled.
TEST(Demo, WritesALabelledContactSheetOfTheOriginalAndEachRender) {
    ScratchDirectory dir;
    // Without an OUTPUT the tool writes to a relative name, so the working directory given here
    // decides where the sheet lands.
    const ToolRun run = runTool({"demo"}, dir.path());  // to quobrel-demo.png, here
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_THAT(run.out, MatchesRegex("wrote quobrel-demo.png: [0-9]+ x [0-9]+, the original and 6 renders\n"));
    const cv::Mat sheet = readImageFile(dir / "quobrel-demo.png");
    // An assertion, because the comparisons below count on 8-bit samples and four channels.
    ASSERT_EQ(sheet.type(), CV_8UC4);
    // The tiles, 400 x 225 after a 34-pixel title and a 6-pixel gap; the renders blur
    // the original.
    const cv::Rect original(6, 40, 400, 225), exp(412, 40, 400, 225);
    // NORM_L1 adds up the absolute differences. A tile has 400 * 225 = 90000 pixels, so the limit
    // is 0.05 * 255 * 90000 * 3 = 3442500, a mean difference of 5% of full range over three
    // channels. Tiles repeat every 406 pixels, which puts Exp at x = 6 + 406 = 412.
    EXPECT_GT(cv::norm(sheet(original), sheet(exp), cv::NORM_L1), 0.05 * 255 * original.area() * 3);
    // The last, Exp in linear light, in the second row: not the Exp tile.
    const cv::Rect linear(6 + 2 * 406, 40 + 225 + 26 + 6, 400, 225);
    // The seventh tile is the third of the second row: x = 6 + 2 * 406 = 818, and y = 297 after
    // the first row, a 26-pixel label and a gap. The limit is 1% here, as both tiles are blurs of
    // one picture and lie closer together than a blur and its original.
    EXPECT_GT(cv::norm(sheet(linear), sheet(exp), cv::NORM_L1), 0.01 * 255 * linear.area() * 3);
    // ElementsAre wants exactly this one name, so a leftover temporary file fails the test as
    // well.
    EXPECT_THAT(dir.names(), ::testing::ElementsAre("quobrel-demo.png"));
}

TEST(Demo, WritesWhereItIsTold) {
    ScratchDirectory dir;
    // The path is complete this time and no working directory is passed; the .tif ending also has
    // the sheet written in another format than the default PNG.
    const ToolRun run = runTool({"demo", dir / "sheet.tif", "--plugin", shippedModulePath()});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_THAT(dir.names(), ::testing::ElementsAre("sheet.tif"));
}

TEST(Bench, PrintsTheCpuPathThenTheTimes) {
    // Nearly all values differ from the ones BlursByDefault expects, so the printed line shows
    // that each option got through and was not replaced by its default.
    const ToolRun run = runTool({"bench", "--size", "48x32", "--frames", "3", "--depth", "16", "--host", "premiere",
                                 "--radius", "4", "--gain-type", "glow", "--gain", "2", "--edge", "mirror", "--shape",
                                 "hexagon", "--plugin", shippedModulePath()});
    ASSERT_EQ(run.status, 0) << describe(run);
    // The pattern covers the whole output, both lines. Times vary from run to run, so only their
    // form is fixed, with one decimal. The warm-up is not among the 3 renders, which is the number
    // given to --frames.
    EXPECT_THAT(run.out, MatchesRegex("CPU path " + asRegex(expectedCpuPath()) +
                                      "; 48 x 32 16-bit through Premiere Pro; Radius 4, Glow, Gain 2, Mirror, Hexagon; "
                                      "3 renders after one warm-up\n"
                                      "median [0-9]+\\.[0-9] ms  min [0-9]+\\.[0-9] ms  [0-9]+\\.[0-9] Mpx/s\n"));
}

TEST(Bench, BlursByDefault) {
    const ToolRun run = runTool({"bench", "--size", "32x32", "--frames", "1"});
    ASSERT_EQ(run.status, 0) << describe(run);
    // A substring and not a pattern, so the parentheses of "(smart render)" are taken literally.
    // Bench uses a radius of 50 although the effect's own default is 0.0, as info prints it; the
    // gain of 2.5 is the effect's default. A count of one gives "1 render", without the plural s.
    EXPECT_THAT(run.out, HasSubstr("32 x 32 8-bit through After Effects (smart render); Radius 50, Exp, Gain 2.5, Auto, "
                                   "Regular Hexagon; 1 render after one warm-up\n"));
}

struct Help {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
};

// Each command's help names all its options and shows a real command line.
TEST(Help, EveryCommandListsItsOptionsWithAnExample) {
    // A new option of a command has to be added to its row by hand; nothing here derives the list
    // from the tool.
    const Help helps[] = {
        {{"--help"}, {"render", "demo", "info", "bench", "quobrel render in.png out.png --radius 12"}},
        {{"--version"}, {"quobrel 3.10\n"}},
        {{"render", "--help"},
         {"INPUT", "OUTPUT", "--frames", "--radius", "--gain-type", "--gain", "--edge", "--shape", "--working-space", "--host", "--depth",
          "--downsample", "--language", "--plugin", "quobrel render shot.%04d.exr blurred.%04d.exr"}},
        {{"demo", "--help"}, {"OUTPUT", "--plugin", "quobrel demo docs/demo.png"}},
        {{"info", "--help"}, {"--language", "--host", "--plugin", "quobrel info --language ja_JP"}},
        {{"bench", "--help"},
         {"--size", "--frames", "--depth", "--host", "--radius", "--gain-type", "--gain", "--edge", "--shape", "--plugin",
          "quobrel bench --size 3840x2160"}},
    };
    for (const Help& h : helps) {
        const ToolRun run = runTool(h.args);
        EXPECT_EQ(run.status, 0) << describe(run);
        // Each text may stand anywhere in the output. The first argument is added to the failure
        // message, since the loop would otherwise not tell which command's help lacks it.
        for (const std::string& m : h.mentions) EXPECT_THAT(run.out, HasSubstr(m)) << h.args.front();
    }
}

}  // namespace
