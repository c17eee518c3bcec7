// Whole renders of the AVX2+FMA kernel family against the baseline one, on the same
// inputs: every depth, channel order and opacity, gain mode, edge mode and shape. The
// blur and squeeze give the same floats, so the families may differ only where the
// output rules say so (output/outputRows.h): by rounding, at most a code at 8 and 16 bits
// and 2e-6 relative in float, and by the not-a-number of the 16-bit glow clamp (a pixel
// without coverage: 0 from AVX2+FMA, 32768 from the baseline). Skipped on processors
// without AVX2 and FMA.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/kernelFamily.h"
#include "quobrel/avx2FmaSupport.h"
#include "support/lensBlurRunner.h"

namespace quobrel::testsupport {
// Test names show the instance, not the bytes of the record (padding included).
void PrintTo(const Instance& instance, std::ostream* out) { *out << instance.name(); }
}  // namespace quobrel::testsupport

namespace quobrel {
namespace {

using testsupport::allInstances;
using testsupport::BlurCall;
using testsupport::Instance;
using testsupport::runLensBlur;

bool processorHasAvx2Fma() { return avx2FmaUsable(); }

double maxCode(int depth) { return depth == CV_8U ? 255 : depth == CV_16U ? 32768 : 1.0; }

// A source whose colours are random, and whose alpha, in straight-alpha instances, is
// opaque in the left third, transparent in the middle third (wide enough for pixels
// without any coverage) and random in the right third. Opaque instances get a solid
// source, as the host gives them.
cv::Mat source(const Instance& instance, int rows, int cols, std::uint64_t seed) {
    const double M = maxCode(instance.depth);
    cv::Mat image(rows, cols, CV_MAKETYPE(instance.depth, 4));
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, 0, instance.depth == CV_32F ? 1.0 : M + 1);
    const int a = alphaPlane(instance.order);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            double alpha = M;
            if (!instance.opaque && x >= cols / 3) alpha = x < 2 * cols / 3 ? 0 : rng.uniform(0.0, 1.0) * M;
            switch (instance.depth) {
                case CV_8U: image.ptr<std::uint8_t>(y)[4 * x + a] = cv::saturate_cast<std::uint8_t>(alpha); break;
                case CV_16U: image.ptr<std::uint16_t>(y)[4 * x + a] = cv::saturate_cast<std::uint16_t>(alpha); break;
                default: image.ptr<float>(y)[4 * x + a] = static_cast<float>(alpha);
            }
        }
    }
    return image;
}

struct Comparison {
    std::string firstFailure;  // empty when every pixel agrees
    int nanClampPixels = 0;    // the documented 16-bit exception
};

// Pixel by pixel, channel by channel. At 16 bits, a colour of 0 against 32768 where both
// families give alpha 0 is the not-a-number of the glow clamp.
Comparison compare(const Instance& instance, const cv::Mat& baseline, const cv::Mat& avx2) {
    Comparison result;
    if (baseline.size() != avx2.size()) {
        result.firstFailure = "sizes differ";
        return result;
    }
    const int a = alphaPlane(instance.order);
    const cv::Mat b = baseline.reshape(1), v = avx2.reshape(1);
    cv::Mat b64, v64;
    b.convertTo(b64, CV_64F);
    v.convertTo(v64, CV_64F);
    for (int y = 0; y < b64.rows && result.firstFailure.empty(); ++y) {
        for (int x = 0; x < b64.cols; ++x) {
            const double e = b64.at<double>(y, x), g = v64.at<double>(y, x);
            bool same;
            if (instance.depth == CV_32F) {
                same = (std::isnan(e) && std::isnan(g)) || e == g || std::fabs(e - g) <= 2e-6 * std::max(std::fabs(e), std::fabs(g));
            } else {
                same = std::fabs(e - g) <= 1;
                const int pixel = x / 4 * 4;
                const bool uncovered = b64.at<double>(y, pixel + a) == 0 && v64.at<double>(y, pixel + a) == 0;
                if (!same && instance.depth == CV_16U && !instance.opaque && x % 4 != a && e == 32768 && g == 0 && uncovered) {
                    same = true;
                    ++result.nanClampPixels;
                }
            }
            if (!same) {
                std::ostringstream s;
                s << "pixel (" << y << ", " << x / 4 << ") channel " << x % 4 << ": baseline " << e << ", AVX2+FMA " << g;
                result.firstFailure = s.str();
                break;
            }
        }
    }
    return result;
}

