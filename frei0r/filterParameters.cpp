/*
 * Holds the values a frei0r host sets by index and converts them to the form the effect's render
 * takes. Values enter through setNumber and setChoice, which check that the index is of their kind
 * and change nothing when they refuse. Numbers stay in 0 to 1 until effectValues scales them,
 * while a choice is kept both as a 1-based position and as its name. The constructor sets the
 * defaults through the same two setters.
 */
#include "filterParameters.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "frei0rApi.h"

namespace quobrel::frei0r {

namespace {

using host::ParamIndex;

constexpr double radiusPerUnit = 10000;  // the effect's valid maximum
constexpr double gainPerUnit = 50;
constexpr double fixedOne = 65536;

// The order in these tables is the stored value: "gamma", second here, is kept as 2. Reordering
// names changes what effectValues passes on.
constexpr std::array<const char*, 4> gainTypeNames{"exp", "gamma", "glow-shine-only", "glow"};
constexpr std::array<const char*, 6> edgeNames{"auto", "expand", "repeat", "mirror", "tile", "none"};
constexpr std::array<const char*, 2> shapeNames{"hexagon", "regular-hexagon"};
constexpr std::array<const char*, 2> workingSpaceNames{"as-is", "linear"};

constexpr std::array<ParamDescription, filterParamCount> descriptions{{
    {"Radius", F0R_PARAM_DOUBLE,
     "Radius of the hexagonal aperture: 10000 x the value in pixels (0.0012 is 12 pixels, 0.025 is 250); "
     "0 leaves the frame as it is with exp and gamma. Default 0"},
    {"Gain Type", F0R_PARAM_STRING,
     "The curve applied before the blur: exp, gamma, glow-shine-only or glow. Default exp"},
    {"Gain", F0R_PARAM_DOUBLE,
     "How strongly the curve favours bright values: 50 x the value (0.05 is 2.5, 0.1 is 5). Default 0.05"},
    {"Edge", F0R_PARAM_STRING,
     "What lies beyond the frame's border: auto, expand, repeat, mirror, tile or none. Default auto"},
    {"Shape", F0R_PARAM_STRING, "The aperture: hexagon or regular-hexagon. Default regular-hexagon"},
    {"Working Space", F0R_PARAM_STRING,
     "as-is blurs the frame's values as they are; linear decodes them from sRGB to linear light, blurs floats and "
     "encodes the result back to sRGB (alpha is not converted). Default as-is"},
}};

// The choice names of a popup parameter; empty for a number.
const char* const* choiceNames(int index, int& count) {
    // Tested apart because Working Space is no effect parameter; the switch compares the effect's
    // own numbers, which are one above the frei0r index.
    if (index == workingSpaceIndex) {
        count = workingSpaceNames.size();
        return workingSpaceNames.data();
    }
    switch (index + 1) {
        case host::gainTypeParam: count = gainTypeNames.size(); return gainTypeNames.data();
        case host::edgeParam: count = edgeNames.size(); return edgeNames.data();
        case host::shapeParam: count = shapeNames.size(); return shapeNames.data();
    }
    count = 0;
    return nullptr;
}

// Also the range check for `numbers_`, since just two indices pass.
bool isNumber(int index) { return index + 1 == host::radiusParam || index + 1 == host::gainParam; }

// 16.16 fixed point, rounded to nearest: 2.5 becomes 163840. The largest radius, 10000, becomes
// 655360000, which still fits in 32 bits.
PF_Fixed toFixed(double units) { return static_cast<PF_Fixed>(std::llround(units * fixedOne)); }

}  // namespace

const ParamDescription* paramDescription(int index) {
    return index >= 0 && index < filterParamCount ? &descriptions[index] : nullptr;
}

FilterParameters::FilterParameters() {
    setNumber(host::radiusParam - 1, 0.0);
    setChoice(host::gainTypeParam - 1, "exp");
    setNumber(host::gainParam - 1, 2.5 / gainPerUnit);
    setChoice(host::edgeParam - 1, "auto");
    setChoice(host::shapeParam - 1, "regular-hexagon");
    setChoice(workingSpaceIndex, "as-is");
}

bool FilterParameters::setNumber(int index, double value) {
    // NaN has to be caught before the clamp, which would let it through because its comparisons
    // are false; infinities do clamp to 0 or 1.
    if (!isNumber(index) || std::isnan(value)) return false;
    numbers_[index] = std::clamp(value, 0.0, 1.0);
    return true;
}

bool FilterParameters::setChoice(int index, const char* name) {
    int count = 0;
    const char* const* names = choiceNames(index, count);
    if (names == nullptr || name == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        if (strcasecmp(name, names[i]) == 0) {
            choices_[index] = i + 1;
            // Stores the table's spelling, so "GLOW" reads back as "glow".
            names_[index] = names[i];
            return true;
        }
    }
    return false;
}

double FilterParameters::number(int index) const { return isNumber(index) ? numbers_[index] : 0.0; }

// The pointer refers to this object's string, so a later successful setChoice on the same index
// may invalidate it.
const char* FilterParameters::choice(int index) const {
    return index >= 0 && index < filterParamCount ? names_[index].c_str() : "";
}

host::EffectParamValues FilterParameters::effectValues() const {
    host::EffectParamValues v;
    // A stored 0.0012 is 12 pixels, or 786432 in fixed point.
    v.radius = toFixed(numbers_[host::radiusParam - 1] * radiusPerUnit);
    v.gainType = choices_[host::gainTypeParam - 1];
    v.gain = toFixed(numbers_[host::gainParam - 1] * gainPerUnit);
    v.edge = choices_[host::edgeParam - 1];
    v.shape = choices_[host::shapeParam - 1];
    return v;
}

// 2 is the position of "linear" in workingSpaceNames and must follow that table.
bool FilterParameters::linearLight() const { return choices_[workingSpaceIndex] == 2; }

}  // namespace quobrel::frei0r
