/*
 * Carries RGBA pixels between the value scales and channel orders of files and host. On the way
 * in, toHostCodes sets the scale and toHostOrder then moves the channels; on the way out,
 * fromHostOrder comes first and toFileValues second. Scaling goes through one template that treats
 * the four channels alike, reordering through one loop driven by a table of source channels. The
 * overloads taking rvalues reuse the caller's pixels where they can and otherwise fall back to the
 * copying ones.
 */
#include "pixelCodes.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "sixteenBitCodes.h"

namespace quobrel::cli {

namespace {

constexpr std::uint32_t max16 = hostWhite16;
constexpr std::uint32_t file16 = fileWhite16;

float clipped(float v) { return std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f); }

// Applies f to every channel, alpha included, so `in` must hold four channels of type In. Fetching
// each row's pointer lets it take a matrix whose rows are not adjacent in memory.
template <class Out, class In, class F>
cv::Mat mapped(const cv::Mat& in, int type, F f) {
    cv::Mat out(in.size(), type);
    for (int y = 0; y < in.rows; ++y) {
        const In* s = in.ptr<In>(y);
        Out* d = out.ptr<Out>(y);
        for (int x = 0; x < in.cols * 4; ++x) d[x] = f(s[x]);
    }
    return out;
}

}  // namespace

int depthOfImage(const cv::Mat& image) {
    switch (image.depth()) {
        case CV_8U: return 8;
        case CV_16U: return 16;
        case CV_32F: return 32;
    }
    throw std::invalid_argument("an image of 8-bit, 16-bit or float channels was expected");
}

const char* depthName(int depth) { return depth == 8 ? "8-bit" : depth == 16 ? "16-bit" : "float"; }

cv::Mat toHostCodes(const cv::Mat& file, int depth) {
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    const int from = depthOfImage(file);
    if (depth == 8) {
        if (from == 8) return file.clone();
        if (from == 16) return mapped<u8, u16>(file, CV_8UC4, [](u16 v) { return static_cast<u8>(scaledRounded(v, 255, file16)); });
        return mapped<u8, float>(file, CV_8UC4, [](float v) { return static_cast<u8>(std::lround(clipped(v) * 255.0f)); });
    }
    if (depth == 16) {
        if (from == 8) return mapped<u16, u8>(file, CV_16UC4, [](u8 v) { return static_cast<u16>(scaledRounded(v, max16, 255)); });
        // Equal bit counts still need a mapping: white is 65535 in the file and 32768 for the
        // host, so a plain copy would give codes far above white.
        if (from == 16) return mapped<u16, u16>(file, CV_16UC4, hostCodeFromFile16);
        return mapped<u16, float>(file, CV_16UC4,
                                  [](float v) { return static_cast<u16>(std::lround(clipped(v) * static_cast<float>(max16))); });
    }
    if (from == 8) return mapped<float, u8>(file, CV_32FC4, [](u8 v) { return static_cast<float>(v) / 255.0f; });
    // Divides by the file's own white, not the host's, so no precision is lost to the coarser host
    // codes on the way to float.
    if (from == 16) return mapped<float, u16>(file, CV_32FC4, [](u16 v) { return static_cast<float>(v) / static_cast<float>(file16); });
    return file.clone();
}

cv::Mat toFileValues(const cv::Mat& codes) {
    if (codes.depth() != CV_16U) return codes.clone();
    return mapped<std::uint16_t, std::uint16_t>(codes, CV_16UC4, fileValueFromHostCode16);
}

cv::Mat toHostCodes(cv::Mat&& file, int depth) {
    // 16 bits is excluded because its values change scale even when the depth stays the same.
    if (depthOfImage(file) == depth && depth != 16) return std::move(file);
    return toHostCodes(static_cast<const cv::Mat&>(file), depth);
}

cv::Mat toFileValues(cv::Mat&& codes) {
    if (codes.depth() != CV_16U) return std::move(codes);
    return toFileValues(static_cast<const cv::Mat&>(codes));
}

