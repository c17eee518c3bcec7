/*
 * Blurs a float plane with a hexagonal aperture by scattering weighted impulses and integrating
 * them with running sums. The kernel setup supplies the impulses and all sizes; hexagonBlur then
 * walks half-rows, two to a source row, through a ring of four. Step i adds its impulses to
 * half-row i and carries the sums into i - 1 and i - 2; half-row i - 3 is then complete and, for
 * even i, scaled into the result.
 */
#include "hexagonBlur.h"

#include <cstring>

#include "exactFma.h"
#include "hexagonKernelSetup.h"

namespace quobrel {

namespace {

// The three running sums of step i >= 3, each column independent of the others:
// straight down into half-row i, down-left into i - 1, down-right into i - 2.
void runningSums(float* __restrict r0, float* __restrict r1, float* __restrict r2,
                 const float* __restrict r3, int Q) {
    // r0 = R[i], r1 = R[i - 1], r2 = R[i - 2], r3 = R[i - 3]
    for (int x = 0; x < Q; ++x) {
        // Read all three before storing: r1[x] and r2[x + 1] are inputs of one sum and targets of
        // another. From r0 = 0, a = 1, b = 2, e = 4 come 1, 3 and 6.
        const float a = r1[x];
        const float b = r2[x + 1];
        const float e = r3[x];
        r0[x] = r0[x] + a;
        r1[x] = a + b;
        r2[x + 1] = b + e;
    }
}

}  // namespace

// `out` becomes a header over the memory of `work` and owns nothing, so it holds only until `work`
// is resized, reused or destroyed. `in` must not lie in `work`, which is overwritten while `in` is
// still read.
cv::Mat& hexagonBlur(cv::Mat& out, const cv::Mat& in, float r, AlignedBuffer& work, bool expand) {
    const int rows = in.rows;
    const int cols = in.cols;
    const HexagonKernelSetup k = makeHexagonKernelSetup(rows, cols, r, expand, 1);

    const std::size_t resultBytes = static_cast<std::size_t>(k.outRows) * k.outStride;
    work.resize(k.workBytes());
    std::byte* base = work.data();
    out = cv::Mat(k.outRows, k.outCols, CV_32FC1, base, k.outStride);

    float* ring[4];
    for (int slot = 0; slot < 4; ++slot) {
        ring[slot] = reinterpret_cast<float*>(base + resultBytes + slot * k.ringStride);
    }

    for (int i = 0; i < k.halfRows; ++i) {
        float* ri = ring[i & 3];
        std::memset(ri, 0, k.ringStride);

        for (int n = 0; n < k.impulseCount; ++n) {
            const Impulse& impulse = k.impulses[n];
            const int t = i - 2 * k.H - impulse.ky;
            // t = 6 and t = 7 both take source row 3. Negative t needs its own test, because -1 /
            // 2 is 0 and would pass as row 0.
            if (t < 0 || t / 2 >= rows) continue;
            const float* src = in.ptr<float>(t / 2);
            float* dst = ri + impulse.kx + k.H + 1;
            const float w = impulse.w;
            for (int x = 0; x < cols; ++x) dst[x] = exactFma(w, src[x], dst[x]);
        }

        // Steps 0 to 2 leave out the sums that would read half-rows before 0, whose ring slots
        // have not been cleared yet.
        if (i == 1) {
            const float* r1 = ring[0];
            for (int x = 0; x < k.Q; ++x) ri[x] = ri[x] + r1[x];
        } else if (i == 2) {
            float* r1 = ring[1];
            const float* r2 = ring[0];
            for (int x = 0; x < k.Q; ++x) {
                const float a = r1[x];
                const float b = r2[x + 1];
                ri[x] = ri[x] + a;
                r1[x] = a + b;
            }
        } else if (i >= 3) {
            runningSums(ri, ring[(i - 1) & 3], ring[(i - 2) & 3], ring[(i - 3) & 3], k.Q);
        }

        // Half-row i - 3 has to be copied now, since step i + 1 clears its slot. With firstOut =
        // 11, i = 12 writes result row 0 and i = 14 row 1.
        if ((i & 1) == 0 && i >= k.firstOut) {
            float* dst = out.ptr<float>((i - k.firstOut - 1) / 2);
            const float* src = ring[(i - 3) & 3] + k.colOff;
            for (int x = 0; x < k.outCols; ++x) dst[x] = k.scale * src[x];
        }
    }
    return out;
}

// Uses the same setup as hexagonBlur, so equal arguments give exactly the size that it asks of
// `work`.
std::size_t hexagonBlurWorkBytes(int rows, int cols, float r, bool expand) {
    return makeHexagonKernelSetup(rows, cols, r, expand, 1).workBytes();
}

}  // namespace quobrel
