// The frei0r filter called in process, as a frei0r host calls it: what it declares, its
// parameter values, and its renders against the effect module's own through the host
// emulator on After Effects' smart path, for both kernel families; its buffers, frames of
// several sizes, and instances running at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cctype>
#include <cmath>
#include <limits>
#include <thread>


#include "emulator.h"
#include "frei0rPlugin.h"
#include "support/moduleHarness.h"
#include "support/referenceSrgb.h"

namespace {

using namespace quobrel::emulator;
using quobrel::frei0rtest::filterAt;
using quobrel::frei0rtest::Frei0rApi;
using quobrel::frei0rtest::FilterInstance;
using quobrel::moduletest::emulatorFor;
using quobrel::moduletest::firstDifference;
using quobrel::moduletest::ModuleUnderTest;
using quobrel::moduletest::modulesUnderTest;
using quobrel::moduletest::randomFrame;
using quobrel::moduletest::shippedModule;
using quobrel::testsupport::linearOfSrgbCode;
using quobrel::testsupport::rounded8;
using quobrel::testsupport::srgbCodeOf;

// Popup values count from 1, because setParams looks up a name at value - 1: glowType is 4 and
// picks gainTypeNames[3], "glow". Each list here must keep the order of its name array below.
constexpr int hexagon = 1, regular = 2;
constexpr int exp_ = 1, gammaType = 2, shineOnly = 3, glowType = 4;                 // Gain Type
constexpr int autoEdge = 1, expand = 2, repeat = 3, mirror = 4, tile = 5, none = 6;  // Edge
// Positions in the filter's own parameter list. The first five run in the effect's order, so the
// tests can use one index i for both sides; Working Space follows them and has no counterpart in
// the effect.
constexpr int radiusIndex = 0, gainTypeIndex = 1, gainIndex = 2, edgeIndex = 3, shapeIndex = 4, workingSpaceIndex = 5;

// docs/frei0r.md's mapping: Radius = 10000 x value pixels, Gain = 50 x value; the popups by
// their lower-case names.
constexpr double radiusPerUnit = 10000, gainPerUnit = 50;
// Indexed by popup value - 1, so reordering these names without the constants above would silently
// set another choice.
const char* const gainTypeNames[] = {"exp", "gamma", "glow-shine-only", "glow"};
const char* const edgeNames[] = {"auto", "expand", "repeat", "mirror", "tile", "none"};
const char* const shapeNames[] = {"hexagon", "regular-hexagon"};

// The frei0r filter and the effect module of the same kernel family.
struct FilterUnderTest {
    std::string name;
    std::string path;
    ModuleUnderTest module;
};

void PrintTo(const FilterUnderTest& f, std::ostream* os) { *os << f.name; }

// Pairs by position: modules[0] has to be the shipped build and modules[1] the one without AVX2
// and FMA. The indexing is unchecked, so modulesUnderTest must return at least two entries.
std::vector<FilterUnderTest> filtersUnderTest() {
    const std::vector<ModuleUnderTest> modules = modulesUnderTest();
    return {{"shipped", quobrel::frei0rtest::shippedFilterPath(), modules[0]},
            {"noAvx2Fma", quobrel::frei0rtest::baselineFilterPath(), modules[1]}};
}

const Frei0rApi& shippedFilter() { return filterAt(quobrel::frei0rtest::shippedFilterPath()); }

void setParams(FilterInstance& f, const EffectParams& p) {
    f.setNumber(radiusIndex, p.radius / radiusPerUnit);
    f.setString(gainTypeIndex, gainTypeNames[p.gainType - 1]);
    f.setNumber(gainIndex, p.gain / gainPerUnit);
    f.setString(edgeIndex, edgeNames[p.edge - 1]);
    f.setString(shapeIndex, shapeNames[p.shape - 1]);
}

cv::Mat rgbaFromArgb(const cv::Mat& argb) {
    cv::Mat rgba(argb.size(), CV_8UC4);
    // Pairs of source and destination channel: ARGB's channel 1 (red) goes to 0, and alpha moves
    // from 0 to 3. The pixel {255, 10, 20, 30} becomes {10, 20, 30, 255}.
    const int fromTo[] = {1, 0, 2, 1, 3, 2, 0, 3};
    cv::mixChannels(&argb, 1, &rgba, 1, fromTo, 4);
    return rgba;
}

cv::Mat argbFromRgba(const cv::Mat& rgba) {
    cv::Mat argb(rgba.size(), CV_8UC4);
    // The inverse of the pairs in rgbaFromArgb; the two must stay each other's inverse, or the
    // filter and the effect would be compared on different colours.
    const int fromTo[] = {0, 1, 1, 2, 2, 3, 3, 0};
    cv::mixChannels(&rgba, 1, &argb, 1, fromTo, 4);
    return argb;
}

// The effect module's smart render of the RGBA frame: its output world over the layer's
// own rectangle (where an expanded output holds the layer), in RGBA.
cv::Mat effectRender(const ModuleUnderTest& module, const cv::Mat& rgba, const EffectParams& p) {
    RenderRequest request;
    request.host = Host::AfterEffects;
    request.params = p;
    const RenderResult result = emulatorFor(module).render(argbFromRgba(rgba), request);
    if (result.error != PF_Err_NONE || result.image.empty()) {
        // Thrown because gtest's ASSERT macros need a function that returns void. gtest catches
        // the exception and fails the test with this message.
        throw std::runtime_error("the effect module did not render: " + result.message);
    }
    // The origin is where the layer's top left corner sits in the output. For a render that did
    // not grow, the rectangle covers the whole image; for an expanded one it cuts away the border,
    // which a frei0r frame has no room for.
    return rgbaFromArgb(result.image(cv::Rect(result.origin, rgba.size())).clone());
}

// The pointer carries no row stride, so the Mat must be continuous, as a newly created one or a
// clone is. A view into a larger Mat would hand over the wrong pixels from the second row on.
const std::uint32_t* pixels(const cv::Mat& rgba) { return reinterpret_cast<const std::uint32_t*>(rgba.data); }
std::uint32_t* pixels(cv::Mat& rgba) { return reinterpret_cast<std::uint32_t*>(rgba.data); }

// Makes a new instance for each call, so the result cannot depend on earlier frames or parameters.
// Other tests rely on this when they use it as the expected image.
cv::Mat filterRender(const Frei0rApi& api, const cv::Mat& rgba, const EffectParams& p) {
    FilterInstance f(api, rgba.cols, rgba.rows);
    setParams(f, p);
    // The fill makes an output pixel that the filter leaves unwritten show up as a difference.
    cv::Mat out(rgba.size(), CV_8UC4, cv::Scalar::all(0x5A));
    f.update(pixels(rgba), pixels(out));
    return out;
}

// Auto picks its edge by whether the frame is opaque. OneBelowOpaque tests the narrowest miss: one
// pixel with alpha 254 has to count as transparency.
enum class Alpha { Opaque, Transparent, OneBelowOpaque };

const char* alphaName(Alpha a) {
    return a == Alpha::Opaque ? "opaque" : a == Alpha::Transparent ? "with transparency" : "opaque but one pixel at 254";
}

cv::Mat rgbaFrame(cv::Size size, Alpha alpha, unsigned seed) {
    // Both Opaque and OneBelowOpaque start from an opaque random frame; the latter then gets its
    // single pixel. The seed makes the frame repeatable.
    cv::Mat rgba = rgbaFromArgb(randomFrame(size, CV_8U, ChannelOrder::ARGB, alpha != Alpha::Transparent, seed));
    // Channel 3 is alpha, since the frame is already RGBA here. In a 40 x 24 frame the pixel is at
    // row 12, column 13, away from the borders.
    if (alpha == Alpha::OneBelowOpaque) rgba.at<cv::Vec4b>(size.height / 2, size.width / 3)[3] = 254;
    return rgba;
}

struct RenderCase {
    const char* what;
    EffectParams params;
};

// Other tests pick cases by index, such as renderCases[4] for Expand and renderCases[7] for the
// copy. Add new cases at the end: inserting or reordering changes what those tests cover without
// failing them. The values are radius, gain type, gain, edge and shape.
const RenderCase renderCases[] = {
    {"Exp, Auto (Repeat when opaque, Expand otherwise), regular", {12, exp_, 2.5, autoEdge, regular}},
    {"Glow, Mirror, hexagon", {7.5, glowType, 1.5, mirror, hexagon}},
    {"Gamma, Tile, regular", {20, gammaType, 3, tile, regular}},
    {"Glow (Shine Only), None, hexagon", {5.25, shineOnly, 4, none, hexagon}},
    {"Exp, Expand, regular", {9, exp_, 2.5, expand, regular}},
    {"Exp, Repeat, Gain 0 (no curve)", {30, exp_, 0, repeat, hexagon}},
    {"Glow at Radius 0: the driver runs", {0, glowType, 2.5, repeat, hexagon}},
    {"Gamma at Radius 0: the copy", {0, gammaType, 2.5, autoEdge, regular}},
    {"Exp below half a step: the copy even with Expand", {0.001, exp_, 2.5, expand, regular}},
    {"a radius beyond the frame, the largest Gain, Auto", {64, exp_, 50, autoEdge, hexagon}},
};

class FilterRenderTest : public ::testing::TestWithParam<FilterUnderTest> {};

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Filters, FilterRenderTest, ::testing::ValuesIn(filtersUnderTest()),
                         [](const auto& info) { return info.param.name; });