namespace {

// Channel k of a pixel of `out` is channel from[k] of the same pixel of `in`; `in` and
// `out` may be the same matrix. A plain loop: on a 4K 8-bit frame it takes about 10 ms
// in place, where cv::mixChannels, general over any mapping, took 25 ms into a new
// matrix whose pages had first to be mapped.
template <class T>
void reorderChannels(const cv::Mat& in, cv::Mat& out, const int (&from)[4]) {
    for (int y = 0; y < in.rows; ++y) {
        const T* s = in.ptr<T>(y);
        T* d = out.ptr<T>(y);
        for (int x = 0; x < in.cols; ++x, s += 4, d += 4) {
            // The whole pixel is read before any of it is written: in place, d is s, and a channel
            // stored early would overwrite one still needed. For ARGB, 10 20 30 255 becomes 255 10
            // 20 30.
            const T pixel[4] = {s[0], s[1], s[2], s[3]};
            for (int k = 0; k < 4; ++k) d[k] = pixel[from[k]];
        }
    }
}

void reorder(const cv::Mat& in, cv::Mat& out, const int (&from)[4]) {
    switch (in.depth()) {
        case CV_8U: return reorderChannels<std::uint8_t>(in, out, from);
        case CV_16U: return reorderChannels<std::uint16_t>(in, out, from);
        case CV_32F: return reorderChannels<float>(in, out, from);
    }
    throw std::invalid_argument("an image of 8-bit, 16-bit or float channels was expected");
}

// From R G B A: ARGB takes A R G B, BGRA takes B G R A; and back.
constexpr int argbFromRgba[4] = {3, 0, 1, 2}, rgbaFromArgb[4] = {1, 2, 3, 0};
constexpr int bgraFromRgba[4] = {2, 1, 0, 3};  // its own inverse

const int (&toHostMapping(emulator::ChannelOrder order))[4] {
    return order == emulator::ChannelOrder::ARGB ? argbFromRgba : bgraFromRgba;
}
const int (&fromHostMapping(emulator::ChannelOrder order))[4] {
    return order == emulator::ChannelOrder::ARGB ? rgbaFromArgb : bgraFromRgba;
}

cv::Mat reordered(const cv::Mat& in, const int (&from)[4]) {
    cv::Mat out(in.size(), in.type());
    reorder(in, out, from);
    return out;
}

// In place when nothing else holds the pixels, else into a new matrix.
cv::Mat reordered(cv::Mat&& in, const int (&from)[4]) {
    // A null `u` means the matrix does not manage its memory, and a count other than 1 that
    // another header shares it; writing in place could then change pixels someone else still
    // reads.
    if (in.u == nullptr || in.u->refcount != 1) return reordered(static_cast<const cv::Mat&>(in), from);
    reorder(in, in, from);
    return std::move(in);
}

}  // namespace

cv::Mat toHostOrder(const cv::Mat& rgba, emulator::ChannelOrder order) { return reordered(rgba, toHostMapping(order)); }
cv::Mat fromHostOrder(const cv::Mat& image, emulator::ChannelOrder order) {
    return reordered(image, fromHostMapping(order));
}
cv::Mat toHostOrder(cv::Mat&& rgba, emulator::ChannelOrder order) {
    return reordered(std::move(rgba), toHostMapping(order));
}
cv::Mat fromHostOrder(cv::Mat&& image, emulator::ChannelOrder order) {
    return reordered(std::move(image), fromHostMapping(order));
}

// The least alpha decides, so a single 254 among 8-bit codes makes the answer no. Alpha is read
// from channel 3, so the image must still be in RGBA order, not the host's ARGB.
bool everyAlphaWhite(const cv::Mat& rgbaCodes) {
    const int depth = depthOfImage(rgbaCodes);
    const double white = depth == 8 ? 255 : depth == 16 ? 32768 : 1.0;
    cv::Mat alpha;
    cv::extractChannel(rgbaCodes, alpha, 3);
    double least = 0;
    cv::minMaxLoc(alpha, &least);
    return least >= white;
}

}  // namespace quobrel::cli
