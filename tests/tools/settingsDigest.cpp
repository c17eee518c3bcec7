// Prints one digest of lensBlur's results per instance and setting (edge mode, gain
// mode, shape), each over several sizes and radii. Taken before and after a change and
// compared with diff, it shows which settings the change touched and that no other
// render moved by a bit.
#include <cstdint>
#include <cstdio>

#include "support/lensBlurRunner.h"

namespace {

std::uint64_t fnv1a(const cv::Mat& m, std::uint64_t hash) {
    hash = (hash ^ static_cast<std::uint64_t>(m.rows)) * 1099511628211ull;
    hash = (hash ^ static_cast<std::uint64_t>(m.cols)) * 1099511628211ull;
    for (int y = 0; y < m.rows; ++y) {
        const unsigned char* row = m.ptr<unsigned char>(y);
        for (std::size_t i = 0; i < m.cols * m.elemSize(); ++i) hash = (hash ^ row[i]) * 1099511628211ull;
    }
    return hash;
}

}  // namespace

int main() {
    using namespace quobrel;
    using namespace quobrel::testing;
    const cv::Size sizes[] = {{97, 61}, {1, 1}, {9, 70}, {64, 3}};
    const float radii[] = {0.0f, 0.5f, 3.25f, 11.25f, 40.0f};
    for (const Instance& instance : allInstances()) {
        for (const int edge : {0, 1, 3, 4, 99}) {
            if (instance.opaque && (edge == 0 || edge == 99)) continue;  // opaque instances fill a border
            for (const int gainMode : {0, 1, 2, 3, 4}) {
                for (const bool regular : {false, true}) {
                    std::uint64_t hash = 14695981039346656037ull;
                    for (const cv::Size size : sizes) {
                        cv::Mat in(size, CV_MAKETYPE(instance.depth, 4));
                        cv::RNG rng(size.area() + 7 * edge + gainMode);
                        rng.fill(in, cv::RNG::UNIFORM, 0,
                                 instance.depth == CV_8U ? 256 : instance.depth == CV_16U ? 32769 : 1.0);
                        for (const float radius : radii) {
                            hash = fnv1a(runLensBlur(instance, in, BlurCall{radius, edge, gainMode, 2.5f, regular}), hash);
                        }
                    }
                    std::printf("%s edge %d gain %d %s %016llx\n", instance.name().c_str(), edge, gainMode,
                                regular ? "regular" : "hexagon", static_cast<unsigned long long>(hash));
                }
            }
        }
    }
    return 0;
}
