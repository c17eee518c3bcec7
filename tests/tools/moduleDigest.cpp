// Prints one digest of the effect module's renders per host, depth and setting (edge,
// gain type, shape), each over several sizes, radii and downsamplings, through the host
// emulator: the module as a host loads it, its parameter rules and radius rounding
// included. Two builds of the module (the Linux .so and the Windows .aex under Wine) must
// print the same lines (tests/windows).
//
//   moduleDigest MODULE
#include <cstdint>
#include <cstdio>
#include <exception>

#include "emulator.h"
#include "support/imageDigest.h"
#include "support/moduleHarness.h"

int main(int argc, char** argv) {
    using namespace quobrel::emulator;
    using namespace quobrel::testsupport;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 2;
    }
    try {
        Emulator emulator(argv[1]);
        const cv::Size sizes[] = {{61, 37}, {1, 1}, {7, 40}};
        const double radii[] = {0.0, 0.7, 3.3, 12.9, 41.0};
        const int depths[] = {CV_8U, CV_16U, CV_32F};
        for (const Host host : {Host::AfterEffects, Host::AfterEffectsLegacy, Host::PremierePro}) {
            for (const int depth : depths) {
                // Float frames come through smart render alone.
                if (host != Host::AfterEffects && depth == CV_32F) continue;
                for (int edge = 1; edge <= 6; ++edge) {
                    for (int gainType = 1; gainType <= 4; ++gainType) {
                        for (int shape = 1; shape <= 2; ++shape) {
                            std::uint64_t hash = fnv1aStart;
                            unsigned seed = 1;
                            for (const cv::Size size : sizes) {
                                for (const bool opaque : {false, true}) {
                                    const cv::Mat in =
                                        quobrel::moduletest::randomFrame(size, depth, channelOrder(host), opaque, seed++);
                                    for (const double radius : radii) {
                                        RenderRequest request;
                                        request.host = host;
                                        request.params = {radius, gainType, 1.0 + radius / 8, edge, shape};
                                        const RenderResult result = emulator.render(in, request);
                                        // The outcome and the size first, so that a failed or
                                        // grown render shows even where its bytes would hash alike.
                                        hash = fnv1a(hash, static_cast<std::uint64_t>(result.error));
                                        hash = fnv1a(hash, static_cast<std::uint64_t>(result.image.cols));
                                        hash = fnv1a(hash, static_cast<std::uint64_t>(result.image.rows));
                                        if (!result.image.empty()) hash = fnv1a(result.image, hash);
                                    }
                                }
                            }
                            std::printf("%s depth %d edge %d gain type %d shape %d: %016llx\n", hostName(host),
                                        depth, edge, gainType, shape, static_cast<unsigned long long>(hash));
                        }
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
