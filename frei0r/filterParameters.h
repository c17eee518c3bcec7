#pragma once
// The filter's parameters as frei0r hosts see them, and how their values become the
// effect's. The first five are the effect's, in its order: frei0r index i holds effect
// parameter i + 1. The sixth, Working Space, is the host's side of the render (what a
// linear project does in After Effects), so it comes after them and saved indices stay
// valid.
//
// Numbers follow the frei0r rule that a double lies in 0 to 1, spread linearly over the
// effect's whole valid range, so that every value the effect accepts stays reachable:
// Radius = 10000 x value pixels, Gain = 50 x value. The popups are strings holding one
// of the lower-case choice names.

#include <array>
#include <string>

#include "effectParams.h"

namespace quobrel::frei0r {

inline constexpr int filterParamCount = 6;
inline constexpr int workingSpaceIndex = 5;

struct ParamDescription {
    const char* name;         // the effect's English name
    int type;                 // F0R_PARAM_DOUBLE or F0R_PARAM_STRING
    const char* explanation;  // range, mapping and default, for the host's user
};

// index 0 to 5; anything else gives nullptr.
const ParamDescription* paramDescription(int index);

// One filter instance's values, starting at the effect's defaults.
class FilterParameters {
public:
    FilterParameters();

    // A number outside 0 to 1 is clamped to it. NaN, or a parameter that is not a number,
    // is refused: false, and the value stays as it was.
    bool setNumber(int index, double value);
    // The choice names compare without regard to case. An unknown name, or a parameter
    // that is not a choice, is refused: false, and the value stays as it was.
    bool setChoice(int index, const char* name);

    double number(int index) const;        // as stored after clamping; 0 for a choice
    const char* choice(int index) const;   // the lower-case name; "" for a number

    // The values as the effect's parameters hold them (Radius and Gain as 16.16 fixed
    // point, popups as 1-based indices), without the per-frame flags.
    host::EffectParamValues effectValues() const;

    // Working Space "linear": the frame is rendered in linear light.
    bool linearLight() const;

private:
    std::array<double, filterParamCount> numbers_{};
    std::array<int, filterParamCount> choices_{};  // 1-based
    std::array<std::string, filterParamCount> names_;  // what choice() hands out
};

}  // namespace quobrel::frei0r
