/*
 * Splits a path into the text before and after its frame number, prints names from those parts,
 * and finds the numbers of existing files by reversing that. findFramePattern must come first,
 * since its result drives the rest. A name on disk counts only if printing its number gives the
 * same name back, so printing and searching cannot disagree.
 */
#include "framePattern.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "toolErrors.h"

namespace quobrel::cli {

namespace {

constexpr int maxWidth = 9;

struct Token {
    std::size_t length = 0;  // characters of the pattern, 0 when `at` starts none
    int width = 0;
    bool zeroPadded = false;
};

// The frame pattern starting at text[at] ('%'), if there is one.
Token tokenAt(const std::string& text, std::size_t at) {
    // In "%04d" the 0 sets the padding and 4 becomes the width, for a length of 4. At most two
    // width digits are read: "%12d" fails on maxWidth, "%123d" because a digit stands where the d
    // should be.
    std::size_t i = at + 1;
    Token t;
    if (i < text.size() && text[i] == '0') {
        t.zeroPadded = true;
        ++i;
    }
    const std::size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - digits < 2) {
        t.width = t.width * 10 + (text[i] - '0');
        ++i;
    }
    if (i < text.size() && text[i] == 'd' && t.width <= maxWidth) {
        t.length = i + 1 - at;
        return t;
    }
    return {};
}

}  // namespace

std::string FramePattern::frame(long number) const {
    // A 64-bit long takes at most 20 characters and a parsed width is at most 9, so 32 leaves
    // room.
    char digits[32];
    std::snprintf(digits, sizeof digits, zeroPadded ? "%0*ld" : "%*ld", width, number);
    return before + digits + after;
}

std::optional<FramePattern> findFramePattern(const std::string& path, const std::string& what) {
    FramePattern p;
    p.text = path;
    bool found = false;
    // Literal text goes to before until the pattern is met, then to after.
    std::string* side = &p.before;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            *side += path[i];
            continue;
        }
        // Tested ahead of tokenAt, so "%%04d" stays the plain text "%04d".
        if (i + 1 < path.size() && path[i + 1] == '%') {
            *side += '%';
            ++i;
            continue;
        }
        const Token t = tokenAt(path, i);
        if (t.length == 0) {
            *side += '%';
            continue;
        }
        if (found) {
            throw UsageError(what + " " + path + ": holds two frame patterns; give one, such as shot.%04d.exr");
        }
        found = true;
        p.width = t.width;
        p.zeroPadded = t.zeroPadded;
        side = &p.after;
        // The loop's own ++i steps over the pattern's last character.
        i += t.length - 1;
    }
    if (!found) return std::nullopt;
    return p;
}

std::string literalName(const std::string& path) {
    std::string s;
    for (std::size_t i = 0; i < path.size(); ++i) {
        s += path[i];
        if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == '%') ++i;
    }
    return s;
}

namespace {

struct PatternDirectory {
    std::filesystem::path directory;
    std::string start;  // the file name before the number
};

PatternDirectory directoryOf(const FramePattern& pattern) {
    namespace fs = std::filesystem;
    const fs::path before(pattern.before);
    // "shot." in "renders/shot.%04d.exr" is the start of the file name; a pattern ending
    // in '/' has an empty start.
    const bool endsInSlash = !pattern.before.empty() && pattern.before.back() == '/';
    // A bare "shot.%04d.exr" has no parent path, so the current directory is searched.
    return {endsInSlash ? before : before.has_parent_path() ? before.parent_path() : fs::path("."),
            endsInSlash ? std::string() : before.filename().string()};
}

// The frame number `name` holds under `start` and the pattern's end, or -1.
long frameNumberIn(const FramePattern& pattern, const std::string& start, const std::string& name) {
    // The length test leaves at least one character for the number and keeps the start and the end
    // from matching the same characters.
    if (name.size() <= start.size() + pattern.after.size() || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - pattern.after.size(), pattern.after.size(), pattern.after) != 0) {
        return -1;
    }
    const std::string digits = name.substr(start.size(), name.size() - start.size() - pattern.after.size());
    // Ten digits at most keep std::stol within a 64-bit long; the limit of 2147483647 is applied
    // after the conversion.
    if (digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return -1;
    }
    // Several spellings give one number: under shot.%04d.exr, shot.00012.exr also reads as 12, but
    // 12 prints as shot.0012.exr, so that name is refused.
    const long number = std::stol(digits);
    // Only the name the pattern itself prints for that number.
    if (std::filesystem::path(pattern.frame(number)).filename().string() != name || number > 2147483647L) return -1;
    return number;
}

}  // namespace

bool FramePattern::namesAFrame(const std::string& fileName) const {
    if (after.find('/') != std::string::npos) return false;
    return frameNumberIn(*this, directoryOf(*this).start, fileName) >= 0;
}

std::vector<long> framesOnDisk(const FramePattern& pattern, const std::string& what) {
    namespace fs = std::filesystem;
    if (pattern.after.find('/') != std::string::npos) {
        throw UsageError(what + " " + pattern.text +
                         ": the frame number is in a directory name, where frames are not looked for; give --frames FIRST-LAST");
    }
    const PatternDirectory place = directoryOf(pattern);
    std::vector<long> frames;
    std::error_code error;
    // A directory that cannot be read sets error and ends the loop without throwing; the result is
    // then what was found so far, perhaps nothing.
    for (fs::directory_iterator it(place.directory, error), end; !error && it != end; it.increment(error)) {
        const long number = frameNumberIn(pattern, place.start, it->path().filename().string());
        if (number >= 0) frames.push_back(number);
    }
    // Directory iteration has no guaranteed order.
    std::sort(frames.begin(), frames.end());
    return frames;
}

}  // namespace quobrel::cli
