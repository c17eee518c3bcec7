#pragma once
// The five parameters after the input layer, and EffectParamValues, the plain record in
// which one frame's values travel from the host's records to the render dispatch.

#include <cmath>

#include "hostSdk.h"

namespace quobrel::host {

// Parameter indices; index 0 is the input layer.
enum ParamIndex : int { inputParam = 0, radiusParam, gainTypeParam, gainParam, edgeParam, shapeParam, paramCount };

// Popup values as the host stores them (1-based).
enum GainTypeChoice : A_long { gainTypeExp = 1, gainTypeGamma, gainTypeGlowShineOnly, gainTypeGlow };
enum EdgeChoice : A_long { edgeAuto = 1, edgeExpand, edgeRepeat, edgeMirror, edgeTile, edgeNone };
enum class ApertureShape : A_long { Hexagon = 1, RegularHexagon = 2 };

inline constexpr PF_Fixed fixedOne = 0x10000;
inline constexpr PF_Fixed radiusValidMax = 10000 * fixedOne;
inline constexpr PF_Fixed gainValidMax = 50 * fixedOne;

// The value a fixed slider holds for a typed number: the nearest 16.16 fixed-point value,
// as a host stores what the user types.
inline PF_Fixed fixedFromValue(double value) { return static_cast<PF_Fixed>(std::llround(value * fixedOne)); }

// Plain data with no pointers: in the smart path it lives in a host handle. Slot i
// holds parameter i; slot 0 belongs to the input layer and is never used.
struct EffectParamValues {
    A_long inputSlot = 0;
    PF_Fixed radius = 0;    // pixels of the full-resolution layer
    A_long gainType = gainTypeExp;
    PF_Fixed gain = 0;
    A_long edge = edgeAuto;
    A_long shape = static_cast<A_long>(ApertureShape::RegularHexagon);
    bool inputSolid = false;    // the host reported the input as opaque (smart path only)
    bool opaqueOutput = false;  // the output was declared solid (smart path only)

    A_long& slot(int index);
};

// Ends the command (PF_Err_BAD_CALLBACK_PARAM, the message naming the value) when a value
// lies outside the range the effect declared: the host never sends one, and a render on
// a guess would be worse than none.
void checkValues(const EffectParamValues& values);

// What smart pre-render decides from the layer's opacity, into `values`: the layer is
// `solid`; Auto expands a layer with transparency, and the output is declared opaque for
// a solid layer that is not expanded and whose Edge is not None. Returns whether the
// render expands. The faces that render without a host decide alike.
bool decideLayerOpacity(EffectParamValues& values, bool solid);

// The values of params[1] to params[5], checked.
EffectParamValues valuesFromParams(PF_ParamDef* const params[]);

// The value a checked-out definition carries: the fixed-slider value or the popup index.
A_long paramValue(const PF_ParamDef& def, int index);

}  // namespace quobrel::host
