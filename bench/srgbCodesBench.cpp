// The 8-bit sRGB encode and decode of a linear-light render (colour/srgbCodes.h) on one
// 1920 x 1080 RGBA frame: the encode through its thresholds against OpenImageIO's
// linear-to-sRGB processor followed by code8, the way the frame was encoded before, and
// the decode table. Two kinds of frame: smooth values (a blurred frame's) and values drawn
// at random. Before timing, the two encodes are checked to differ by at most a code.

#include <benchmark/benchmark.h>

#include <OpenImageIO/color.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "srgbCodes.h"

namespace {

using namespace quobrel::colour;

constexpr int width = 1920, height = 1080;
constexpr std::size_t pixels = std::size_t{width} * height;

enum class Values { Smooth, Random };

std::vector<float> linearFrame(Values kind) {
    std::vector<float> rgba(pixels * 4);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t i = 0; i < pixels; ++i) {
        const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
        for (int c = 0; c < 3; ++c) {
            const float v = kind == Values::Random ? unit(random)
                                                   : static_cast<float>((x + 3 * y + 500 * c) % 2400) / 2400.0f;
            rgba[i * 4 + c] = v * v;  // linear light: more of the frame dark, as in sRGB frames
        }
        rgba[i * 4 + 3] = 1.0f;
    }
    return rgba;
}

// The former encode: OpenImageIO's processor over blocks copied out of the frame, then
// every channel through code8.
void openImageIoEncode(const OIIO::ColorProcessorHandle& p, const float* rgba, std::uint8_t* out) {
    constexpr std::size_t blockPixels = 256;
    constexpr std::ptrdiff_t pixelBytes = 4 * sizeof(float);
    float block[blockPixels * 4];
    for (std::size_t first = 0; first < pixels; first += blockPixels) {
        const std::size_t n = std::min(blockPixels, pixels - first);
        std::copy(rgba + first * 4, rgba + (first + n) * 4, block);
        p->apply(block, static_cast<int>(n), 1, 3, sizeof(float), pixelBytes, pixelBytes * static_cast<std::ptrdiff_t>(n));
        for (std::size_t i = 0; i < n * 4; ++i) out[first * 4 + i] = code8(block[i]);
    }
}

OIIO::ColorProcessorHandle openImageIoProcessor() {
    static const OIIO::ColorConfig config;
    return config.createColorProcessor("linear", "sRGB");
}

void checkAgree(Values kind) {
    const std::vector<float> frame = linearFrame(kind);
    std::vector<std::uint8_t> ours(pixels * 4), theirs(pixels * 4);
    encodeSrgb8(frame.data(), pixels, ours.data());
    openImageIoEncode(openImageIoProcessor(), frame.data(), theirs.data());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (std::abs(ours[i] - theirs[i]) > 1) std::abort();
    }
}

void BM_encodeThresholds(benchmark::State& state) {
    const Values kind = static_cast<Values>(state.range(0));
    checkAgree(kind);
    const std::vector<float> frame = linearFrame(kind);
    std::vector<std::uint8_t> out(pixels * 4);
    for (auto _ : state) {
        encodeSrgb8(frame.data(), pixels, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
}

void BM_encodeOpenImageIO(benchmark::State& state) {
    const std::vector<float> frame = linearFrame(static_cast<Values>(state.range(0)));
    const OIIO::ColorProcessorHandle p = openImageIoProcessor();
    std::vector<std::uint8_t> out(pixels * 4);
    for (auto _ : state) {
        openImageIoEncode(p, frame.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
}

void BM_decodeTable(benchmark::State& state) {
    std::vector<std::uint8_t> codes(pixels * 4);
    std::mt19937 random(4);
    for (std::uint8_t& c : codes) c = static_cast<std::uint8_t>(random());
    std::vector<float> out(pixels * 4);
    for (auto _ : state) {
        decodeSrgb8(codes.data(), pixels, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
}

}  // namespace

// Argument 0: smooth values, 1: random.
BENCHMARK(BM_encodeThresholds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encodeOpenImageIO)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decodeTable)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
