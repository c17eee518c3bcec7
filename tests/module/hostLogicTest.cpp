// The host layer's arithmetic and decisions as plain functions: the radius in pixels,
// the gain ramp and its clamps, the mapping of the popups, the rectangles, the kernel
// family. What passes through the host's records is tested through the module.
#include <gtest/gtest.h>

#include <cmath>

#include "effectParams.h"
#include "extentRules.h"
#include "hostError.h"
#include "processorFeatures.h"
#include "quobrel/avx2FmaSupport.h"
#include "renderSettings.h"

namespace quobrel::host {
namespace {

// Tables of literal inputs and expected results are run through the host layer's plain functions,
// with no host or emulator involved. Doubles become host fixed-point values through fixed(), and
// values() packs them into the parameter record that blurSettings() turns into radius, gain, modes
// and the host-copy decision. Floats are compared exactly, which works because the expected ones
// are binary fractions such as 1/256 steps, or inputs passed through unchanged.
constexpr A_long hex = 1, regular = 2;
constexpr GainMode gamma = GainMode::Gamma, expo = GainMode::Exp, glow = GainMode::Glow,
                   shineOnly = GainMode::GlowShineOnly;

// PF_Fixed holds 16 fractional bits, so 0.5 becomes 32768. Rounding rather than truncating makes
// 0.001 become 66 (65.536 before rounding). The result must fit 32 bits, which limits v to just
// under 32768 in magnitude.
PF_Fixed fixed(double v) { return static_cast<PF_Fixed>(std::llround(v * 65536)); }

struct RadiusCase {
    double radius;
    A_long num;
    A_u_long den;
    A_long shape;
    int expected;
};

TEST(PixelRadius, RoundsTheQuantisedRadiusUp) {
    const RadiusCase cases[] = {
        {0, 1, 1, hex, 0},          {10, 1, 1, hex, 10},      {10, 1, 1, regular, 9},  // 8.66 rounded up
        {0.5, 1, 2, hex, 1},        {10, 1, 2, hex, 5},       {0.001, 1, 1, hex, 0},   // below 1/512 pixel
        {2.0, 1, 1, hex, 2},        {2.00390625, 1, 1, hex, 3},
        // radius x num needs more than 32 bits here
        {10000, 4, 16, hex, 2500},  {10000, 1, 1, regular, 8661}, {10000, 1, 1, hex, 10000},
    };
    for (const RadiusCase& c : cases) {
        EXPECT_EQ(pixelRadius(fixed(c.radius), c.num, c.den, c.shape), c.expected)
            << "radius " << c.radius << " at " << c.num << "/" << c.den << ", shape " << c.shape;
    }
}

struct RampCase {
    GainMode gainMode;
    float gain, rho, expected;
};

// Exp and Gamma ramp over radii 10 to 42, the Glow modes over 3 to 67. Exp and Glow start from 0,
// Gamma from its neutral 1: at 26, halfway, a gain of 2.5 gives 1.25 for Exp but 1 + 1.5 / 2 =
// 1.75 for Gamma. Past the ramp Exp alone keeps 2.123 as it is; the others give 543/256.
TEST(RampGain, FadesInWithTheRadiusInStepsOf256ths) {
    const RampCase cases[] = {
        {gamma, 1.0f, 5, 1.0f},     {gamma, 1.0f, 26, 1.0f},    {gamma, 1.0f, 100, 1.0f},
        {gamma, 0.0f, 100, 0.0f},   {gamma, 2.5f, 10, 1.0f},    {gamma, 2.5f, 26, 1.75f},
        {gamma, 2.5f, 42, 2.5f},    {gamma, 2.123f, 100, 2.12109375f},  // rounded to 1/256 above the ramp
        {expo, 2.5f, 10, 0.0f},     {expo, 2.5f, 26, 1.25f},    {expo, 2.5f, 42, 2.5f},
        {expo, 2.123f, 50, 2.123f},  // unchanged, not rounded
        {glow, 2.5f, 3, 0.0f},      {glow, 2.5f, 35, 1.25f},    {glow, 2.5f, 67, 2.5f},
        {shineOnly, 2.5f, 35, 1.25f}, {shineOnly, 2.123f, 80, 2.12109375f},
    };
    for (const RampCase& c : cases) {
        EXPECT_EQ(rampGain(c.gain, c.rho, c.gainMode), c.expected)
            << "mode " << static_cast<int>(c.gainMode) << ", gain " << c.gain << ", ramp radius " << c.rho;
    }
}

// The solid flag defaults to false because it only affects the Auto edge; the other tables can
// leave it out.
EffectParamValues values(double radius, A_long gainType, double gain, A_long edge, A_long shape, bool solid = false) {
    EffectParamValues v;
    v.radius = fixed(radius);
    v.gainType = gainType;
    v.gain = fixed(gain);
    v.edge = edge;
    v.shape = shape;
    v.inputSolid = solid;
    return v;
}

struct SettingsCase {
    const char* what;
    EffectParamValues values;
    PF_RationalScale downsample;
    float radius;
    int radiusPixels;
    GainMode gainMode;
    float gain;
    // When true, the row's radius, radiusPixels and gain are not compared.
    bool hostCopy;
};

// The gain ramp follows the radius before downsampling: 26 at 1/2 blurs with 13 pixels yet keeps
// the gain 1.25, where a ramp on 13 would give about 0.23. The shape does count: 11.5 with the
// regular hexagon is 9.96, below the ramp's start at 10, so Exp gives 0.
TEST(BlurSettings, MapsRadiusGainAndClamps) {
    // Radius 0 is a host copy for Exp and Gamma but not for the Glow modes, which still run with
    // their gain held at the floor of 1/1024. Gamma has a floor of its own, 1/8.
    const SettingsCase cases[] = {
        {"zero radius, Exp: host copy", values(0, gainTypeExp, 2.5, edgeRepeat, hex), {1, 1}, 0, 0, expo, 0, true},
        {"zero radius, Gamma: host copy", values(0, gainTypeGamma, 2.5, edgeRepeat, hex), {1, 1}, 0, 0, gamma, 1, true},
        {"zero radius, Glow: the floor", values(0, gainTypeGlow, 2.5, edgeRepeat, hex), {1, 1}, 0, 0, glow, 0x1p-10f, false},
        {"zero radius, Shine Only", values(0, gainTypeGlowShineOnly, 2.5, edgeNone, hex), {1, 1}, 0, 0, shineOnly, 0x1p-10f, false},
        {"below 1/512 pixel", values(0.001, gainTypeExp, 2.5, edgeRepeat, hex), {1, 1}, 0, 0, expo, 0, true},
        {"regular hexagon not rounded up", values(10, gainTypeExp, 2.5, edgeRepeat, regular), {1, 1}, 8.66015625f, 9, expo, 0, false},
        {"Exp ramp", values(26, gainTypeExp, 2.5, edgeRepeat, hex), {1, 1}, 26, 26, expo, 1.25f, false},
        {"Exp at radius 10", values(10, gainTypeExp, 2.5, edgeRepeat, hex), {1, 1}, 10, 10, expo, 0, false},
        {"Exp, regular, ramp radius below 10", values(11.5, gainTypeExp, 2.5, edgeRepeat, regular), {1, 1}, 9.9609375f, 10, expo, 0, false},
        {"Gamma 0 raised to 1/8", values(100, gainTypeGamma, 0, edgeRepeat, hex), {1, 1}, 100, 100, gamma, 0.125f, false},
        {"Gamma 1 everywhere", values(30, gainTypeGamma, 1, edgeRepeat, hex), {1, 1}, 30, 30, gamma, 1, false},
        {"Glow at radius 3", values(3, gainTypeGlow, 2.5, edgeRepeat, hex), {1, 1}, 3, 3, glow, 0x1p-10f, false},
        {"Glow at radius 67", values(67, gainTypeGlow, 2.5, edgeRepeat, hex), {1, 1}, 67, 67, glow, 2.5f, false},
        {"half resolution keeps the gain", values(26, gainTypeExp, 2.5, edgeRepeat, hex), {1, 2}, 13, 13, expo, 1.25f, false},
        {"largest radius at 4/16", values(10000, gainTypeExp, 2.5, edgeRepeat, hex), {4, 16}, 2500, 2500, expo, 2.5f, false},
    };
    for (const SettingsCase& c : cases) {
        const BlurSettings s = blurSettings(c.values, c.downsample);
        EXPECT_EQ(s.hostCopy, c.hostCopy) << c.what;
        EXPECT_EQ(s.gainMode, c.gainMode) << c.what;
        // A host copy runs no blur, so only the decision and the mode matter from here on.
        if (c.hostCopy) continue;
        EXPECT_EQ(s.radius, c.radius) << c.what;
        EXPECT_EQ(s.radiusPixels, c.radiusPixels) << c.what;
        EXPECT_EQ(s.gain, c.gain) << c.what;
    }
}

// The popup order and the mode codes differ, so a plain cast from one to the other would be wrong.
TEST(BlurSettings, MapsThePopupsWithTheirCrossings) {
    // Auto resolves by the input: solid gives the code of Repeat, 1, and transparent that of
    // Expand, 99. Expand with a solid input stays 99, which shows that the flag is ignored outside
    // Auto.
    const struct {
        A_long edge;
        bool solid;
        int edgeMode;  // the fixed code
    } edges[] = {{edgeAuto, true, 1}, {edgeAuto, false, 99}, {edgeExpand, true, 99}, {edgeRepeat, false, 1},
                 {edgeMirror, false, 4}, {edgeTile, false, 3}, {edgeNone, true, 0}};
    for (const auto& e : edges) {
        EXPECT_EQ(static_cast<int>(blurSettings(values(5, gainTypeExp, 0, e.edge, hex, e.solid), {1, 1}).edgeMode),
                  e.edgeMode)
            << "Edge " << e.edge << (e.solid ? " solid" : " transparent");
    }
    // The None at index 0 is a filler that lets the popup value, counted from 1, index the array
    // directly.
    const GainMode gainModes[] = {GainMode::None, expo, gamma, shineOnly, glow};  // by Gain Type 1 to 4
    for (A_long type = gainTypeExp; type <= gainTypeGlow; ++type) {
        EXPECT_EQ(blurSettings(values(5, type, 1, edgeRepeat, hex), {1, 1}).gainMode, gainModes[type]) << "Gain Type " << type;
    }
    EXPECT_TRUE(blurSettings(values(5, gainTypeExp, 1, edgeRepeat, regular), {1, 1}).regularHexagon);
    EXPECT_FALSE(blurSettings(values(5, gainTypeExp, 1, edgeRepeat, hex), {1, 1}).regularHexagon);
}

// Out-of-range values are refused, not clamped. Popups are tried on both sides of their range
// where listed, and a scale is refused for a zero denominator as well as for enlarging, as 3/2
// would.
TEST(BlurSettings, RefusesValuesOutsideTheDeclaredRangesNamingThem) {
    const struct {
        EffectParamValues values;
        PF_RationalScale downsample;
        // The trailing space ends the number, so "Edge 7 " cannot match a message about Edge 70.
        const char* named;
    } cases[] = {
        {values(5, gainTypeExp, 1, 0, hex), {1, 1}, "Edge 0 "},
        {values(5, gainTypeExp, 1, 7, hex), {1, 1}, "Edge 7 "},
        {values(5, 0, 1, edgeRepeat, hex), {1, 1}, "Gain Type 0 "},
        {values(5, 5, 1, edgeRepeat, hex), {1, 1}, "Gain Type 5 "},
        {values(5, gainTypeExp, 1, edgeRepeat, 3), {1, 1}, "Shape 3 "},
        {values(-1, gainTypeExp, 1, edgeRepeat, hex), {1, 1}, "Radius -1.0000 "},
        {values(5, gainTypeExp, 51, edgeRepeat, hex), {1, 1}, "Gain 51.0000 "},
        {values(5, gainTypeExp, 1, edgeRepeat, hex), {1, 0}, "downsampling 1/0 "},
        {values(5, gainTypeExp, 1, edgeRepeat, hex), {3, 2}, "downsampling 3/2 "},
    };
    for (const auto& c : cases) {
        try {
            blurSettings(c.values, c.downsample);
            // Reached only if nothing was thrown. The failure is non-fatal, so the remaining rows
            // still run.
            ADD_FAILURE() << "accepted " << c.named;
        } catch (const HostError& e) {
            EXPECT_EQ(e.code, PF_Err_BAD_CALLBACK_PARAM) << c.named;
            EXPECT_NE(e.message.find(c.named), std::string::npos) << e.message;
        }
    }
}

// A rectangle is empty when right <= left or bottom <= top. Emptiness has to be checked before
// taking minima and maxima: joining {7, 7, 7, 7} to {1, 2, 3, 4} by those alone would stretch it
// to {1, 2, 7, 7}.
TEST(Rectangles, UnionAndEmptiness) {
    const struct {
        PF_LRect into, rect, expected;
    } cases[] = {
        {{0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},      // empty into takes rect
        {{0, 0, 0, 0}, {5, 5, 5, 9}, {5, 5, 5, 9}},      // ... even an empty one
        {{1, 2, 3, 4}, {7, 7, 7, 7}, {1, 2, 3, 4}},      // empty rect changes nothing
        {{1, 2, 3, 4}, {-1, 3, 2, 8}, {-1, 2, 3, 8}},    // the smallest holding both
        {{4, 4, 2, 8}, {0, 0, 1, 1}, {0, 0, 1, 1}},      // inverted counts as empty
    };
    for (const auto& c : cases) {
        // unionRect writes its result into its first argument, so it needs a copy of the constant
        // row.
        PF_LRect into = c.into;
        unionRect(into, c.rect);
        EXPECT_EQ(into.left, c.expected.left);
        EXPECT_EQ(into.top, c.expected.top);
        EXPECT_EQ(into.right, c.expected.right);
        EXPECT_EQ(into.bottom, c.expected.bottom);
    }
    // Zero width, zero height and inverted sides in turn, then the smallest rectangle that is not
    // empty.
    EXPECT_TRUE(isEmptyRect({0, 0, 0, 5}));
    EXPECT_TRUE(isEmptyRect({0, 3, 5, 3}));
    EXPECT_TRUE(isEmptyRect({2, 0, 1, 5}));
    EXPECT_FALSE(isEmptyRect({0, 0, 1, 1}));
}

// The expected path is worked out on the running machine, so the test holds with or without AVX2
// and FMA.
TEST(CpuPath, TheShippedModuleTakesTheProcessorsOwnDecision) {
    // The decision itself is tested on given registers (avx2FmaSupportTest.cpp); here,
    // that the module's load-time reading is that of this machine, unsimulated.
    EXPECT_EQ(cpuPathAtLoad(), avx2FmaUsable() ? CpuPath::Avx2Fma : CpuPath::Baseline);
}

}  // namespace
}  // namespace quobrel::host