// Runs 2 sizes x 10 cases x 3 kinds of alpha, 60 frames for each filter. Both sides get the same
// input and must agree on every byte, with no tolerance.
TEST_P(FilterRenderTest, EveryFrameMatchesTheEffectOnTheSmartPath) {
    const FilterUnderTest& filter = GetParam();
    const Frei0rApi& api = filterAt(filter.path);
    unsigned seed = 1;
    // frei0r asks for sides that are multiples of 8; hosts pass others too.
    for (const cv::Size size : {cv::Size(40, 24), cv::Size(37, 23)}) {
        for (const RenderCase& c : renderCases) {
            for (const Alpha alpha : {Alpha::Opaque, Alpha::Transparent, Alpha::OneBelowOpaque}) {
                SCOPED_TRACE(std::string(c.what) + ", " + alphaName(alpha) + ", " + std::to_string(size.width) + " x " +
                             std::to_string(size.height));
                // The seed advances with every frame, so no two combinations share pixels, yet a
                // failure repeats on the next run.
                const cv::Mat in = rgbaFrame(size, alpha, seed++);
                EXPECT_EQ(firstDifference(filterRender(api, in, c.params), effectRender(filter.module, in, c.params)),
                          "equal");
            }
        }
    }
}

// ---- Working Space linear ------------------------------------------------------------

