/*
 * Supplies module tests with two ways to the same picture: an emulator that has loaded the module,
 * and lensBlur called directly in this process. A ModuleUnderTest ties them together, since its
 * path selects the emulator while its kernel family and math path set up the direct call. Random
 * frames serve as input, and firstDifference reports where two results part.
 */
#include "support/moduleHarness.h"

#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "quobrel/avx2FmaSupport.h"

namespace quobrel::moduletest {

std::vector<ModuleUnderTest> modulesUnderTest() {
    // On a processor without AVX2 and FMA, both entries expect Baseline and Sse2.
    const bool avx2 = avx2FmaUsable();
    return {
        {"shipped", QUOBREL_MODULE, avx2 ? CpuPath::Avx2Fma : CpuPath::Baseline,
         avx2 ? imaging::MathPath::Avx2 : imaging::MathPath::Sse2},
        {"noAvx2Fma", QUOBREL_NO_AVX2_FMA_MODULE, CpuPath::Baseline, imaging::MathPath::Sse2},
    };
}

const ModuleUnderTest& shippedModule() {
    // Relies on the shipped module being first in the list.
    static const ModuleUnderTest shipped = modulesUnderTest()[0];
    return shipped;
}

emulator::Emulator& emulatorFor(const ModuleUnderTest& module) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<emulator::Emulator>> loaded;
    std::lock_guard<std::mutex> guard(lock);
    // The lock is held while a module loads, so two threads cannot load the same one twice.
    // Entries are not erased, which keeps returned references valid until the program ends.
    auto& e = loaded[module.path];
    if (!e) e = std::make_unique<emulator::Emulator>(module.path);
    return *e;
}

emulator::Emulator& shippedEmulator() { return emulatorFor(shippedModule()); }

PixelOrder pixelOrder(emulator::ChannelOrder order) {
    return order == emulator::ChannelOrder::ARGB ? PixelOrder::ARGB : PixelOrder::BGRA;
}

cv::Mat randomFrame(cv::Size size, int cvDepth, emulator::ChannelOrder order, bool opaque, unsigned seed) {
    const double maximum = cvDepth == CV_8U ? 255 : cvDepth == CV_16U ? 32768 : 1.0;
    cv::Mat frame(size, CV_MAKETYPE(cvDepth, 4));
    cv::RNG rng(seed);
    // The upper bound is exclusive for integers: 16-bit values are drawn below 32769 and so can
    // reach 32768.
    rng.fill(frame, cv::RNG::UNIFORM, 0, maximum + (cvDepth == CV_32F ? 0 : 1));
    const int alpha = order == emulator::ChannelOrder::ARGB ? 0 : 3;
    std::vector<cv::Mat> channels;
    cv::split(frame, channels);
    if (opaque) {
        channels[alpha].setTo(maximum);
    } else {
        cv::Mat clear(size, CV_8U);
        // Draws 0 to 3, so about one pixel in four gets 0. Its alpha is cleared while its colours
        // stay, giving transparent pixels that still hold a colour.
        rng.fill(clear, cv::RNG::UNIFORM, 0, 4);
        channels[alpha].setTo(0, clear == 0);
    }
    cv::merge(channels, frame);
    return frame;
}

cv::Mat directBlur(const ModuleUnderTest& module, PixelOrder order, bool opaque, const cv::Mat& in,
                   const testsupport::BlurCall& call) {
    // Must come before the blur, which would otherwise run with the path an earlier call selected;
    // the choice stays in force afterwards.
    imaging::selectMathPath(module.math);
    const testsupport::Instance instance{module.cpuPath, order, in.depth(), opaque};
    return testsupport::runLensBlur(instance, in, call);
}

std::string firstDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) {
        std::ostringstream s;
        s << "size/type " << a.size() << "/" << a.type() << " against " << b.size() << "/" << b.type();
        return s.str();
    }
    if (cv::norm(a, b, cv::NORM_INF) == 0) return "equal";
    // With one channel per column, x counts channel values: in a four-channel image, x = 9 is
    // pixel 2, channel 1.
    const cv::Mat a1 = a.reshape(1), b1 = b.reshape(1);
    for (int y = 0; y < a1.rows; ++y) {
        for (int x = 0; x < a1.cols; ++x) {
            cv::Mat pa = a1.row(y).col(x), pb = b1.row(y).col(x);
            if (cv::norm(pa, pb, cv::NORM_INF) != 0) {
                std::ostringstream s;
                s << "pixel (" << x / 4 << ", " << y << ") channel " << x % 4 << ": " << pa << " against " << pb
                  << ", largest difference " << cv::norm(a, b, cv::NORM_INF);
                return s.str();
            }
        }
    }
    return "equal";
}

}  // namespace quobrel::moduletest
