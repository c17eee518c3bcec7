#pragma once
// The effective gain mode of a render: which forward curve weights the colour values
// before the blur and how the output stage treats them after it. The integer values are
// fixed codes; code passes the enum itself.

namespace quobrel {

enum class GainMode : int {
    None = 0,           // no curve: the identity rule (Exp with a vanishing gain, Gamma 1)
    Gamma = 1,          // v^g before the blur, its inverse after
    Exp = 2,            // e^(g v) - 1 before the blur, its inverse after
    Glow = 3,           // the Exp curve, not inverted: added on top of the sharp image
    GlowShineOnly = 4,  // the Exp curve, not inverted: the spread highlights alone
};

// One of the five modes above (an enum made from any other integer is none of them).
constexpr bool isGainMode(GainMode mode) {
    return static_cast<int>(mode) >= static_cast<int>(GainMode::None) &&
           static_cast<int>(mode) <= static_cast<int>(GainMode::GlowShineOnly);
}

// The modes that add the spread highlights rather than invert the curve.
constexpr bool isGlow(GainMode mode) { return mode == GainMode::Glow || mode == GainMode::GlowShineOnly; }

}  // namespace quobrel