// What `quobrel render --working-space linear` writes over the layer for the 8-bit sRGB
// frame: its colour codes decoded to linear light by the sRGB curve (in long double,
// rounded to float) and alpha a / 255, the effect module's float render, and the colours
// encoded to their nearest codes by the curve, alpha rounded.
cv::Mat linearEffectRender(const ModuleUnderTest& module, const cv::Mat& rgba, const EffectParams& p) {
    cv::Mat argb(rgba.size(), CV_32FC4);
    for (int y = 0; y < rgba.rows; ++y) {
        for (int x = 0; x < rgba.cols; ++x) {
            const cv::Vec4b code = rgba.at<cv::Vec4b>(y, x);
            // Alpha goes first because the effect takes ARGB, and it is scaled linearly: the curve
            // applies to colours alone. RGBA code {255, 0, 0, 128} becomes about {0.502, 1, 0, 0}.
            argb.at<cv::Vec4f>(y, x) = {static_cast<float>(code[3]) / 255.0f, linearOfSrgbCode(code[0]),
                                        linearOfSrgbCode(code[1]), linearOfSrgbCode(code[2])};
        }
    }
    RenderRequest request;
    request.host = Host::AfterEffects;
    request.params = p;
    // The request is the same as in effectRender; the CV_32FC4 type of the input is what makes
    // this the float render.
    const RenderResult result = emulatorFor(module).render(argb, request);
    if (result.error != PF_Err_NONE || result.image.empty()) {
        throw std::runtime_error("the effect module did not render: " + result.message);
    }
    const cv::Mat layer = result.image(cv::Rect(result.origin, rgba.size()));
    cv::Mat codes(rgba.size(), CV_8UC4);
    for (int y = 0; y < rgba.rows; ++y) {
        for (int x = 0; x < rgba.cols; ++x) {
            const cv::Vec4f v = layer.at<cv::Vec4f>(y, x);  // ARGB
            // Back to RGBA order. The casts do not clamp, so srgbCodeOf and rounded8 have to
            // return codes from 0 to 255.
            codes.at<cv::Vec4b>(y, x) = {static_cast<uchar>(srgbCodeOf(v[1])), static_cast<uchar>(srgbCodeOf(v[2])),
                                         static_cast<uchar>(srgbCodeOf(v[3])), static_cast<uchar>(rounded8(v[0]))};
        }
    }
    return codes;
}

