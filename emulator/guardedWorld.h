#pragma once
// An output world as the emulated host allocates it: the pixels inside guard bytes (rows
// above and below, columns past every row's end) that hold a known pattern, so that a
// write outside the world shows. The pixels may start out with the pattern too, so that
// a pixel the effect forgot shows as well.

#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "hostSdk.h"

namespace quobrel::emulator {

// Storage the host reuses, as hosts keep their frame buffers: a buffer goes back to the
// pool when no image refers to it any more.
class WorldPool {
public:
    cv::Mat take(int rows, int cols, int type);

private:
    static constexpr std::size_t kept = 4;
    std::mutex lock_;
    std::vector<cv::Mat> buffers_;
};

class GuardedWorld {
public:
    // depth: 8, 16 or 32. bottomUp stores the picture's last row first, and the world
    // then has negative row bytes. markPixels fills the pixels with the pattern as well;
    // otherwise they hold whatever the storage held.
    GuardedWorld(int width, int height, int depth, bool bottomUp, WorldPool* pool = nullptr, bool markPixels = true);
    // A copy of `picture` (CV_8UC4, CV_16UC4 or CV_32FC4) in such a world.
    GuardedWorld(const cv::Mat& picture, bool bottomUp);

    PF_EffectWorld& world() { return world_; }
    int depth() const { return depth_; }
    bool guardsIntact() const;
    // The world's pixels in picture order (row 0 the top row); shares the storage when
    // the world is stored top-down.
    cv::Mat picture() const;

    static constexpr unsigned char pattern = 0xA5;

private:
    cv::Mat pixelsInMemory() const;  // the pixel rows in memory order

    cv::Mat storage_;  // guard rows, then the pixel rows (each followed by guard columns), then guard rows
    int width_, height_, depth_;
    bool bottomUp_;
    PF_EffectWorld world_{};
};

int cvTypeForDepth(int depth);
int depthOf(const cv::Mat& image);  // 8, 16 or 32; std::invalid_argument for another type

}  // namespace quobrel::emulator
