#include "support/referenceLensBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "support/referenceBlur.h"

namespace quobrel::testsupport {
namespace {

constexpr double kSqueeze = 0.8660254037844386;          // sqrt(3)/2
constexpr double kSqueezeComplement = 0.1339745962155614;  // 1 - sqrt(3)/2
constexpr double kStretch = 1.1547005383792517;          // 2/sqrt(3)
constexpr float kGainTolerance = 7.62939453125e-06f;      // 2^-17: special gains
constexpr double kAlphaThreshold = 3.814697265625e-06;   // 2^-18: float alpha divisions
constexpr double kLargestExponent = 80.0;                 // the Exp curves' bound on gain x v

constexpr int kEdgeNone = 0, kEdgeRepeat = 1, kEdgeTile = 3, kEdgeMirror = 4, kEdgeExpand = 99;
constexpr int kGainNone = 0, kGainGamma = 1, kGainExp = 2, kGainGlow = 3, kGainShineOnly = 4;

bool isFillingEdge(int edgeMode) {
    return edgeMode == kEdgeRepeat || edgeMode == kEdgeTile || edgeMode == kEdgeMirror;
}

bool near(float gain, float special) { return std::abs(gain - special) < kGainTolerance; }

// ---------------------------------------------------------------------------------------
// Geometry and the settings every stage reads.

struct Geometry {
    int R = 0;            // integer radius
    int borderRows = 0;   // frame above and below the source in the padded plane
    int borderCols = 0;   // frame left and right of it
    int expansion = 0;    // the aperture's reach under Expand: R
    int expansionRows = 0;  // Expand grows the result by this above and below
    bool expandedAperture = false;  // the aperture is placed expanded: Expand with R >= 1
    int outRows = 0, outCols = 0;
    int glowRowOffset = 0, glowColumnOffset = 0;  // where the unblurred glow copy lands
};

Geometry geometryOf(int rows, int cols, const ReferenceBlurSettings& s, int mode) {
    Geometry g;
    g.R = static_cast<int>(std::ceil(s.radius) + 0.125);
    if (isFillingEdge(s.edgeMode)) {
        g.borderCols = g.R;
        g.borderRows = g.R;
        // The squeeze shrinks the frame too: above and below, enough rows must remain after
        // it to cover the aperture plus the spread of the two resamplings.
        if (s.regularHexagon && g.R >= 1) g.borderRows = static_cast<int>(std::ceil((g.R + 2) / kSqueeze));
    }
    g.expansion = s.edgeMode == kEdgeExpand ? g.R : 0;
    g.expandedAperture = s.edgeMode == kEdgeExpand && g.R >= 1;
    // The regular hexagon's stretch reaches up to ceil((R + 1) / K) rows beyond the layer.
    if (g.expandedAperture)
        g.expansionRows = s.regularHexagon ? static_cast<int>(std::ceil((g.R + 1) / kSqueeze)) : g.R;
    g.outRows = rows + 2 * g.expansionRows;
    // R + 1 columns on the left, where the aperture is centred, and R on the right, where
    // the last column's aperture ends.
    g.outCols = cols + (g.expandedAperture ? 2 * g.expansion + 1 : 0);
    g.glowRowOffset = g.expansionRows;
    // An expanded aperture is centred one column right of its row offset; the glow sum
    // lays the sharp image in register with it.
    const bool shifted = g.expandedAperture && mode == kGainGlow;
    g.glowColumnOffset = g.expansion + (shifted ? 1 : 0);
    return g;
}

struct Context {
    ReferenceBlurSettings s;
    int depth;
    double maxVal;
    int mode;       // effective gain mode
    bool glow;      // mode 3 or 4: the curve is not undone
    bool identity;  // opaque without a curve: colours blurred as plain codes, alpha MAX_VAL
    int alphaPlane;
    std::array<int, 3> colourPlanes;
    Geometry g;
};

double maxValueOf(int depth) {
    switch (depth) {
    case CV_8U: return 255.0;
    case CV_16U: return 32768.0;
    default: return 1.0;
    }
}

Context contextOf(const cv::Mat& in, const ReferenceBlurSettings& s) {
    CV_Assert(in.channels() == 4);
    CV_Assert(in.depth() == CV_8U || in.depth() == CV_16U || in.depth() == CV_32F);
    CV_Assert(s.edgeMode == kEdgeNone || isFillingEdge(s.edgeMode) || s.edgeMode == kEdgeExpand);
    CV_Assert(s.gainMode >= kGainNone && s.gainMode <= kGainShineOnly);
    CV_Assert(s.radius >= 0);
    CV_Assert(!s.opaqueOutput || isFillingEdge(s.edgeMode));
    Context c{};
    c.s = s;
    c.depth = in.depth();
    c.maxVal = maxValueOf(c.depth);
    c.mode = referenceEffectiveGainMode(s.gainMode, s.gain);
    c.glow = c.mode == kGainGlow || c.mode == kGainShineOnly;
    c.identity = s.opaqueOutput && c.mode == kGainNone;
    c.alphaPlane = s.bgra ? 3 : 0;
    c.colourPlanes = s.bgra ? std::array<int, 3>{0, 1, 2} : std::array<int, 3>{1, 2, 3};
    c.g = geometryOf(in.rows, in.cols, s, c.mode);
    return c;
}

// ---------------------------------------------------------------------------------------
// Into the working planes.

double sampleOf(const cv::Mat& in, int y, int x, int channel) {
    switch (in.depth()) {
    case CV_8U: return in.ptr<cv::Vec4b>(y)[x][channel];
    case CV_16U: return in.ptr<cv::Vec<unsigned short, 4>>(y)[x][channel];
    default: return in.ptr<cv::Vec4f>(y)[x][channel];
    }
}

// Alpha codes, and all codes of the glow copy, read on the unit scale; 16-bit codes above
// MAX_VAL read 0.
double linearValue(double code, double maxVal) { return code <= maxVal ? code / maxVal : 0.0; }

// Colour codes of the 8/16-bit instances; the tables hold these values rounded to float.
double forwardCurveOfCode(double code, const Context& c) {
    switch (c.mode) {
    case kGainNone: return code;
    case kGainGamma: return std::pow(code / c.maxVal, static_cast<double>(c.s.gain));
    default: {
        const float q = c.s.gain / static_cast<float>(c.maxVal);  // single precision, as tabulated
        return std::expm1(std::min(code * static_cast<double>(q), kLargestExponent));
    }
    }
}

// Colour values of the float instances.
double forwardCurveOfFloat(double v, const Context& c) {
    const float g = c.s.gain;
    switch (c.mode) {
    case kGainNone: return v;
    case kGainGamma:
        if (near(g, 2.0f)) return v * v;
        if (near(g, 0.5f)) return std::sqrt(v);
        return std::pow(v, static_cast<double>(g));
    default: {
        // The product is a float in the production code, bounded before the exponential.
        const double t = static_cast<float>(static_cast<float>(v) * g);
        return std::exp(t > kLargestExponent ? kLargestExponent : t) - 1.0;
    }
    }
}

// The four planes (source size) as they enter the border fill. In the identity shortcut the
// alpha plane is left empty: it is replaced by a constant MAX_VAL, not blurred.
std::array<cv::Mat, 4> workingPlanes(const cv::Mat& in, const Context& c) {
    std::array<cv::Mat, 4> planes;
    for (int p = 0; p < 4; ++p) {
        if (c.identity && p == c.alphaPlane) continue;
        planes[p] = cv::Mat(in.rows, in.cols, CV_64FC1);
        for (int y = 0; y < in.rows; ++y) {
            for (int x = 0; x < in.cols; ++x) {
                const double raw = sampleOf(in, y, x, p);
                double value;
                if (c.depth == CV_32F) value = p == c.alphaPlane ? raw : forwardCurveOfFloat(raw, c);
                else if (p == c.alphaPlane) value = linearValue(raw, c.maxVal);
                else value = forwardCurveOfCode(raw, c);  // the identity curve keeps the code
                planes[p].at<double>(y, x) = value;
            }
        }
    }
    return planes;
}

// Straight-alpha instances weight the colours by alpha before the blur.
void premultiply(std::array<cv::Mat, 4>& planes, const Context& c) {
    if (c.s.opaqueOutput) return;
    for (int p : c.colourPlanes) planes[p] = planes[p].mul(planes[c.alphaPlane]);
}

// ---------------------------------------------------------------------------------------
// Border fill.

// The source index that a frame index i (relative to the source start, any sign) takes.
int filledIndex(int i, int n, int edgeMode) {
    switch (edgeMode) {
    case kEdgeRepeat: return std::clamp(i, 0, n - 1);
    case kEdgeTile: return ((i % n) + n) % n;
    default: {
        if (n == 1) return 0;
        const int period = 2 * n - 2;
        const int m = ((i % period) + period) % period;
        return m < n ? m : period - m;
    }
    }
}

// ---------------------------------------------------------------------------------------
// Regular-hexagon resampling.

// Squeeze weights are quantised to 1/256 exactly as the production computes them (float
// multiply-add, truncation), so the reference sees the same weights.
double quantisedWeight(double x) {
    const float xf = static_cast<float>(x);
    return static_cast<int>(std::fma(xf, 256.0f, 0.5f)) * 0.00390625;
}

// ---------------------------------------------------------------------------------------
// The aperture.

struct Tap {
    int dy, dx;
    double weight;
};

struct Aperture {
    int H;
    std::vector<Tap> taps;
};

// The blend of hexagon(H - 1) and hexagon(H), d = H - radius, normalised to 1.
Aperture apertureOf(float radius) {
    Aperture aperture;
    const int H = static_cast<int>(std::ceil(radius) + 0.125);
    aperture.H = H;
    // The blend weights are single-precision values in the kernel; they define the aperture.
    const float d = static_cast<float>(H) - radius;
    const float e = 1.0f - d;
    const auto pixelCount = [](int a) { return a < 0 ? 0.0 : 3.0 * a * (a + 1) + 1; };
    // Coverage counts half-rows, so each pixel is counted twice.
    const double total = 2.0 * (d * pixelCount(H - 1) + e * pixelCount(H));
    for (int dy = -H; dy <= H; ++dy)
        for (int dx = -H; dx <= H; ++dx) {
            const double coverage = d * hexagonCoverage(H - 1, dy, dx) + e * hexagonCoverage(H, dy, dx);
            if (coverage != 0) aperture.taps.push_back({dy, dx, coverage / total});
        }
    return aperture;
}

// The blurred value at (y, x) of the result, placed as the kernel places it; pixels
// outside the plane count as 0.
double apertureSumAt(const cv::Mat& plane, const Aperture& aperture, bool expand, int y, int x) {
    const int rowShift = expand ? aperture.H : 0;
    const int colShift = expand ? aperture.H + 1 : 0;
    double sum = 0;
    for (const Tap& t : aperture.taps) {
        const int sy = y - rowShift - t.dy, sx = x - colShift - t.dx;
        if (sy >= 0 && sy < plane.rows && sx >= 0 && sx < plane.cols) sum += t.weight * plane.at<double>(sy, sx);
    }
    return sum;
}

// ---------------------------------------------------------------------------------------
// Output stage.

struct Pixel {
    double alpha = 0;
    std::array<double, 3> colour{};
};

// 16-bit glow results are capped at MAX_VAL. The cap is a plain "less than" test, so a NaN
// (no coverage at all in the straight-alpha instances) comes out as MAX_VAL.
double glowCap(double v, const Context& c) {
    if (c.depth != CV_16U) return v;
    return v < c.maxVal ? v : c.maxVal;
}

double nanToZero(double v) { return std::isnan(v) ? 0.0 : v; }

// Undoes the forward curve of Gamma and Exp and brings the value to the scale 0 ... MAX_VAL.
double inverseCurve(double v, const Context& c) {
    const float g = c.s.gain;
    switch (c.mode) {
    case kGainGamma: {
        double y;
        if (near(g, 1.5f)) y = std::pow(v, 2.0 / 3.0);
        else if (near(g, 2.0f)) y = std::sqrt(v);
        else if (near(g, 3.0f)) y = std::cbrt(v);
        else y = std::pow(v, 1.0 / static_cast<double>(g));
        return y * c.maxVal;
    }
    case kGainExp: return std::log1p(v) * (c.maxVal / static_cast<double>(g));
    default: return v;
    }
}

// Straight-alpha Glow: the sharp layer with the glow added, in premultiplied form. The
// blurred colour is the glow premultiplied already (what Glow (Shine Only) divides by the
// blurred alpha); the sharp colour is weighted by its own alpha. The output divides it by
// the alpha of the union, a + b - a b, once.
double glowOverSharp(const Pixel& blurred, const Pixel& copy, int i) {
    return copy.alpha * copy.colour[i] + blurred.colour[i];
}

Pixel integerOpaqueOutput(const Pixel& blurred, const Pixel& copy, const Context& c) {
    const double M = c.maxVal;
    Pixel out;
    out.alpha = M;
    for (int i = 0; i < 3; ++i) {
        const double v = blurred.colour[i];
        if (c.mode == kGainGlow) out.colour[i] = glowCap((v + copy.colour[i]) * M, c);
        else if (c.mode == kGainShineOnly) out.colour[i] = glowCap(M * v, c);
        else out.colour[i] = inverseCurve(v, c);
    }
    return out;
}

Pixel integerStraightOutput(const Pixel& blurred, const Pixel& copy, const Context& c) {
    const double M = c.maxVal;
    const double a = blurred.alpha;
    Pixel out;
    if (c.mode == kGainGlow) {
        const double b = copy.alpha;
        const double A = a + b - a * b;
        out.alpha = M * A;
        for (int i = 0; i < 3; ++i) out.colour[i] = glowCap(glowOverSharp(blurred, copy, i) * (M / A), c);
    } else if (c.mode == kGainShineOnly) {
        out.alpha = M * a;
        for (int i = 0; i < 3; ++i) out.colour[i] = glowCap(blurred.colour[i] * (M / a), c);
    } else {
        out.alpha = M * a;
        for (int i = 0; i < 3; ++i) out.colour[i] = inverseCurve(blurred.colour[i] * (1.0 / a), c);
    }
    return out;
}

Pixel floatOpaqueOutput(const Pixel& blurred, const Pixel& copy, const Context& c) {
    Pixel out;
    out.alpha = 1.0;  // like the 8/16-bit opaque instances, whatever the blurred alpha
    for (int i = 0; i < 3; ++i) {
        const double v = blurred.colour[i];
        if (c.mode == kGainGlow) out.colour[i] = v + copy.colour[i];
        else if (c.mode == kGainShineOnly) out.colour[i] = v;
        else out.colour[i] = nanToZero(inverseCurve(v, c));
    }
    return out;
}

Pixel floatStraightOutput(const Pixel& blurred, const Pixel& copy, const Context& c) {
    const double a = blurred.alpha;
    Pixel out = blurred;
    if (c.mode == kGainGlow) {
        const double b = copy.alpha;
        const double A = a + b - a * b;
        out.alpha = A;
        // Below the threshold the colour stays premultiplied, as in Glow (Shine Only).
        for (int i = 0; i < 3; ++i) {
            const double premultiplied = glowOverSharp(blurred, copy, i);
            out.colour[i] = A > kAlphaThreshold ? premultiplied / A : premultiplied;
        }
    } else if (c.mode == kGainShineOnly) {
        if (a > kAlphaThreshold)
            for (int i = 0; i < 3; ++i) out.colour[i] = blurred.colour[i] * (1.0 / a);
    } else {
        for (int i = 0; i < 3; ++i) {
            double v = blurred.colour[i];
            if (a > kAlphaThreshold) v *= 1.0 / a;
            out.colour[i] = nanToZero(inverseCurve(v, c));
        }
    }
    return out;
}

Pixel outputPixel(const Pixel& blurred, const Pixel& copy, const Context& c) {
    if (c.identity) return {c.maxVal, blurred.colour};
    if (c.depth == CV_32F)
        return c.s.opaqueOutput ? floatOpaqueOutput(blurred, copy, c) : floatStraightOutput(blurred, copy, c);
    return c.s.opaqueOutput ? integerOpaqueOutput(blurred, copy, c) : integerStraightOutput(blurred, copy, c);
}

// ---------------------------------------------------------------------------------------
// The pipeline on whole planes.

// Border fill, then (regular hexagon) squeeze, aperture blur and stretch of one plane.
cv::Mat blurPlane(const cv::Mat& plane, const Context& c) {
    const bool expand = c.g.expandedAperture;
    cv::Mat work = isFillingEdge(c.s.edgeMode)
                       ? referencePadPlane(plane, c.g.borderRows, c.g.borderCols, c.s.edgeMode)
                       : plane;
    if (c.s.regularHexagon) work = referenceSqueezeRows(work);
    work = referenceApertureBlur(work, c.s.radius, expand);
    if (c.s.regularHexagon && expand) {
        // Zero rows beyond the aperture's result, so that the stretch around the layer's
        // top (expansionRows down) finds every row it reads; then the output's rows.
        const int extra = c.g.expansionRows - c.g.R;
        cv::Mat framed;
        cv::copyMakeBorder(work, framed, extra, extra + 4, 0, 0, cv::BORDER_CONSTANT, cv::Scalar(0));
        work = referenceStretchRows(framed, c.g.expansionRows).rowRange(0, c.g.outRows).clone();
    } else if (c.s.regularHexagon) {
        work = referenceStretchRows(work, 0);
    }
    return work;
}

// The sharp source on the unit scale for the glow sum (no curve, no premultiplication),
// placed in an otherwise empty output-sized plane.
std::array<cv::Mat, 4> unblurredCopy(const cv::Mat& in, const Context& c) {
    std::array<cv::Mat, 4> copy;
    for (int p = 0; p < 4; ++p) {
        copy[p] = cv::Mat::zeros(c.g.outRows, c.g.outCols, CV_64FC1);
        for (int y = 0; y < in.rows; ++y)
            for (int x = 0; x < in.cols; ++x) {
                const double raw = sampleOf(in, y, x, p);
                copy[p].at<double>(c.g.glowRowOffset + y, c.g.glowColumnOffset + x) =
                    c.depth == CV_32F ? raw : linearValue(raw, c.maxVal);
            }
    }
    return copy;
}

// Crops the blurred planes past the border and applies the output stage pixel by pixel.
cv::Mat finish(const std::array<cv::Mat, 4>& blurred, const std::array<cv::Mat, 4>& copy, const Context& c) {
    cv::Mat out(c.g.outRows, c.g.outCols, CV_64FC4);
    for (int o = 0; o < c.g.outRows; ++o) {
        for (int x = 0; x < c.g.outCols; ++x) {
            const int by = o + c.g.borderRows, bx = x + c.g.borderCols;
            Pixel b, u;
            if (!c.identity) b.alpha = blurred[c.alphaPlane].at<double>(by, bx);
            if (c.glow) u.alpha = copy[c.alphaPlane].at<double>(o, x);
            for (int i = 0; i < 3; ++i) {
                b.colour[i] = blurred[c.colourPlanes[i]].at<double>(by, bx);
                if (c.glow) u.colour[i] = copy[c.colourPlanes[i]].at<double>(o, x);
            }
            const Pixel result = outputPixel(b, u, c);
            cv::Vec4d& target = out.at<cv::Vec4d>(o, x);
            target[c.alphaPlane] = result.alpha;
            for (int i = 0; i < 3; ++i) target[c.colourPlanes[i]] = result.colour[i];
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Public stages.

int referenceEffectiveGainMode(int gainMode, float gain) {
    if (gainMode == kGainExp && gain < kGainTolerance) return kGainNone;
    if (gainMode == kGainGamma && near(gain, 1.0f)) return kGainNone;
    return gainMode;
}

cv::Mat referencePadPlane(const cv::Mat& plane, int borderRows, int borderCols, int edgeMode) {
    CV_Assert(plane.type() == CV_64FC1 && isFillingEdge(edgeMode));
    cv::Mat out(plane.rows + 2 * borderRows, plane.cols + 2 * borderCols, CV_64FC1);
    for (int y = 0; y < out.rows; ++y) {
        const double* src = plane.ptr<double>(filledIndex(y - borderRows, plane.rows, edgeMode));
        for (int x = 0; x < out.cols; ++x)
            out.at<double>(y, x) = src[filledIndex(x - borderCols, plane.cols, edgeMode)];
    }
    return out;
}

cv::Mat referenceApertureBlur(const cv::Mat& plane, float radius, bool expand) {
    CV_Assert(plane.type() == CV_64FC1 && radius >= 0);
    const Aperture aperture = apertureOf(radius);
    const int H = aperture.H;
    const int pad = expand ? 2 * H : 0;
    cv::Mat out(plane.rows + pad, plane.cols + (expand ? pad + 1 : 0), CV_64FC1);
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) out.at<double>(y, x) = apertureSumAt(plane, aperture, expand, y, x);
    return out;
}

cv::Mat referenceSqueezeRows(const cv::Mat& plane) {
    CV_Assert(plane.type() == CV_64FC1);
    const int n = plane.rows, last = n - 1;
    cv::Mat out = cv::Mat::zeros(plane.size(), CV_64FC1);
    // f: share of the current output row covered by the first input row; g: by the next;
    // h: what is left for a third input row.
    double f = kSqueeze, g = kSqueezeComplement, h = 0;
    int p = 0, e = 0;
    const auto row = [&](int r) { return plane.ptr<double>(std::min(r, last)); };
    while (p < n) {
        const double w = quantisedWeight(f);
        const double l = quantisedWeight(h);
        const double m = (1.0 - w) - l;  // exact: both are multiples of 1/256 in [0, 1]
        double* target = out.ptr<double>(e);
        if (l > 0) {
            const double *r0 = row(p), *r1 = row(p + 1), *r2 = row(p + 2);
            for (int x = 0; x < plane.cols; ++x) target[x] = w * r0[x] + m * r1[x] + l * r2[x];
            f = kSqueeze - h;
            p += 2;
        } else {
            const double *r0 = row(p), *r1 = row(p + 1);
            for (int x = 0; x < plane.cols; ++x) target[x] = w * r0[x] + m * r1[x];
            f = kSqueeze - g;
            p += 1;
        }
        g = std::min(1.0 - f, kSqueeze);
        h = 1.0 - (g + f);
        ++e;
    }
    return out;
}

std::vector<ReferenceStretchEntry> referenceStretchTable(int size) {
    std::vector<ReferenceStretchEntry> table;
    if (size <= 0) return table;
    // x: how much of squeezed row j (2/sqrt(3) rows high) is left when a destination row begins.
    table.push_back({kStretch, 0});
    while (static_cast<int>(table.size()) < size) {
        const ReferenceStretchEntry previous = table.back();
        if (previous.weight > 1) table.push_back({previous.weight - 1, previous.row});
        else table.push_back({(previous.weight + kStretch) - 1, previous.row + 1});
    }
    return table;
}

cv::Mat referenceStretchRows(const cv::Mat& plane, int origin) {
    CV_Assert(plane.type() == CV_64FC1 && origin >= 0 && origin <= plane.rows);
    const int height = plane.rows;
    const std::vector<ReferenceStretchEntry> table = referenceStretchTable(height);
    cv::Mat out(plane.size(), CV_64FC1);
    // The blend weights reach the rows as floats in the production code; keep them so.
    const auto blend = [&](int target, int nearRow, int farRow, double x) {
        const double wNear = static_cast<float>(x), wFar = static_cast<float>(1.0 - x);
        const double *a = plane.ptr<double>(nearRow), *b = plane.ptr<double>(farRow);
        double* t = out.ptr<double>(target);
        for (int col = 0; col < plane.cols; ++col) t[col] = wNear * a[col] + wFar * b[col];
    };
    const auto copyRow = [&](int target, int source) { plane.row(source).copyTo(out.row(target)); };
    // Above the origin the rows grow upwards, mirroring the part below it. Done out of
    // place: the in-place order only ever reads rows not yet written.
    for (int t = origin - 1; t >= 0; --t) {
        const int k = origin - 1 - t;
        const ReferenceStretchEntry v = table[t];
        if (v.weight >= 1) copyRow(k, origin - 1 - v.row);
        else blend(k, origin - 1 - v.row, origin - 2 - v.row, v.weight);
    }
    for (int t = height - 1 - origin; t >= 0; --t) {
        const ReferenceStretchEntry v = table[t];
        if (v.weight >= 1) copyRow(origin + t, origin + v.row);
        else blend(origin + t, origin + v.row, origin + v.row + 1, v.weight);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// The whole blur.

cv::Mat referenceLensBlur(const cv::Mat& in, const ReferenceBlurSettings& s) {
    const Context c = contextOf(in, s);
    std::array<cv::Mat, 4> planes = workingPlanes(in, c);
    premultiply(planes, c);
    std::array<cv::Mat, 4> blurred;
    for (int p = 0; p < 4; ++p)
        if (!planes[p].empty()) blurred[p] = blurPlane(planes[p], c);
    const std::array<cv::Mat, 4> copy = c.glow ? unblurredCopy(in, c) : std::array<cv::Mat, 4>{};
    return finish(blurred, copy, c);
}

std::vector<cv::Vec4d> referenceLensBlurAt(const cv::Mat& in, const ReferenceBlurSettings& s,
                                           const std::vector<cv::Point>& pixels) {
    const Context c = contextOf(in, s);
    std::array<cv::Mat, 4> planes = workingPlanes(in, c);
    premultiply(planes, c);
    const bool expand = c.g.expandedAperture;
    // What the aperture sweeps: the plane with its border, squeezed for the regular hexagon.
    std::array<cv::Mat, 4> swept;
    int sweptRows = 0;
    for (int p = 0; p < 4; ++p) {
        if (planes[p].empty()) continue;
        swept[p] = isFillingEdge(s.edgeMode) ? referencePadPlane(planes[p], c.g.borderRows, c.g.borderCols, s.edgeMode)
                                             : planes[p];
        if (s.regularHexagon) swept[p] = referenceSqueezeRows(swept[p]);
        sweptRows = swept[p].rows;
    }
    const Aperture aperture = apertureOf(s.radius);
    const int blurredRows = sweptRows + (expand ? 2 * aperture.H : 0);
    const std::vector<ReferenceStretchEntry> table =
        s.regularHexagon ? referenceStretchTable(blurredRows + 2 * c.g.expansionRows) : std::vector<ReferenceStretchEntry>{};
    // The stretch runs around the layer's top, expansionRows down; its source rows are the
    // aperture's result rows `extra` lower (zero beyond the aperture's reach).
    const int origin = expand ? c.g.expansionRows : 0;
    const int extra = expand ? c.g.expansionRows - c.g.R : 0;
    const auto blurredAt = [&](int p, int y, int x) {
        const auto sum = [&](int row) { return apertureSumAt(swept[p], aperture, expand, row - extra, x); };
        if (!s.regularHexagon) return sum(y);
        // The stretch's rows and weights for result row y, as referenceStretchRows takes them.
        const ReferenceStretchEntry v = y >= origin ? table[y - origin] : table[origin - 1 - y];
        const int nearRow = y >= origin ? origin + v.row : origin - 1 - v.row;
        const int farRow = y >= origin ? nearRow + 1 : nearRow - 1;
        if (v.weight >= 1) return sum(nearRow);
        const double wNear = static_cast<float>(v.weight), wFar = static_cast<float>(1.0 - v.weight);
        return wNear * sum(nearRow) + wFar * sum(farRow);
    };
    const auto copyAt = [&](int p, int o, int x) {
        const int y = o - c.g.glowRowOffset, k = x - c.g.glowColumnOffset;
        if (y < 0 || y >= in.rows || k < 0 || k >= in.cols) return 0.0;
        const double raw = sampleOf(in, y, k, p);
        return c.depth == CV_32F ? raw : linearValue(raw, c.maxVal);
    };

    std::vector<cv::Vec4d> results;
    results.reserve(pixels.size());
    for (const cv::Point& pixel : pixels) {
        CV_Assert(pixel.x >= 0 && pixel.x < c.g.outCols && pixel.y >= 0 && pixel.y < c.g.outRows);
        const int by = pixel.y + c.g.borderRows, bx = pixel.x + c.g.borderCols;
        Pixel b, u;
        if (!c.identity) b.alpha = blurredAt(c.alphaPlane, by, bx);
        if (c.glow) u.alpha = copyAt(c.alphaPlane, pixel.y, pixel.x);
        for (int i = 0; i < 3; ++i) {
            b.colour[i] = blurredAt(c.colourPlanes[i], by, bx);
            if (c.glow) u.colour[i] = copyAt(c.colourPlanes[i], pixel.y, pixel.x);
        }
        const Pixel result = outputPixel(b, u, c);
        cv::Vec4d target;
        target[c.alphaPlane] = result.alpha;
        for (int i = 0; i < 3; ++i) target[c.colourPlanes[i]] = result.colour[i];
        results.push_back(target);
    }
    return results;
}

cv::Mat referenceGlowCopy(const cv::Mat& in, const ReferenceBlurSettings& s) {
    const Context c = contextOf(in, s);
    const std::array<cv::Mat, 4> planes = unblurredCopy(in, c);
    cv::Mat copy;
    cv::merge(planes.data(), planes.size(), copy);
    return copy;
}

cv::Mat referenceToCodes(const cv::Mat& reference, int depth) {
    CV_Assert(reference.type() == CV_64FC4);
    if (depth == CV_32F) return reference.clone();
    CV_Assert(depth == CV_8U || depth == CV_16U);
    const double top = depth == CV_8U ? 255.0 : 65535.0;
    cv::Mat out(reference.size(), CV_64FC4);
    for (int y = 0; y < reference.rows; ++y)
        for (int x = 0; x < reference.cols; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                const double v = reference.at<cv::Vec4d>(y, x)[ch];
                double code;
                if (std::isnan(v) || v <= 0) code = 0;
                else if (v >= top) code = top;
                else code = std::min(top, std::nearbyint(v));  // default rounding: ties to even
                out.at<cv::Vec4d>(y, x)[ch] = code;
            }
    return out;
}

}  // namespace quobrel::testsupport
