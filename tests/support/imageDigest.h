#pragma once
// A digest of an image's bytes (FNV-1a over its pixels, row by row), for tools that
// compare renders across runs, thread counts or builds.

#include <cstdint>
#include <opencv2/core.hpp>

namespace quobrel::testsupport {

inline constexpr std::uint64_t fnv1aStart = 14695981039346656037ull;

inline std::uint64_t fnv1a(std::uint64_t hash, std::uint64_t byte) { return (hash ^ byte) * 1099511628211ull; }

inline std::uint64_t fnv1a(const cv::Mat& m, std::uint64_t hash) {
    for (int y = 0; y < m.rows; ++y) {
        const unsigned char* row = m.ptr<unsigned char>(y);
        for (std::size_t i = 0; i < m.cols * m.elemSize(); ++i) hash = fnv1a(hash, row[i]);
    }
    return hash;
}

}  // namespace quobrel::testsupport
