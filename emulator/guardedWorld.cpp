/*
 * Allocates one block that holds a picture with guard bytes around it, and describes the inner
 * pixels to the effect as a PF_EffectWorld. The constructor lays down the pattern and points the
 * world's data and row bytes at the first picture row, which for a bottom-up world is the last
 * pixel row in memory. After the effect has written, guardsIntact scans the surrounding bytes and
 * picture returns the pixels in top-down order. Both go back to the same storage, which may come
 * from a pool that reuses a buffer once its images are gone.
 */
#include "guardedWorld.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace quobrel::emulator {

namespace {

constexpr int guardRows = 2;
constexpr int guardColumns = 4;

bool allPattern(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != GuardedWorld::pattern) return false;
    return true;
}

}  // namespace

int cvTypeForDepth(int depth) {
    switch (depth) {
        case 8: return CV_8UC4;
        case 16: return CV_16UC4;
        case 32: return CV_32FC4;
    }
    throw std::invalid_argument("depth " + std::to_string(depth) + ": use 8, 16 or 32");
}

int depthOf(const cv::Mat& image) {
    switch (image.type()) {
        case CV_8UC4: return 8;
        case CV_16UC4: return 16;
        case CV_32FC4: return 32;
    }
    throw std::invalid_argument("image type " + std::to_string(image.type()) +
                                ": give four channels of 8-bit, 16-bit or float (CV_8UC4, CV_16UC4, CV_32FC4)");
}

// The returned Mat shares its data with the pool's entry, which raises the reference count to 2
// and keeps the buffer from being handed out again until the caller's images are released.
cv::Mat WorldPool::take(int rows, int cols, int type) {
    std::lock_guard<std::mutex> guard(lock_);
    for (cv::Mat& b : buffers_) {
        // Only the pool refers to it: no image of an earlier render shares it.
        if (b.rows == rows && b.cols == cols && b.type() == type && b.u != nullptr && b.u->refcount == 1) return b;
    }
    cv::Mat fresh(rows, cols, type);
    // Dropping the oldest entry releases only the pool's reference; an image that still uses that
    // buffer keeps it alive.
    if (buffers_.size() == kept) buffers_.erase(buffers_.begin());
    buffers_.push_back(fresh);
    return fresh;
}

GuardedWorld::GuardedWorld(int width, int height, int depth, bool bottomUp, WorldPool* pool, bool markPixels)
    : width_(width), height_(height), depth_(depth), bottomUp_(bottomUp) {
    // A 10 x 5 world at depth 8 gets 9 rows of 14 columns, so 56 bytes per row.
    const int rows = height + 2 * guardRows, cols = width + guardColumns, type = cvTypeForDepth(depth);
    storage_ = pool != nullptr ? pool->take(rows, cols, type) : cv::Mat(rows, cols, type);
    if (markPixels) {
        // One memset covers the block because a Mat allocated whole has no gaps between its rows.
        std::memset(storage_.data, pattern, storage_.total() * storage_.elemSize());
    } else {
        // In the 10-pixel example pixelBytes is 40 and rowBytes 56, so each pixel row ends in 16
        // guard bytes and the pixels before them stay untouched.
        const std::size_t rowBytes = storage_.cols * storage_.elemSize(), pixelBytes = width * storage_.elemSize();
        for (int y = 0; y < storage_.rows; ++y) {
            const bool guardRow = y < guardRows || y >= guardRows + height;
            if (guardRow) std::memset(storage_.ptr(y), pattern, rowBytes);
            else std::memset(storage_.ptr(y) + pixelBytes, pattern, rowBytes - pixelBytes);
        }
    }
    const auto rowBytes = static_cast<A_long>(storage_.step);
    unsigned char* top = storage_.ptr(guardRows);
    world_.world_flags = PF_WorldFlag_WRITEABLE | (depth == 16 ? PF_WorldFlag_DEEP : 0);
    world_.width = width;
    world_.height = height;
    world_.rowbytes = bottomUp ? -rowBytes : rowBytes;
    // With negative row bytes, adding rowbytes must lead to a lower address, so data starts at the
    // last pixel row. At height 0 there is no such row, and the offset would point back into the
    // guard rows.
    world_.data = reinterpret_cast<PF_PixelPtr>(bottomUp && height > 0 ? top + (height - 1) * storage_.step : top);
    world_.pix_aspect_ratio = {1, 1};
}

GuardedWorld::GuardedWorld(const cv::Mat& picture, bool bottomUp)
    : GuardedWorld(picture.cols, picture.rows, depthOf(picture), bottomUp) {
    // This header shares storage_. Its size and type match the picture's, so flip and copyTo write
    // into the world's own pixels instead of allocating a new buffer.
    cv::Mat rows = pixelsInMemory();
    if (bottomUp) cv::flip(picture, rows, 0);
    else picture.copyTo(rows);
}

cv::Mat GuardedWorld::pixelsInMemory() const { return storage_(cv::Rect(0, guardRows, width_, height_)); }

bool GuardedWorld::guardsIntact() const {
    const std::size_t storageRowBytes = storage_.cols * storage_.elemSize();
    const std::size_t pixelBytes = width_ * storage_.elemSize();
    for (int y = 0; y < storage_.rows; ++y) {
        const bool guardRow = y < guardRows || y >= guardRows + height_;
        const unsigned char* row = storage_.ptr(y);
        if (guardRow ? !allPattern(row, storageRowBytes) : !allPattern(row + pixelBytes, storageRowBytes - pixelBytes))
            return false;
    }
    return true;
}

// A bottom-up world yields a separate flipped copy, so later writes to the world do not show in
// it.
cv::Mat GuardedWorld::picture() const {
    if (!bottomUp_) return pixelsInMemory();
    cv::Mat turned;
    cv::flip(pixelsInMemory(), turned, 0);
    return turned;
}

}  // namespace quobrel::emulator
