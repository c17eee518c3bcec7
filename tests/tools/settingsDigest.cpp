// Prints one digest of lensBlur's results per instance and setting (edge mode, gain
// mode, shape), each over several sizes and radii. Taken before and after a change and
// compared with diff, it shows which settings the change touched and that no other
// render moved by a bit.
#include <cstdint>
#include <cstdio>

#include "support/imageDigest.h"
#include "support/lensBlurRunner.h"

int main() {
    using namespace quobrel;
    using namespace quobrel::testsupport;
    const cv::Size sizes[] = {{97, 61}, {1, 1}, {9, 70}, {64, 3}};
    const float radii[] = {0.0f, 0.5f, 3.25f, 11.25f, 40.0f};
    for (const Instance& instance : allInstances()) {
        for (const int edge : {0, 1, 3, 4, 99}) {
            if (instance.opaque && (edge == 0 || edge == 99)) continue;  // opaque instances fill a border
            for (const int gainMode : {0, 1, 2, 3, 4}) {
                for (const bool regular : {false, true}) {
                    std::uint64_t hash = fnv1aStart;
                    for (const cv::Size size : sizes) {
                        cv::Mat in(size, CV_MAKETYPE(instance.depth, 4));
                        cv::RNG rng(size.area() + 7 * edge + gainMode);
                        rng.fill(in, cv::RNG::UNIFORM, 0,
                                 instance.depth == CV_8U ? 256 : instance.depth == CV_16U ? 32769 : 1.0);
                        for (const float radius : radii) {
                            const cv::Mat out = runLensBlur(instance, in, BlurCall{radius, edge, gainMode, 2.5f, regular});
                            // The size first, so that a render that grows shows even where
                            // its bytes would hash alike.
                            hash = fnv1a(fnv1a(hash, static_cast<std::uint64_t>(out.rows)), static_cast<std::uint64_t>(out.cols));
                            hash = fnv1a(out, hash);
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
