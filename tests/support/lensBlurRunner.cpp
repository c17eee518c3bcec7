/*
 * Turns run-time choices of path, channel order, depth and opacity into one of the compiled
 * lensBlur instances. The public run functions pack their options into a Request and enter byPath;
 * from there byOrder, byDepth and byOpacity help fix one template argument after another, and run
 * makes the call. Template arguments must be constants, so these branches instantiate all 2 x 2 x
 * 3 x 2 = 24 combinations.
 */
#include "support/lensBlurRunner.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "pipeline/testKnobs.h"
#include "quobrel/blurMain.h"

namespace quobrel::testsupport {

namespace {

// One call: its arguments, where its result goes (or nullptr: a copy of the instance's
// own result, or that result itself where `uncopied`) and its knobs (or nullptr: lensBlur
// itself).
struct Request {
    // Held by reference: the caller's BlurCall must outlive the Request, which lasts for one
    // byPath call.
    const BlurCall& call;
    cv::Mat* destination;
    const RenderKnobs* knobs;
    bool uncopied = false;
};

template <CpuPath path, PixelOrder order, class Pixel, bool opaque>
cv::Mat run(const cv::Mat& in, const Request& r) {
    const BlurCall& c = r.call;
    // Only the address and the row step in bytes are passed on, so a destination must already be
    // allocated with the result's size and type.
    std::uint8_t* const retPtr = r.destination != nullptr ? r.destination->data : nullptr;
    const int retPtrSrep = r.destination != nullptr ? static_cast<int>(r.destination->step) : 0;
    // The tables of cases give the modes by their fixed codes.
    const EdgeMode edge = static_cast<EdgeMode>(c.edgeMode);
    const GainMode gain = static_cast<GainMode>(c.gainMode);
    const cv::Mat result =
        r.knobs ? lensBlurWithKnobs<path, order, Pixel, opaque>(*r.knobs, in, c.radius, edge, gain, c.gain,
                                                                c.regularHexagon, retPtr, retPtrSrep)
                : lensBlur<path, order, Pixel, opaque>(in, c.radius, edge, gain, c.gain,
                                                       c.regularHexagon, retPtr, retPtrSrep);
    // Out of the instance's own buffer, which its next call reuses.
    return r.destination != nullptr || r.uncopied ? result : result.clone();
}

template <CpuPath path, PixelOrder order, class Pixel>
cv::Mat byOpacity(const Instance& i, const cv::Mat& in, const Request& r) {
    return i.opaque ? run<path, order, Pixel, true>(in, r) : run<path, order, Pixel, false>(in, r);
}

template <CpuPath path, PixelOrder order>
cv::Mat byDepth(const Instance& i, const cv::Mat& in, const Request& r) {
    switch (i.depth) {
        case CV_8U: return byOpacity<path, order, std::uint8_t>(i, in, r);
        case CV_16U: return byOpacity<path, order, std::uint16_t>(i, in, r);
        case CV_32F: return byOpacity<path, order, float>(i, in, r);
    }
    // Reached by a depth outside the three cases, such as CV_64F, before lensBlur is called.
    throw std::invalid_argument("depth");
}

template <CpuPath path>
cv::Mat byOrder(const Instance& i, const cv::Mat& in, const Request& r) {
    return i.order == PixelOrder::ARGB ? byDepth<path, PixelOrder::ARGB>(i, in, r)
                                       : byDepth<path, PixelOrder::BGRA>(i, in, r);
}

cv::Mat byPath(const Instance& i, const cv::Mat& in, const Request& r) {
    return i.path == CpuPath::Baseline ? byOrder<CpuPath::Baseline>(i, in, r) : byOrder<CpuPath::Avx2Fma>(i, in, r);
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
    return byPath(instance, in, Request{call, destination, nullptr});
}

cv::Mat runLensBlurUncopied(const Instance& instance, const cv::Mat& in, const BlurCall& call) {
    return byPath(instance, in, Request{call, nullptr, nullptr, true});
}

// With no destination and uncopied left false, the result is a clone that later calls do not
// overwrite.
cv::Mat runLensBlurWithKnobs(const RenderKnobs& knobs, const Instance& instance, const cv::Mat& in,
                             const BlurCall& call) {
    return byPath(instance, in, Request{call, nullptr, &knobs});
}

// Opacity varies fastest and the path slowest: entry 0 is baseline ARGB 8-bit opaque, entry 1 the
// same but straight, entry 12 the first Avx2Fma one. The processor is not asked, so the Avx2Fma
// half is listed on every machine.
std::vector<Instance> allInstances() {
    std::vector<Instance> all;
    for (CpuPath path : {CpuPath::Baseline, CpuPath::Avx2Fma})
        for (PixelOrder order : {PixelOrder::ARGB, PixelOrder::BGRA})
            for (int depth : {CV_8U, CV_16U, CV_32F})
                for (bool opaque : {true, false}) all.push_back({path, order, depth, opaque});
    return all;
}

// Needs CV_32F data, with any number of channels. Rows are fetched one by one because a Mat may
// pad them; NaN and both infinities fail, an empty image passes.
bool allFinite(const cv::Mat& floats) {
    for (int y = 0; y < floats.rows; ++y) {
        const float* row = floats.ptr<float>(y);
        for (int x = 0; x < floats.cols * floats.channels(); ++x)
            if (!std::isfinite(row[x])) return false;
    }
    return true;
}

}  // namespace quobrel::testsupport
