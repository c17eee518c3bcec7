#pragma once
// Filling, in place, the frame of a float plane around an image placed inside it.
//
// The plane has planeRows x planeCols floats, row stride `strideBytes`; the image is
// the block of rows x cols floats (both >= 1) at row `top`, column `left`. Afterwards
// every float of the plane outside the image holds the image value given by the rule
// below, applied to rows and columns independently (a corner takes the corner of the
// image under the rule). The frame may be wider than the image; the rules then repeat
// periodically. Floats between planeCols and the stride are not touched; the image
// itself is only read.
//
// With i the coordinate relative to the image's first row or column and n its size:
//  - Replicate: the nearest edge pixel, clamp(i, 0, n - 1);
//  - Wrap:      the image repeats, i mod n (the non-negative remainder);
//  - Mirror:    reflected about the edge pixels, which are not repeated: period 2n - 2,
//               so 1 2 3 4 with a 2-pixel frame reads 3 2 | 1 2 3 4 | 3 2; a dimension
//               of one pixel repeats that pixel.
// Asserts the geometry (image inside the plane). No allocation, no state.

namespace quobrel::imaging {

enum class BorderFill { Replicate, Wrap, Mirror };

void fillBorder(BorderFill fill, float* plane, int strideBytes, int planeRows, int planeCols, int top,
                int left, int rows, int cols);

// The same rule one row at a time, for callers that build a plane row by row:
//  - frameSources: for the positions -before ... n + after - 1 of a dimension of n
//    pixels, the image position (0 <= j < n) whose value each takes, written to
//    sources[0 ... before + n + after - 1] (an image position gives itself);
//  - fillRowFrame: the left and right frame of one plane row of planeCols floats whose
//    image part (cols floats) starts at `image`, `left` floats into the row.
void frameSources(BorderFill fill, int n, int before, int after, int* sources);
void fillRowFrame(BorderFill fill, float* image, int left, int cols, int planeCols);

}  // namespace quobrel::imaging
