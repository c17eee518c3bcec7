#include "kernel/hexagonBlur.h"

#include <cstring>

#include "kernel/hexagonKernelSetup.h"
#include "support/exactFma.h"

namespace quobrel {

namespace {

// One impulse's contribution to a ring element. In single precision a fused multiply-add
// rounded once, as the 8-lane family's; in double the product of two floats is exact, so
// the plain sum rounds once as well.
inline float accumulate(float w, float v, float sum) { return exactFma(w, v, sum); }
inline double accumulate(float w, float v, double sum) {
    return sum + static_cast<double>(w) * static_cast<double>(v);
}

// The result value of a ring element: one product, rounded to float.
inline float finalValue(float scale, float sum) { return scale * sum; }
inline float finalValue(float scale, double sum) { return static_cast<float>(static_cast<double>(scale) * sum); }

// The three running sums of step i >= 3, each column independent of the others:
// straight down into half-row i, down-left into i - 1, down-right into i - 2.
template <class Sum>
void runningSums(Sum* __restrict r0, Sum* __restrict r1, Sum* __restrict r2, const Sum* __restrict r3, int Q) {
    // r0 = R[i], r1 = R[i - 1], r2 = R[i - 2], r3 = R[i - 3]
    for (int x = 0; x < Q; ++x) {
        const Sum a = r1[x];
        const Sum b = r2[x + 1];
        const Sum e = r3[x];
        r0[x] = r0[x] + a;
        r1[x] = a + b;
        r2[x + 1] = b + e;
    }
}

template <class Sum>
void mainPass(const HexagonKernelSetup& k, const cv::Mat& in, std::byte* ringBase, const ResultRows& out) {
    const int rows = in.rows;
    const int cols = in.cols;
    Sum* ring[4];
    for (int slot = 0; slot < 4; ++slot) ring[slot] = reinterpret_cast<Sum*>(ringBase + slot * k.ringStride);

    // The steps past the last row kept would only feed rows nobody reads.
    const int steps = k.stepsFor(out.end);
    for (int i = 0; i < steps; ++i) {
        Sum* ri = ring[i & 3];
        std::memset(static_cast<void*>(ri), 0, k.ringStride);

        for (int n = 0; n < k.impulseCount; ++n) {
            const Impulse& impulse = k.impulses[n];
            const int t = i - 2 * k.H - impulse.ky;
            if (t < 0 || t / 2 >= rows) continue;
            const float* src = in.ptr<float>(t / 2);
            Sum* dst = ri + impulse.kx + k.H + 1;
            const float w = impulse.w;
            for (int x = 0; x < cols; ++x) dst[x] = accumulate(w, src[x], dst[x]);
        }

        if (i == 1) {
            const Sum* r1 = ring[0];
            for (int x = 0; x < k.Q; ++x) ri[x] = ri[x] + r1[x];
        } else if (i == 2) {
            Sum* r1 = ring[1];
            const Sum* r2 = ring[0];
            for (int x = 0; x < k.Q; ++x) {
                const Sum a = r1[x];
                const Sum b = r2[x + 1];
                ri[x] = ri[x] + a;
                r1[x] = a + b;
            }
        } else if (i >= 3) {
            runningSums(ri, ring[(i - 1) & 3], ring[(i - 2) & 3], ring[(i - 3) & 3], k.Q);
        }

        const int row = (i - k.firstOut - 1) / 2;
        if ((i & 1) == 0 && i >= k.firstOut && row >= out.begin) {
            float* dst = reinterpret_cast<float*>(reinterpret_cast<std::byte*>(out.data) +
                                                  static_cast<std::size_t>(row - out.begin) * out.stride);
            const Sum* src = ring[(i - 3) & 3] + k.colOff;
            for (int x = 0; x < k.outCols; ++x) dst[x] = finalValue(k.scale, src[x]);
        }
    }
}

void runPass(const HexagonKernelSetup& k, const cv::Mat& in, std::byte* ringBase, SumPrecision sums,
             const ResultRows& out) {
    if (sums == SumPrecision::Double) mainPass<double>(k, in, ringBase, out);
    else mainPass<float>(k, in, ringBase, out);
}

}  // namespace

cv::Mat& hexagonBlur(cv::Mat& out, const cv::Mat& in, float r, AlignedBuffer& work, bool expand, SumPrecision sums) {
    const HexagonKernelSetup k = makeHexagonKernelSetup(in.rows, in.cols, r, expand, 1, sums);
    const std::size_t resultBytes = static_cast<std::size_t>(k.outRows) * k.outStride;
    work.resize(k.workBytes());
    std::byte* base = work.data();
    out = cv::Mat(k.outRows, k.outCols, CV_32FC1, base, k.outStride);
    runPass(k, in, base + resultBytes, sums, ResultRows{out.ptr<float>(), k.outStride, 0, k.outRows});
    return out;
}

std::size_t hexagonBlurWorkBytes(int rows, int cols, float r, bool expand, SumPrecision sums) {
    return makeHexagonKernelSetup(rows, cols, r, expand, 1, sums).workBytes();
}

void hexagonBlurRows(const cv::Mat& in, float r, AlignedBuffer& work, bool expand, SumPrecision sums,
                     const ResultRows& out) {
    const HexagonKernelSetup k = makeHexagonKernelSetup(in.rows, in.cols, r, expand, 1, sums);
    work.resize(k.ringBytes());
    runPass(k, in, work.data(), sums, out);
}

std::size_t hexagonBlurRowsWorkBytes(int cols, float r, bool expand, SumPrecision sums) {
    return makeHexagonKernelSetup(1, cols, r, expand, 1, sums).ringBytes();
}

}  // namespace quobrel