TEST_P(FilterRenderTest, LinearFramesAreTheEffectsFloatRenderInLinearLight) {
    const FilterUnderTest& filter = GetParam();
    const Frei0rApi& api = filterAt(filter.path);
    // A subset by index: Auto, Mirror, None, Expand and the copy at Radius 0. The copy matters
    // here because decoding and encoding again has to return the original codes.
    const RenderCase cases[] = {renderCases[0], renderCases[1], renderCases[3], renderCases[4], renderCases[7]};
    unsigned seed = 300;
    for (const RenderCase& c : cases) {
        for (const Alpha alpha : {Alpha::Opaque, Alpha::Transparent}) {
            SCOPED_TRACE(std::string(c.what) + ", " + alphaName(alpha));
            const cv::Mat in = rgbaFrame({37, 23}, alpha, seed++);
            FilterInstance f(api, in.cols, in.rows);
            setParams(f, c.params);
            // Set after setParams, which does not touch this parameter.
            f.setString(workingSpaceIndex, "linear");
            cv::Mat out(in.size(), CV_8UC4, cv::Scalar::all(0x5A));
            f.update(pixels(in), pixels(out));
            EXPECT_EQ(firstDifference(out, linearEffectRender(filter.module, in, c.params)), "equal");
            // In place, as into another frame.
            cv::Mat inPlace = in.clone();
            // The same instance renders again, with one buffer as input and output. It works on a
            // clone because the input is still needed intact, and the result is compared with the
            // frame already checked above.
            f.update(pixels(inPlace), pixels(inPlace));
            EXPECT_EQ(firstDifference(inPlace, out), "equal");
        }
    }
}

TEST(Frei0rFilter, DescribesItselfAsAnRgbaFilterWithTheEffectsFiveParameters) {
    const Frei0rApi& api = shippedFilter();
    // Zeroed first, so a field the filter leaves unset reads as null or 0 and fails its check
    // instead of holding a stray value.
    f0r_plugin_info_t info{};
    api.getPluginInfo(&info);
    EXPECT_STREQ(info.name, "Quobrel");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    // These two follow the filter's declared version and have to change with it.
    EXPECT_EQ(info.major_version, 3);
    EXPECT_EQ(info.minor_version, 10);
    // Five effect parameters plus Working Space. It is an ASSERT because the queries below go up
    // to index 5.
    ASSERT_EQ(info.num_params, 6);
    ASSERT_NE(info.explanation, nullptr);

    // The effect's English names, in the effect's order (the host lists them after the layer).
    const ParamsSetupResult effect = emulatorFor(shippedModule()).paramsSetup({});
    // Stops the test before the loop could index past the end of the list.
    ASSERT_EQ(effect.params.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        f0r_param_info_t p{};
        api.getParamInfo(&p, i);
        const PF_ParamDef& def = effect.params[i].def;
        EXPECT_STREQ(p.name, def.name);
        // A popup is declared as a string, so hosts pass a name and not a number; the effect's
        // other parameters are numbers.
        EXPECT_EQ(p.type, def.param_type == PF_Param_POPUP ? F0R_PARAM_STRING : F0R_PARAM_DOUBLE);
        ASSERT_NE(p.explanation, nullptr);
    }
    // Then the host's side of the render, after the effect's, so that saved indices hold.
    f0r_param_info_t p{};
    api.getParamInfo(&p, workingSpaceIndex);
    EXPECT_STREQ(p.name, "Working Space");
    EXPECT_EQ(p.type, F0R_PARAM_STRING);
    ASSERT_NE(p.explanation, nullptr);
}

