#include "imaging/imagingBorders.h"

#include <algorithm>
#include <cstring>

#include "quobrel/blurAssert.h"
#include "support/rowAddressing.h"

namespace quobrel::imaging {
namespace {

// For a frame position i < 0 before an image dimension of n pixels, the position whose
// value it takes that lies closer to the image: either inside it (0 <= j < n) or a frame
// position already filled when the frame is filled outward from the image. Using the
// period instead of a remainder keeps every step a copy of a neighbour, with no
// division per pixel and no limit on the frame's width.
int sourceBefore(BorderFill fill, int n, int i) {
    switch (fill) {
    case BorderFill::Replicate: return 0;
    case BorderFill::Wrap: return i + n;
    case BorderFill::Mirror:
        if (n == 1) return 0;
        return i >= -(n - 1) ? -i : i + (2 * n - 2);
    }
    QUOBREL_ASSERT(false);
    return 0;
}

// The same for a frame position i >= n after the image, by symmetry about its centre.
int sourceAfter(BorderFill fill, int n, int i) { return n - 1 - sourceBefore(fill, n, n - 1 - i); }

}  // namespace

void frameSources(BorderFill fill, int n, int before, int after, int* sources) {
    QUOBREL_ASSERT(n >= 1 && before >= 0 && after >= 0);
    int* image = sources + before;  // image[i] for position i
    for (int i = 0; i < n; ++i) image[i] = i;
    // Outward, as fillBorder copies: each position takes one already resolved.
    for (int i = -1; i >= -before; --i) image[i] = image[sourceBefore(fill, n, i)];
    for (int i = n; i < n + after; ++i) image[i] = image[sourceAfter(fill, n, i)];
}

void fillRowFrame(BorderFill fill, float* image, int left, int cols, int planeCols) {
    // The rule of sourceBefore and sourceAfter in runs instead of a position at a time:
    // at large radii the frame is a third of every plane row, and filling it pixel by
    // pixel cost as much as bringing the image part in.
    const int right = planeCols - left - cols;
    const int n = cols;
    if (fill == BorderFill::Replicate || (fill == BorderFill::Mirror && n == 1)) {
        std::fill(image - left, image, image[0]);
        std::fill(image + n, image + n + right, image[n - 1]);
        return;
    }
    // Positions next to the image that Mirror reflects into it; beyond them both rules
    // repeat with a period.
    int reflectedLeft = 0, reflectedRight = 0;
    if (fill == BorderFill::Mirror) {
        reflectedLeft = std::min(left, n - 1);
        reflectedRight = std::min(right, n - 1);
        for (int k = 1; k <= reflectedLeft; ++k) image[-k] = image[k];
        for (int k = 1; k <= reflectedRight; ++k) image[n - 1 + k] = image[n - 1 - k];
    }
    const int period = fill == BorderFill::Wrap ? n : 2 * n - 2;
    // Outward in runs of at most a period: each copies positions already filled.
    for (int end = -reflectedLeft; end > -left;) {
        const int run = std::min(period, end + left);
        std::memcpy(image + end - run, image + end - run + period, sizeof(float) * static_cast<std::size_t>(run));
        end -= run;
    }
    for (int begin = n + reflectedRight; begin < n + right;) {
        const int run = std::min(period, n + right - begin);
        std::memcpy(image + begin, image + begin - period, sizeof(float) * static_cast<std::size_t>(run));
        begin += run;
    }
}

void fillBorder(BorderFill fill, float* plane, int strideBytes, int planeRows, int planeCols, int top,
                int left, int rows, int cols) {
    QUOBREL_ASSERT(rows >= 1 && cols >= 1 && top >= 0 && left >= 0);
    QUOBREL_ASSERT(top + rows <= planeRows && left + cols <= planeCols);
    const int bottom = top + rows;  // first row after the image

    // Left and right frame of every image row, outward from the image.
    for (int y = top; y < bottom; ++y) fillRowFrame(fill, rowAt(plane, strideBytes, y) + left, left, cols, planeCols);
    // Top and bottom frame: whole plane rows, copied from rows already complete.
    const std::size_t rowBytes = sizeof(float) * static_cast<std::size_t>(planeCols);
    for (int i = -1; i >= -top; --i)
        std::memcpy(rowAt(plane, strideBytes, top + i), rowAt(plane, strideBytes, top + sourceBefore(fill, rows, i)),
                    rowBytes);
    for (int i = rows; i < planeRows - top; ++i)
        std::memcpy(rowAt(plane, strideBytes, top + i), rowAt(plane, strideBytes, top + sourceAfter(fill, rows, i)),
                    rowBytes);
}

}  // namespace quobrel::imaging
