#include "pixelCodes.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "sixteenBitCodes.h"

namespace quobrel::cli {

namespace {

constexpr std::uint32_t max16 = hostWhite16;
constexpr std::uint32_t file16 = fileWhite16;

float clipped(float v) { return std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f); }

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
        if (from == 16) return mapped<u16, u16>(file, CV_16UC4, hostCodeFromFile16);
        return mapped<u16, float>(file, CV_16UC4,
                                  [](float v) { return static_cast<u16>(std::lround(clipped(v) * static_cast<float>(max16))); });
    }
    if (from == 8) return mapped<float, u8>(file, CV_32FC4, [](u8 v) { return static_cast<float>(v) / 255.0f; });
    if (from == 16) return mapped<float, u16>(file, CV_32FC4, [](u16 v) { return static_cast<float>(v) / static_cast<float>(file16); });
    return file.clone();
}

cv::Mat toFileValues(const cv::Mat& codes) {
    if (codes.depth() != CV_16U) return codes.clone();
    return mapped<std::uint16_t, std::uint16_t>(codes, CV_16UC4, fileValueFromHostCode16);
}

cv::Mat toHostCodes(cv::Mat&& file, int depth) {
    if (depthOfImage(file) == depth && depth != 16) return std::move(file);
    return toHostCodes(static_cast<const cv::Mat&>(file), depth);
}

cv::Mat toFileValues(cv::Mat&& codes) {
    if (codes.depth() != CV_16U) return std::move(codes);
    return toFileValues(static_cast<const cv::Mat&>(codes));
}

cv::Mat toHostOrder(const cv::Mat& rgba, emulator::ChannelOrder order) {
    cv::Mat out(rgba.size(), rgba.type());
    // From R G B A: ARGB takes A R G B, BGRA takes B G R A.
    const int argb[] = {3, 0, 0, 1, 1, 2, 2, 3};
    const int bgra[] = {2, 0, 1, 1, 0, 2, 3, 3};
    cv::mixChannels(&rgba, 1, &out, 1, order == emulator::ChannelOrder::ARGB ? argb : bgra, 4);
    return out;
}

cv::Mat fromHostOrder(const cv::Mat& image, emulator::ChannelOrder order) {
    cv::Mat out(image.size(), image.type());
    const int argb[] = {1, 0, 2, 1, 3, 2, 0, 3};
    const int bgra[] = {2, 0, 1, 1, 0, 2, 3, 3};
    cv::mixChannels(&image, 1, &out, 1, order == emulator::ChannelOrder::ARGB ? argb : bgra, 4);
    return out;
}

}  // namespace quobrel::cli