// "Glow(Shine Only)" -> "glow-shine-only", "Regular Hexagon" -> "regular-hexagon".
std::vector<std::string> choiceNames(const std::string& popupChoices) {
    // Starts with one empty name, so text without a '|' still gives one choice. Each '|' opens the
    // next name: "Exp|Gamma" gives "exp" and "gamma".
    std::vector<std::string> names(1);
    for (const char ch : popupChoices) {
        if (ch == '|') names.emplace_back();
        else if (ch == ' ' || ch == '(') names.back() += '-';
        else if (ch != ')') names.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return names;
}

TEST(Frei0rFilter, StartsAtTheEffectsDefaultsAndSpansItsWholeValidRanges) {
    const ParamsSetupResult effect = emulatorFor(shippedModule()).paramsSetup({});
    FilterInstance f(shippedFilter(), 16, 8);
    // Indexed by parameter. The 0 stands at Gain Type, a popup, which never reads it; Radius at 0
    // and Gain at 2 do. A slider at a later index would need a longer array.
    const double perUnit[] = {radiusPerUnit, 0, gainPerUnit};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const RegisteredParam& declared = effect.params[i];
        if (declared.def.param_type == PF_Param_FIX_SLIDER) {
            // Compared as After Effects' 16.16 fixed-point numbers, so a tiny error from scaling
            // the double does not count, while a different setting does.
            EXPECT_EQ(toFixed(f.number(i) * perUnit[i]), declared.def.u.fd.dephault);
            // 0 to 1 covers exactly the values the effect accepts.
            EXPECT_EQ(declared.def.u.fd.valid_min, 0);
            EXPECT_EQ(toFixed(perUnit[i]), declared.def.u.fd.valid_max);
        } else {
            const std::vector<std::string> names = choiceNames(declared.choices);
            // Must hold before the default is used as an index below, where popup values again
            // count from 1.
            ASSERT_EQ(static_cast<int>(names.size()), declared.def.u.pd.num_choices);
            EXPECT_EQ(f.string(i), names[declared.def.u.pd.dephault - 1]);
            // Every name the effect's popup shows is a value the filter takes.
            for (const std::string& name : names) {
                f.setString(i, name);
                EXPECT_EQ(f.string(i), name);
            }
        }
    }
    EXPECT_EQ(f.string(workingSpaceIndex), "as-is");
    // Linear comes first: setting "as-is" on an instance that already holds it would prove
    // nothing.
    for (const char* name : {"linear", "as-is"}) {
        f.setString(workingSpaceIndex, name);
        EXPECT_EQ(f.string(workingSpaceIndex), name);
    }
}

TEST(Frei0rFilter, KeepsNumbersInZeroToOneAndRefusesWhatIsNoValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int index;
        double before, set, after;
    };
    // Each row is index, value before, value set, value expected. Numbers out of range go to the
    // nearer end, infinities included: 1.5 and inf give 1, -0.25 and -inf give 0. NaN has no
    // nearer end, so the earlier value stays.
    const Case cases[] = {
        {radiusIndex, 0.5, 0.0012, 0.0012}, {radiusIndex, 0.5, 1, 1},      {radiusIndex, 0.5, 1.5, 1},
        {radiusIndex, 0.5, -0.25, 0},       {radiusIndex, 0.5, inf, 1},    {radiusIndex, 0.5, -inf, 0},
        {radiusIndex, 0.5, nan, 0.5},       {gainIndex, 0.05, 0.1, 0.1},   {gainIndex, 0.05, 7, 1},
        {gainIndex, 0.05, nan, 0.05},
    };
    FilterInstance f(shippedFilter(), 8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + ": " + std::to_string(c.set));
        // The starting value is set explicitly, so that a refused NaN shows the last value kept
        // and not a return to the default.
        f.setNumber(c.index, c.before);
        f.setNumber(c.index, c.set);
        // An exact comparison: 0.0012 has to come back as the same double, without rounding on the
        // way.
        EXPECT_EQ(f.number(c.index), c.after);
    }
}

TEST(Frei0rFilter, TakesChoiceNamesInAnyCaseAndKeepsTheValueForAnUnknownOne) {
    struct Case {
        int index;
        const char *before, *set, *after;
    };
    // Case is ignored, but nothing else is: the popup's own text "glow (shine only)", an empty
    // string and "auto " with a trailing space are all refused, and the earlier value stays.
    const Case cases[] = {
        {gainTypeIndex, "exp", "GLOW", "glow"},
        {gainTypeIndex, "exp", "Glow-Shine-Only", "glow-shine-only"},
        {gainTypeIndex, "gamma", "glow (shine only)", "gamma"},
        {gainTypeIndex, "gamma", "", "gamma"},
        {edgeIndex, "tile", "Mirror", "mirror"},
        {edgeIndex, "tile", "wrap", "tile"},
        {edgeIndex, "none", "auto ", "none"},
        {shapeIndex, "hexagon", "REGULAR-HEXAGON", "regular-hexagon"},
        {shapeIndex, "regular-hexagon", "circle", "regular-hexagon"},
        {workingSpaceIndex, "as-is", "LINEAR", "linear"},
        {workingSpaceIndex, "linear", "srgb", "linear"},
    };
    FilterInstance f(shippedFilter(), 8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set));
        f.setString(c.index, c.before);
        f.setString(c.index, c.set);
        EXPECT_EQ(f.string(c.index), c.after);
    }
}

