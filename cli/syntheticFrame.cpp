/*
 * Computes a test picture from pixel coordinates alone: a dim background of gradients, sine
 * stripes and two scales of interpolated noise, then single bright pixels written over it. The
 * hash in lattice() drives both the noise and the placing of the points, with a different salt for
 * each use so that their patterns are unrelated. The picture is built in floats and converted to
 * the requested depth at the end.
 */
#include "syntheticFrame.h"

#include <cmath>
#include <cstdint>

#include "pixelCodes.h"

namespace quobrel::cli {

namespace {

constexpr int pointSpacing = 40;  // pixels between bright points

// A hash of a lattice point to 0 to 1: value noise without a random generator, so the
// frame does not depend on a library's sequence.
float lattice(int x, int y, unsigned salt) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^ static_cast<std::uint32_t>(y) * 0xD8163841u ^ salt * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // 24 bits fit a float exactly, so the result reaches both 0 and 1.
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

float valueNoise(float x, float y, unsigned salt) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const float top = lattice(x0, y0, salt) * (1 - fx) + lattice(x0 + 1, y0, salt) * fx;
    const float bottom = lattice(x0, y0 + 1, salt) * (1 - fx) + lattice(x0 + 1, y0 + 1, salt) * fx;
    return top * (1 - fy) + bottom * fy;
}

}  // namespace

cv::Mat syntheticFrame(cv::Size size, int depth) {
    cv::Mat rgba(size, CV_32FC4);
    for (int y = 0; y < size.height; ++y) {
        auto* row = rgba.ptr<cv::Vec4f>(y);
        for (int x = 0; x < size.width; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(size.width);
            const float v = static_cast<float>(y) / static_cast<float>(size.height);
            const float texture = 0.5f * valueNoise(static_cast<float>(x) / 9, static_cast<float>(y) / 9, 1) +
                                  0.25f * valueNoise(static_cast<float>(x) / 3, static_cast<float>(y) / 3, 2);
            const float stripes = 0.5f + 0.5f * std::sin(static_cast<float>(x + 2 * y) * 0.07f);
            // texture is at most 0.75 and stripes at most 1, so red stays below about 0.33, green
            // below 0.33 and blue at or below about 0.27, well under the points added later.
            row[x] = {0.10f + 0.30f * u * texture, 0.08f + 0.25f * v * stripes, 0.12f + 0.20f * texture * stripes, 1.0f};
        }
    }
    // Bright points on a jittered grid, the highlights the gain curves are for.
    for (int gy = 0; gy < size.height; gy += pointSpacing) {
        for (int gx = 0; gx < size.width; gx += pointSpacing) {
            // The offset runs from 0 to 39, which keeps a point in its own cell: gx = 80 gives x
            // from 80 to 119. Cells cut by the right or bottom edge may lose their point.
            const int x = gx + static_cast<int>(lattice(gx, gy, 3) * (pointSpacing - 1));
            const int y = gy + static_cast<int>(lattice(gx, gy, 4) * (pointSpacing - 1));
            if (x < size.width && y < size.height) rgba.at<cv::Vec4f>(y, x) = {1.0f, 0.95f, 0.85f, 1.0f};
        }
    }
    return toHostCodes(rgba, depth);
}

}  // namespace quobrel::cli
