#include "support/lensBlurRunner.h"

#include <stdexcept>
#include <vector>

#include "quobrel/blurMain.h"

namespace quobrel::testing {

namespace {

template <CpuPath path, PixelOrder order, class Pixel, bool opaque>
cv::Mat run(const cv::Mat& in, const BlurCall& c, cv::Mat* destination) {
    if (destination != nullptr) {
        return lensBlur<path, order, Pixel, opaque>(in, c.radius, c.edgeMode, c.gainMode, c.gain, c.regularHexagon,
                                                    destination->data, static_cast<int>(destination->step));
    }
    return lensBlur<path, order, Pixel, opaque>(in, c.radius, c.edgeMode, c.gainMode, c.gain, c.regularHexagon,
                                                nullptr, 0)
        .clone();
}

template <CpuPath path, PixelOrder order, class Pixel>
cv::Mat byOpacity(const Instance& i, const cv::Mat& in, const BlurCall& c, cv::Mat* d) {
    return i.opaque ? run<path, order, Pixel, true>(in, c, d) : run<path, order, Pixel, false>(in, c, d);
}

template <CpuPath path, PixelOrder order>
cv::Mat byDepth(const Instance& i, const cv::Mat& in, const BlurCall& c, cv::Mat* d) {
    switch (i.depth) {
        case CV_8U: return byOpacity<path, order, std::uint8_t>(i, in, c, d);
        case CV_16U: return byOpacity<path, order, std::uint16_t>(i, in, c, d);
        case CV_32F: return byOpacity<path, order, float>(i, in, c, d);
    }
    throw std::invalid_argument("depth");
}

template <CpuPath path>
cv::Mat byOrder(const Instance& i, const cv::Mat& in, const BlurCall& c, cv::Mat* d) {
    return i.order == PixelOrder::ARGB ? byDepth<path, PixelOrder::ARGB>(i, in, c, d)
                                       : byDepth<path, PixelOrder::BGRA>(i, in, c, d);
}

}  // namespace

std::string Instance::name() const {
    std::string s = path == CpuPath::Baseline ? "baseline" : "avx2fma";
    s += order == PixelOrder::ARGB ? " ARGB" : " BGRA";
    s += depth == CV_8U ? " 8-bit" : depth == CV_16U ? " 16-bit" : " float";
    s += opaque ? " opaque" : " straight";
    return s;
}

cv::Mat runLensBlur(const Instance& instance, const cv::Mat& in, const BlurCall& call, cv::Mat* destination) {
    return instance.path == CpuPath::Baseline ? byOrder<CpuPath::Baseline>(instance, in, call, destination)
                                              : byOrder<CpuPath::Avx2Fma>(instance, in, call, destination);
}

std::vector<Instance> allInstances() {
    std::vector<Instance> all;
    for (CpuPath path : {CpuPath::Baseline, CpuPath::Avx2Fma})
        for (PixelOrder order : {PixelOrder::ARGB, PixelOrder::BGRA})
            for (int depth : {CV_8U, CV_16U, CV_32F})
                for (bool opaque : {true, false}) all.push_back({path, order, depth, opaque});
    return all;
}

}  // namespace quobrel::testing