TEST(Frei0rFilter, ReportsARefusedValueOnceHoweverOftenTheHostSetsIt) {
    // Nothing is set before the refused values, so the "stays" parts of the messages name the
    // defaults, auto and regular-hexagon.
    FilterInstance f(shippedFilter(), 8, 8);
    ::testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame) f.setString(edgeIndex, "wrap");  // a host that sets every frame
    f.setString(shapeIndex, "circle");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Three refusals of "wrap" give one line and "circle" gives another. Newlines are counted, so
    // each message must be exactly one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("Edge \"wrap\" is not a choice; it stays auto"), std::string::npos) << err;
    EXPECT_NE(err.find("Shape \"circle\" is not a choice; it stays regular-hexagon"), std::string::npos) << err;
}

TEST(Frei0rFilter, ValuesBeyondZeroToOneRenderAsTheEndsOfTheRange) {
    const ModuleUnderTest& module = shippedModule();
    const cv::Mat in = rgbaFrame({24, 16}, Alpha::Opaque, 7);
    FilterInstance f(shippedFilter(), in.cols, in.rows);
    setParams(f, {6, exp_, 2.5, repeat, hexagon});
    // 3.5 is held to 1, and 1 x 50 is Gain 50, the value the effect is given below. Unclamped, it
    // would mean Gain 175.
    f.setNumber(gainIndex, 3.5);  // Gain 50
    cv::Mat out(in.size(), CV_8UC4);
    f.update(pixels(in), pixels(out));
    EXPECT_EQ(firstDifference(out, effectRender(module, in, {6, exp_, 50, repeat, hexagon})), "equal");
    // -2 is held to 0. With Exp, Radius 0 is the plain copy, so the input itself is the expected
    // frame and no effect render is needed.
    f.setNumber(radiusIndex, -2);  // Radius 0: the copy
    f.update(pixels(in), pixels(out));
    EXPECT_EQ(firstDifference(out, in), "equal");
}

// A frame whose render would need more memory than any machine that runs the tests has
// (a row of 2^20 pixels grown by a radius of 10000 on every side: hundreds of gigabytes)
// is refused before anything is allocated: the frame passes through, said once.
TEST(Frei0rFilter, PassesAFrameThroughWhenItsRenderWouldNotFitInMemory) {
    const cv::Mat in = rgbaFrame({1 << 20, 1}, Alpha::Transparent, 2);
    FilterInstance f(shippedFilter(), in.cols, in.rows);
    // Expand makes the output grow by the radius: about 1,068,576 x 20,001 pixels, some 21
    // billion, from a one-row frame that is itself small enough to allocate.
    setParams(f, {10000, exp_, 2.5, expand, regular});
    // Filled with another value, so the test can tell a frame that was copied through from an
    // output left untouched.
    cv::Mat out(in.size(), CV_8UC4, cv::Scalar::all(7));
    ::testing::internal::CaptureStderr();
    // Two updates on one instance, against the single line expected below: the refusal is not
    // repeated for each frame.
    for (int frame = 0; frame < 2; ++frame) f.update(pixels(in), pixels(out));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(firstDifference(out, in), "equal");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The memory figures are matched by pattern because they depend on the machine; the frame size
    // and the wording are exact.
    EXPECT_THAT(err, ::testing::MatchesRegex("quobrel: the frame is passed through unblurred: the frame is 1048576 x 1 "
                                             "pixels; rendering it needs about [0-9.]+ [GT]B of memory and this machine "
                                             "has [0-9.]+ [MGT]B available; crop or scale the image down first\\.\n"));
}

