// The output extent's rules (extentRules.h): the blur radius at the current resolution,
// the check of the downsampling and the rectangle operations. A file of their own, apart
// from the commands that use them (outputExtent.cpp), so that the frei0r filter links
// these rules without frame setup and smart pre-render.
#include "extentRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "exactFma.h"
#include "hostError.h"

namespace quobrel::host {

namespace {

constexpr float radiusStep = 0.00390625f;  // 1/256 pixel

}  // namespace

double shapeScale(A_long shape) {
    return isRegularHexagon(shape) ? squeezeFactor : 1.0;
}

float quantisedRadius(PF_Fixed radius, A_long num, A_u_long den, A_long shape) {
    const float a = static_cast<float>(std::int64_t{radius} * num) * static_cast<float>(shapeScale(shape));
    const float s = radiusStep / static_cast<float>(den);
    return std::trunc(exactFma(a, s, 0.5f));
}

int pixelRadius(PF_Fixed radius, A_long num, A_u_long den, A_long shape) {
    const float q = quantisedRadius(radius, num, den, shape);
    return static_cast<int>(std::trunc(std::ceil(q * radiusStep) + 0.125f));
}

void checkDownsample(const PF_RationalScale& f, const char* axis) {
    if (f.num <= 0 || f.den == 0 || static_cast<A_u_long>(f.num) > f.den) {
        fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: the %s downsampling %d/%u is not a reduction; render at full, half, third or quarter resolution.",
             axis, static_cast<int>(f.num), static_cast<unsigned>(f.den));
    }
}

bool isEmptyRect(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

void unionRect(PF_LRect& into, const PF_LRect& rect) {
    if (isEmptyRect(into)) {
        into = rect;
    } else if (!isEmptyRect(rect)) {
        into.left = std::min(into.left, rect.left);
        into.top = std::min(into.top, rect.top);
        into.right = std::max(into.right, rect.right);
        into.bottom = std::max(into.bottom, rect.bottom);
    }
}

PF_LRect intersectRect(const PF_LRect& a, const PF_LRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

}  // namespace quobrel::host
