#include "pipeline/foldedAperture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quobrel {

namespace {

// Pixels of the hexagon of integer radius a: 3a(a + 1) + 1 (none below radius 0).
double hexagonPixels(int a) { return a < 0 ? 0.0 : 3.0 * a * (a + 1) + 1; }

// floor(t / T) and its remainder in [0, T), for any sign of t.
void floorDivide(int t, int T, int& q, int& r) {
    q = t / T;
    r = t - q * T;
    if (r < 0) {
        r += T;
        --q;
    }
}

// One source row as the frame repeats it along a row: its values S[0, cols) at the layer's
// columns and what a column u (relative to the layer's first, any sign) shows.
class FramedRow {
public:
    FramedRow(EdgeMode edge, int cols, const double* values, double* prefix)
        : edge_(edge), n_(cols), s_(values), prefix_(prefix) {
        // prefix_[k]: the sum of the first k columns the rule shows from column 0 on, for
        // k up to a period (Tile n, Mirror 2n - 2), or up to the layer's width.
        period_ = edge == EdgeMode::Tile ? n_ : edge == EdgeMode::Mirror && n_ > 1 ? 2 * n_ - 2 : 0;
        const int count = period_ > 0 ? period_ : n_;
        prefix_[0] = 0;
        for (int k = 0; k < count; ++k) prefix_[k + 1] = prefix_[k] + s_[shown(k)];
    }

    // The layer column that column u shows (u within a period for the periodic rules).
    int shown(int u) const {
        if (edge_ == EdgeMode::Tile) return u;
        if (edge_ == EdgeMode::Mirror) return n_ == 1 ? 0 : u < n_ ? u : 2 * n_ - 2 - u;
        return u;
    }

    // The value column u shows.
    double at(int u) const {
        if (period_ > 0) {
            int q, r;
            floorDivide(u, period_, q, r);
            return s_[shown(r)];
        }
        if (u >= 0 && u < n_) return s_[u];
        if (edge_ == EdgeMode::None) return 0;
        return u < 0 ? s_[0] : s_[n_ - 1];  // Repeat, and Mirror of one column
    }

    // The sum of columns (-inf, u], measured from column 0: G(u) - G(v) is the sum of
    // columns (v, u].
    double prefixThrough(int u) const {
        if (period_ > 0) {
            int q, r;
            floorDivide(u + 1, period_, q, r);
            return q * prefix_[period_] + prefix_[r];
        }
        if (u < 0) return edge_ == EdgeMode::None ? 0.0 : (u + 1) * s_[0];
        if (u < n_) return prefix_[u + 1];
        return edge_ == EdgeMode::None ? prefix_[n_] : prefix_[n_] + (u - n_ + 1) * s_[n_ - 1];
    }

private:
    EdgeMode edge_;
    int n_;
    int period_ = 0;
    const double* s_;
    double* prefix_;
};

}  // namespace

std::size_t foldedScratchDoubles(int cols) {
    // The row's values, its prefix over a period (at most 2 cols - 2) and the sums.
    return static_cast<std::size_t>(cols) + (2 * static_cast<std::size_t>(cols) + 1) + static_cast<std::size_t>(cols);
}

void foldedBlurRow(const FoldedAperture& a, int row, const float* layer, std::size_t layerStride, double* scratch,
                   float* out) {
    const int n = a.layerCols;
    double* values = scratch;
    double* prefix = values + n;
    double* sums = prefix + 2 * n + 1;
    std::fill(sums, sums + n, 0.0);
    // The blend of the hexagons of radius H - 1 and H, d = H - radius, as the kernel sets
    // it up (hexagonKernelSetup.cpp) and normalised as the direct convolution is: the
    // coverage counts half-rows, so every pixel twice.
    const int H = static_cast<int>(std::ceil(a.radius) + 0.125f);
    const float d = static_cast<float>(H) - a.radius;
    const double weights[2] = {static_cast<double>(d), static_cast<double>(1.0f - d)};  // radius H - 1, H
    const double total = 2.0 * (weights[0] * hexagonPixels(H - 1) + weights[1] * hexagonPixels(H));
    const auto layerRow = [&](int r) {
        return reinterpret_cast<const float*>(reinterpret_cast<const std::byte*>(layer) + r * layerStride);
    };

    for (int dy = -H; dy <= H; ++dy) {
        const int source = row - dy;
        if (source < 0 || source >= a.sourceRows) continue;
        // The source row from its layer rows.
        if (a.squeezeTable == nullptr) {
            const float* r0 = layerRow(a.frameRows[source]);
            for (int x = 0; x < n; ++x) values[x] = r0[x];
        } else {
            const SqueezeEntry& entry = (*a.squeezeTable)[source];
            const float* r0 = layerRow(a.frameRows[entry.p0]);
            const float* r1 = layerRow(a.frameRows[entry.p1]);
            const float* r2 = layerRow(a.frameRows[entry.p2]);
            const double w = entry.w, m = entry.m, l = entry.l;
            for (int x = 0; x < n; ++x) values[x] = w * r0[x] + m * r1[x] + (l > 0 ? l * r2[x] : 0.0);
        }
        const FramedRow framed(a.edgeMode, n, values, prefix);
        const int ady = std::abs(dy);
        for (int k = 0; k < 2; ++k) {
            const int radius = H - 1 + k;
            const double w = weights[k];
            if (w == 0 || radius < 0 || ady > radius) continue;
            // Coverage 2 on |dx| <= min(a, 2 (a - |dy|)), 1 at |dx| = 2 (a - |dy|) + 1 where
            // that is at most a (the reference's hexagonCoverage).
            const int run = std::min(radius, 2 * (radius - ady));
            const int point = 2 * (radius - ady) + 1;
            for (int x = 0; x < n; ++x) {
                double sum = 2.0 * (framed.prefixThrough(x + run) - framed.prefixThrough(x - run - 1));
                if (point <= radius) sum += framed.at(x + point) + framed.at(x - point);
                sums[x] += w * sum;
            }
        }
    }
    for (int x = 0; x < n; ++x) out[x] = static_cast<float>(sums[x] / total);
}

}  // namespace quobrel
