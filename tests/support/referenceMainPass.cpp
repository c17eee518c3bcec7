/*
 * Blurs a plane with a blend of two hexagons: weighted impulses are placed for each source row,
 * and three running sums, one straight down and two along opposite diagonals, spread them into the
 * full shape. Each source row is fed in twice and every second summed row is kept. Only four rows
 * are held, so each sum trails the previous one by a row.
 */
#include "support/referenceMainPass.h"

#include <cmath>
#include <vector>

#include "kernel/hexagonImpulses.h"

namespace quobrel::testsupport {

cv::Mat referenceMainPass(const cv::Mat& input, float r, bool expand) {
    cv::Mat in;
    input.convertTo(in, CV_64F);
    const int rows = in.rows, cols = in.cols;
    const int H = static_cast<int>(std::ceil(r) + 0.125f);
    // H is r rounded up, so d is the smaller hexagon's share: r = 2.25 gives H = 3 and d = 0.75.
    const double d = H - static_cast<double>(r);
    // Impulse positions from the tested map; the weights again in double.
    ImpulseMap low, high;
    addHexagonImpulses(low, H - 1, 1.0f);
    addHexagonImpulses(high, H, 1.0f);
    struct Impulse {
        int ky, kx;
        double w;
    };
    std::vector<Impulse> impulses;
    auto add = [&](const ImpulseMap& map, double weight) {
        for (const auto& e : map) impulses.push_back({e.key.ky, e.key.kx, e.weight * weight});
    };
    add(low, d);
    add(high, 1 - d);
    const auto count = [](int a) { return a < 0 ? 0.0 : 3.0 * a * (a + 1) + 1; };
    // The 0.5 offsets the doubled rows; for r = 2.25, s = 0.5 / (0.75 * 19 + 0.25 * 37) = 0.5 /
    // 23.5.
    const double s = 0.5 / (d * count(H - 1) + (1 - d) * count(H));

    const int pad = expand ? 2 * H : 0;
    const int Q = cols + 2 * H + 2;
    const int T = 2 * rows + 2 * H + 3 + pad;
    const int firstOut = expand ? 3 : 2 * H + 3;
    const int colOff = expand ? 0 : H + 1;
    cv::Mat out(rows + pad, cols + (expand ? pad + 1 : 0), CV_64FC1);
    std::vector<std::vector<double>> ring(4, std::vector<double>(Q + 1));
    for (int i = 0; i < T; ++i) {
        std::vector<double>& ri = ring[i & 3];
        std::fill(ri.begin(), ri.end(), 0.0);
        for (const Impulse& impulse : impulses) {
            const int t = i - 2 * H - impulse.ky;
            // Without the sign test, t = -1 would truncate to source row 0.
            if (t < 0 || t / 2 >= rows) continue;
            const double* src = in.ptr<double>(t / 2);
            for (int x = 0; x < cols; ++x) ri[x + impulse.kx + H + 1] += impulse.w * src[x];
        }
        if (i >= 1) {
            std::vector<double>& r1 = ring[(i - 1) & 3];
            for (int x = 0; x < Q; ++x) ri[x] += r1[x];
        }
        // Row i - 1 may change only now, after row i has read its vertical sum.
        if (i >= 2) {
            std::vector<double>& r1 = ring[(i - 1) & 3];
            std::vector<double>& r2 = ring[(i - 2) & 3];
            for (int x = 0; x < Q; ++x) r1[x] += r2[x + 1];
        }
        if (i >= 3) {
            std::vector<double>& r2 = ring[(i - 2) & 3];
            std::vector<double>& r3 = ring[(i - 3) & 3];
            for (int x = Q - 1; x >= 0; --x) r2[x + 1] += r3[x];
        }
        if ((i & 1) == 0 && i >= firstOut) {
            // Row i - 3 has all three sums; the first even i past firstOut gives output row 0.
            double* dst = out.ptr<double>((i - firstOut - 1) / 2);
            for (int x = 0; x < out.cols; ++x) dst[x] = s * ring[(i - 3) & 3][x + colOff];
        }
    }
    return out;
}

}  // namespace quobrel::testsupport