// The instances of one kind (order, depth, opacity), as the baseline and AVX2+FMA forms.
class KernelFamilies : public ::testing::TestWithParam<Instance> {
protected:
    void SetUp() override {
        if (!processorHasAvx2Fma()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
    }
    Instance baseline() const { return GetParam(); }
    Instance avx2() const {
        Instance i = GetParam();
        i.path = CpuPath::Avx2Fma;
        return i;
    }
};

std::vector<Instance> baselineInstances() {
    std::vector<Instance> kinds;
    for (const Instance& i : allInstances())
        if (i.path == CpuPath::Baseline) kinds.push_back(i);
    return kinds;
}

std::string kindName(const ::testing::TestParamInfo<Instance>& info) {
    const Instance& i = info.param;
    return std::string(i.order == PixelOrder::ARGB ? "ARGB" : "BGRA") +
           (i.depth == CV_8U ? "_8bit" : i.depth == CV_16U ? "_16bit" : "_float") + (i.opaque ? "_opaque" : "_straight");
}

TEST_P(KernelFamilies, Avx2FmaRendersWithinRoundingOfTheBaseline) {
    struct Gain {
        int mode;
        float gain;
    };
    // Gamma 0.125 inverts as v^8, which magnifies the rounding of the unpremultiplying
    // reciprocal eightfold; Gamma 2 takes the exact square root.
    const Gain gains[] = {{0, 0.0f}, {1, 2.2f}, {1, 0.125f}, {1, 2.0f}, {2, 2.5f}, {3, 1.0f}, {4, 1.5f}};
    std::vector<int> edges = {1, 3, 4};
    if (!GetParam().opaque) edges = {0, 1, 3, 4, 99};

    int nanClampPixels = 0;
    auto expectAgreement = [&](const cv::Mat& in, int edge, const Gain& g, bool regular, float radius) {
        const BlurCall call{radius, edge, g.mode, g.gain, regular};
        const Comparison c = compare(GetParam(), runLensBlur(baseline(), in, call), runLensBlur(avx2(), in, call));
        EXPECT_EQ(c.firstFailure, "") << in.rows << " x " << in.cols << ", edge " << edge << ", gain mode " << g.mode
                                      << " gain " << g.gain << (regular ? ", regular" : "") << ", radius " << radius;
        nanClampPixels += c.nanClampPixels;
    };
    // Radius 2.5 keeps exact zeros where nothing is covered (so the reciprocal meets
    // alpha 0), 7.30078125 blends 18 impulses and leaves rounding noise everywhere; 0
    // reaches the kernel only in the glow modes. The one-column source gets the
    // fractional radius.
    const cv::Mat image = source(GetParam(), 29, 37, 1);
    const cv::Mat column = source(GetParam(), 5, 1, 2);
    for (int edge : edges) {
        for (const Gain& g : gains) {
            const bool glow = g.mode >= 3;
            for (bool regular : {false, true}) {
                for (float radius : {2.5f, 7.30078125f}) expectAgreement(image, edge, g, regular, radius);
                if (glow) expectAgreement(image, edge, g, regular, 0.0f);
            }
            expectAgreement(column, edge, g, true, 7.30078125f);
        }
    }
    // The exception above is not vacuous: the transparent third yields such pixels.
    if (GetParam().depth == CV_16U && !GetParam().opaque) {
        EXPECT_GT(nanClampPixels, 0);
    } else {
        EXPECT_EQ(nanClampPixels, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BaselineAgainstAvx2Fma, KernelFamilies, ::testing::ValuesIn(baselineInstances()), kindName);

TEST(KernelFamilies, EachInstanceRunsTheKernelsOfItsOwnFamilyAndNoOther) {
    if (!processorHasAvx2Fma()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
    // A curve (so that the output stage runs) and the regular hexagon (so that the planes
    // are squeezed and stretched).
    const BlurCall call{3.5f, 1, 2, 2.5f, true};
    std::map<std::string, std::uint64_t> passesByInstance;
    std::vector<Instance> opaqueInstances;
    for (const Instance& instance : allInstances()) {
        const cv::Mat in = source(instance, 12, 20, 5);
        const bool eightLanes = instance.path == CpuPath::Avx2Fma;
        const KernelCallCounters& own = eightLanes ? Avx2FmaFamily::calls : BaselineFamily::calls;
        const KernelCallCounters& other = eightLanes ? BaselineFamily::calls : Avx2FmaFamily::calls;
        const KernelCallCounts ownBefore = own.read(), otherBefore = other.read();
        runLensBlur(instance, in, call);
        const KernelCallCounts ownAfter = own.read(), otherAfter = other.read();
        // Every blurred plane at least once (the band worker may split a plane's blur into
        // bands); opaque output blurs no alpha, so it runs three passes where the
        // straight-alpha twin of its instance runs four.
        const std::uint64_t passes = ownAfter.blur - ownBefore.blur;
        EXPECT_GE(passes, instance.opaque ? 3u : 4u) << instance.name();
        passesByInstance[instance.name()] = passes;
        if (instance.opaque) opaqueInstances.push_back(instance);
        EXPECT_GE(ownAfter.squeeze - ownBefore.squeeze, 4u) << instance.name();
        EXPECT_GE(ownAfter.stretch - ownBefore.stretch, 4u) << instance.name();
        EXPECT_GE(ownAfter.output - ownBefore.output, 1u) << instance.name();
        EXPECT_EQ(otherAfter.blur, otherBefore.blur) << instance.name();
        EXPECT_EQ(otherAfter.squeeze, otherBefore.squeeze) << instance.name();
        EXPECT_EQ(otherAfter.stretch, otherBefore.stretch) << instance.name();
        EXPECT_EQ(otherAfter.output, otherBefore.output) << instance.name();
    }
    for (const Instance& opaque : opaqueInstances) {
        Instance straight = opaque;
        straight.opaque = false;
        if (passesByInstance.count(straight.name()) == 0) continue;
        EXPECT_EQ(4 * passesByInstance[opaque.name()], 3 * passesByInstance[straight.name()]) << opaque.name();
    }
}

}  // namespace
}  // namespace quobrel
