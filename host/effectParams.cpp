#include "effectParams.h"

#include "hostError.h"

namespace quobrel::host {

A_long& EffectParamValues::slot(int index) {
    switch (index) {
        case radiusParam: return radius;
        case gainTypeParam: return gainType;
        case gainParam: return gain;
        case edgeParam: return edge;
        case shapeParam: return shape;
    }
    fail(PF_Err_INVALID_INDEX, "Quobrel: there is no parameter %d; the effect has parameters 1 to 5.", index);
}

A_long paramValue(const PF_ParamDef& def, int index) {
    // The two sliders keep their value in the union's fd member and the popups in pd, so index
    // must be the one def belongs to.
    return index == radiusParam || index == gainParam ? def.u.fd.value : def.u.pd.value;
}

// Throws at the first bad value; both ends of each range are allowed. Sliders are compared as
// 16.16 fixed point: a Gain of 50 is 3276800 and passes, 3276801 does not. Dividing by 65536 is
// for the message only.
void checkValues(const EffectParamValues& v) {
    if (v.radius < 0 || v.radius > radiusValidMax) {
        fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: Radius %.4f is outside 0 to 10000; set the Radius again.",
             v.radius / 65536.0);
    }
    if (v.gain < 0 || v.gain > gainValidMax) {
        fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: Gain %.4f is outside 0 to 50; set the Gain again.", v.gain / 65536.0);
    }
    if (v.gainType < gainTypeExp || v.gainType > gainTypeGlow) {
        fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: Gain Type %d is not one of the choices 1 to 4; choose the Gain Type again.",
             static_cast<int>(v.gainType));
    }
    if (v.edge < edgeAuto || v.edge > edgeNone) {
        fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: Edge %d is not one of the choices 1 to 6; choose the Edge again.",
             static_cast<int>(v.edge));
    }
    if (v.shape != static_cast<A_long>(ApertureShape::Hexagon) && v.shape != static_cast<A_long>(ApertureShape::RegularHexagon)) {
        fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: Shape %d is not one of the choices 1 to 2; choose the Shape again.",
             static_cast<int>(v.shape));
    }
}

EffectParamValues valuesFromParams(PF_ParamDef* const params[]) {
    EffectParamValues values;
    // Starts at 1, past the input layer.
    for (int i = radiusParam; i < paramCount; ++i) {
        if (params[i] == nullptr) fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: the host passed no parameter %d.", i);
        values.slot(i) = paramValue(*params[i], i);
    }
    checkValues(values);
    return values;
}

bool decideLayerOpacity(EffectParamValues& values, bool solid) {
    const bool expand = values.edge == edgeExpand || (values.edge == edgeAuto && !solid);
    values.inputSolid = solid;
    values.opaqueOutput = !expand && solid && values.edge != edgeNone;
    return expand;
}

}  // namespace quobrel::host
