#pragma once
// What the tests of the effect module share: the two modules under test (the shipped
// one, and the test-only one that reads the processor as having no AVX2 and FMA), one
// emulator per module, frames, and lensBlur called directly in the same state.

#include <opencv2/core.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "emulator.h"
#include "quobrel/blurSelectors.h"
#include "quobrel/mathPath.h"
#include "support/lensBlurRunner.h"

namespace quobrel::moduletest {

struct ModuleUnderTest {
    std::string name;        // for test names
    std::string path;
    CpuPath cpuPath;         // the kernel family its global setup picks on this machine
    imaging::MathPath math;  // and the imaging primitives' path
};

inline void PrintTo(const ModuleUnderTest& module, std::ostream* os) { *os << module.name; }

// The shipped module and the module without AVX2 and FMA.
std::vector<ModuleUnderTest> modulesUnderTest();
const ModuleUnderTest& shippedModule();

// One emulator per module for the whole test program (loading runs global setup).
emulator::Emulator& emulatorFor(const ModuleUnderTest& module);
emulator::Emulator& shippedEmulator();

// Random pixels in host values; with `opaque` every alpha is the maximum, otherwise
// about a quarter of the pixels are fully transparent. Alpha is channel 0 (ARGB) or 3
// (BGRA).
cv::Mat randomFrame(cv::Size size, int cvDepth, emulator::ChannelOrder order, bool opaque, unsigned seed);

PixelOrder pixelOrder(emulator::ChannelOrder order);

// lensBlur of the module's kernel family on `in`, with the imaging primitives of this
// process set as the module sets its own.
cv::Mat directBlur(const ModuleUnderTest& module, PixelOrder order, bool opaque, const cv::Mat& in,
                   const testsupport::BlurCall& call);

// Largest absolute difference, and the first pixel where the two differ (or "equal").
std::string firstDifference(const cv::Mat& a, const cv::Mat& b);

}  // namespace quobrel::moduletest
