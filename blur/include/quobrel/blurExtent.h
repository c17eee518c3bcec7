#pragma once
// How far an expanded result (Edge Expand) grows beyond the layer: what a host needs to
// size its output before it renders.

namespace quobrel {

// K = sqrt(3)/2: the regular hexagon's height over its width. The blur squeezes the
// planes vertically by K, blurs them with the hexagon of the kernels and stretches the
// result back, so a host scales the Regular Hexagon's radius by K as well.
inline constexpr double squeezeFactor = 0.8660254037844386;

// The rows an expanded result adds above and below the layer for integer radius R: the
// aperture's R rows for the hexagon. The regular hexagon's squeezed blur reaches R
// squeezed rows, which the stretch turns into up to ceil(R / K) rows above the layer and,
// since the squeezed layer ends up to a squeezed row past the layer's last row,
// ceil((R + 1) / K) below it (K = sqrt(3)/2); it grows by the larger on both sides. 0
// for R = 0.
int expandedRowsFor(int R, bool regularHexagon);

// The columns an expanded result adds for integer radius R: R + 1 on the left, since the
// expanded kernel centres source column k on result column k + R + 1, and R on the right,
// where the aperture of the layer's last column ends (a source pixel's disc covers result
// columns k + 1 ... k + 2R + 1). Result column 0 is never reached. 0 for R = 0.
constexpr int expandedColumnsFor(int R) { return R > 0 ? 2 * R + 1 : 0; }

}  // namespace quobrel