// A frame with guard words before and after it; only the frame may change.
class GuardedFrame {
public:
    // Uses the parameter and not size_: words_ is declared first and so is built before size_ has
    // a value.
    explicit GuardedFrame(cv::Size size, std::uint32_t fill = 0)
        : words_(static_cast<std::size_t>(size.area()) + 2 * guard, guardWord), size_(size) {
        std::fill(frame(), frame() + size.area(), fill);
    }
    std::uint32_t* frame() { return words_.data() + guard; }
    // Shares the words instead of copying them, so it must not outlive this object. Copying a
    // frame of the same size and type into it writes straight into the guarded memory.
    cv::Mat view() { return cv::Mat(size_, CV_8UC4, frame()); }
    bool guardsIntact() const {
        return std::all_of(words_.begin(), words_.begin() + guard, [](std::uint32_t w) { return w == guardWord; }) &&
               std::all_of(words_.end() - guard, words_.end(), [](std::uint32_t w) { return w == guardWord; });
    }

private:
    // In words, and one word is one pixel. For the 32 x 16 frames below that is two full rows on
    // each side, so a write one row too far is still caught.
    static constexpr std::size_t guard = 64;
    static constexpr std::uint32_t guardWord = 0xA5A5A5A5u;
    std::vector<std::uint32_t> words_;
    cv::Size size_;
};

TEST(Frei0rFilter, WritesItsOutputFrameOnlyAndLeavesTheInputAlone) {
    const RenderCase cases[] = {renderCases[0], renderCases[4], renderCases[6], renderCases[7]};
    for (const RenderCase& c : cases) {
        for (const Alpha alpha : {Alpha::Opaque, Alpha::Transparent}) {
            SCOPED_TRACE(std::string(c.what) + ", " + alphaName(alpha));
            const cv::Mat frame = rgbaFrame({32, 16}, alpha, 11);
            // The output's fill differs from the one in filterRender, so a pixel that neither
            // render writes would differ in the last comparison.
            GuardedFrame in(frame.size()), out(frame.size(), 0x12345678u);
            frame.copyTo(in.view());
            FilterInstance f(shippedFilter(), frame.cols, frame.rows);
            setParams(f, c.params);
            f.update(in.frame(), out.frame());
            EXPECT_TRUE(in.guardsIntact());
            EXPECT_TRUE(out.guardsIntact());
            EXPECT_EQ(firstDifference(in.view(), frame), "equal");
            EXPECT_EQ(firstDifference(out.view(), filterRender(shippedFilter(), frame, c.params)), "equal");
        }
    }
}

TEST(Frei0rFilter, RendersInPlaceAsIntoAnotherFrame) {
    for (const RenderCase& c : renderCases) {
        SCOPED_TRACE(c.what);
        const cv::Mat frame = rgbaFrame({24, 16}, Alpha::Transparent, 5);
        cv::Mat inPlace = frame.clone();
        FilterInstance f(shippedFilter(), frame.cols, frame.rows);
        setParams(f, c.params);
        // The source pixels are overwritten while the frame is rendered; the untouched original in
        // frame gives the expected image.
        f.update(pixels(inPlace), pixels(inPlace));
        EXPECT_EQ(firstDifference(inPlace, filterRender(shippedFilter(), frame, c.params)), "equal");
    }
}

TEST(Frei0rFilter, Update2WithOneInputIsUpdate) {
    const cv::Mat frame = rgbaFrame({16, 8}, Alpha::Transparent, 3);
    FilterInstance f(shippedFilter(), frame.cols, frame.rows);
    setParams(f, renderCases[1].params);
    cv::Mat out(frame.size(), CV_8UC4);
    // The two further inputs are null, as for a filter with one input, and the time of 0.5 must
    // not affect the result.
    shippedFilter().update2(f.get(), 0.5, pixels(frame), nullptr, nullptr, pixels(out));
    EXPECT_EQ(firstDifference(out, filterRender(shippedFilter(), frame, renderCases[1].params)), "equal");
}

TEST(Frei0rFilter, RefusesFramesWithoutPixels) {
    // Construction has to return null for an empty side, so the test has no instance to destroy.
    EXPECT_EQ(shippedFilter().construct(0, 8), nullptr);
    EXPECT_EQ(shippedFilter().construct(8, 0), nullptr);
}

