#pragma once
// Numbered image sequences named by a printf-style frame pattern: "shot.%04d.exr" is
// shot.0001.exr, shot.0002.exr, ... The pattern is %d, %Nd or %0Nd (N a width up to 9);
// "%%" is a literal '%', and any other '%' is part of the name.

#include <optional>
#include <string>
#include <vector>

namespace quobrel::cli {

struct FramePattern {
    std::string text;            // as given
    std::string before, after;   // the name around the number, "%%" already made '%'
    int width = 0;
    bool zeroPadded = false;

    std::string frame(long number) const;
    // Whether `fileName` (no directory) is the name this pattern prints for some frame
    // number: shot.0012.exr is frame 12 of shot.%04d.exr, shot.12.exr is not. False where
    // the number is in a directory name.
    bool namesAFrame(const std::string& fileName) const;
};

// The pattern in `path`, or none for a single file. UsageError, starting with `what`,
// when the path holds more than one.
std::optional<FramePattern> findFramePattern(const std::string& path, const std::string& what);

// A single file's name with "%%" read as '%', as the pattern rules read it.
std::string literalName(const std::string& path);

// The frame numbers whose files exist, in order. UsageError when the number is not in
// the file name (frames in numbered directories need --frames).
std::vector<long> framesOnDisk(const FramePattern& pattern, const std::string& what);

}  // namespace quobrel::cli