// Hosts make a new instance when the frame size changes, and may keep the old ones; the
// instances of different sizes interleave here, the Expand ones with their own buffers.
TEST(Frei0rFilter, InstancesOfDifferentSizesInterleave) {
    const ModuleUnderTest& module = shippedModule();
    std::vector<cv::Size> sizes{{40, 24}, {96, 64}, {8, 8}, {24, 40}, {96, 64}};
    // Expand first, then Auto. They alternate by instance and round: instance 0 renders with
    // Expand in round 0 and Auto in round 1, so each instance also meets a change of parameters
    // between frames.
    const EffectParams p[] = {renderCases[4].params, renderCases[0].params};
    std::vector<std::unique_ptr<FilterInstance>> instances;
    for (const cv::Size size : sizes) {
        instances.push_back(std::make_unique<FilterInstance>(shippedFilter(), size.width, size.height));
    }
    unsigned seed = 100;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < instances.size(); ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + ", instance " + std::to_string(i));
            const EffectParams& params = p[(i + round) % 2];
            // Odd instances get transparency, so in round 0 they run Auto on a transparent frame,
            // where it expands, beside the Expand renders of the even ones.
            const cv::Mat in = rgbaFrame(sizes[i], i % 2 ? Alpha::Transparent : Alpha::Opaque, seed++);
            setParams(*instances[i], params);
            cv::Mat out(in.size(), CV_8UC4);
            instances[i]->update(pixels(in), pixels(out));
            EXPECT_EQ(firstDifference(out, effectRender(module, in, params)), "equal");
        }
        // One host's answer to a size change: the old instance goes, a new one comes.
        sizes[1] = {56, 16};
        // The size and the instance have to change together, since the loop makes its frames from
        // sizes[i]. The new instance is built before the assignment destroys the old one, so both
        // exist for a moment.
        instances[1] = std::make_unique<FilterInstance>(shippedFilter(), sizes[1].width, sizes[1].height);
    }
}

// A fixed number of threads, whatever the machine: each its own instance, all rendering
// at once, each frame as it renders alone.
TEST(Frei0rFilter, InstancesRenderAtOnceFromSeveralThreads) {
    constexpr int threads = 4, frames = 3;
    struct Job {
        cv::Size size;
        EffectParams params;
        std::vector<cv::Mat> in, expected, out;
    };
    std::vector<Job> jobs;
    for (int t = 0; t < threads; ++t) {
        // t * 3 picks cases 0, 3, 6 and 9, and the widths are 32, 40, 48 and 56, so no two threads
        // share a case or a size.
        Job job{{32 + 8 * t, 24}, renderCases[(t * 3) % std::size(renderCases)].params, {}, {}, {}};
        for (int i = 0; i < frames; ++i) {
            job.in.push_back(rgbaFrame(job.size, i % 2 ? Alpha::Transparent : Alpha::Opaque, 200 + 10 * t + i));
            // Rendered here, before any thread starts, so the expected frames come from renders
            // with nothing else running.
            job.expected.push_back(filterRender(shippedFilter(), job.in.back(), job.params));
            job.out.push_back(cv::Mat(job.size, CV_8UC4, cv::Scalar::all(0)));
        }
        jobs.push_back(std::move(job));
    }
    // The count must equal the number of threads that arrive; with fewer, those waiting would
    // block forever.
    std::barrier start(threads);
    std::vector<std::thread> running;
    for (Job& job : jobs) {
        // Each thread holds a reference into jobs, so the vector must be complete before this
        // loop: growing it later could move the jobs away. A thread touches its own job alone, so
        // the frames need no lock.
        running.emplace_back([&job, &start] {
            FilterInstance f(shippedFilter(), job.size.width, job.size.height);
            setParams(f, job.params);
            // Waits after the instance is made and set up, so that the renders themselves overlap
            // and not just the setup.
            start.arrive_and_wait();
            for (int i = 0; i < frames; ++i) f.update(pixels(job.in[i]), pixels(job.out[i]));
        });
    }
    // All threads are joined before the outputs are read, which makes the comparisons below free
    // of races and keeps them on the main thread.
    for (std::thread& t : running) t.join();
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < frames; ++i) {
            SCOPED_TRACE("thread " + std::to_string(t) + ", frame " + std::to_string(i));
            EXPECT_EQ(firstDifference(jobs[t].out[i], jobs[t].expected[i]), "equal");
        }
    }
}

}  // namespace
