/*
 * Reports how far a counted run has got, choosing the form of its output once, at construction,
 * from whether the stream is a terminal. Each frameDone call passes the running count, from which
 * rates works out the average speed since construction and the time left. lineOpen_ records that a
 * bar stands without a newline, so finish ends that line once and adds nothing to a log.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace quobrel::cli {

namespace {

constexpr int barWidth = 30;  // characters

// "0:09", "12:30", "1:02:03".
std::string clockTime(double seconds) {
    // Rounding comes before the split into minutes and seconds, so 59.6 gives 1:00 and not 0:60.
    const long s = std::lround(std::max(seconds, 0.0));
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

Progress::Progress(long total, std::FILE* stream)
    : total_(total), stream_(stream), terminal_(isatty(fileno(stream)) != 0), start_(std::chrono::steady_clock::now()) {
    if (terminal_) frameDone(0, "");
}

std::string Progress::rates(long done) const {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (done == 0 || elapsed <= 0) return "";
    // For 10 of 50 frames in 5 seconds this is 2 fps, and the remaining 40 frames give 0:20 left.
    const double perSecond = static_cast<double>(done) / elapsed;
    char text[96];
    std::snprintf(text, sizeof text, "  %.2f fps  %s left", perSecond,
                  clockTime(static_cast<double>(total_ - done) / perSecond).c_str());
    return text;
}

void Progress::frameDone(long done, const std::string& detail) {
    const std::string counted = "frame " + std::to_string(done) + " of " + std::to_string(total_);
    if (!terminal_) {
        std::fprintf(stream_, "%s  %s%s\n", counted.c_str(), detail.c_str(), rates(done).c_str());
        std::fflush(stream_);
        return;
    }
    // Multiplying first keeps the integer division useful: 12 of 48 frames fill 30 * 12 / 48 = 7
    // characters. `done` must not exceed the total, or the count of dots below turns negative.
    const int filled = total_ > 0 ? static_cast<int>(barWidth * done / total_) : barWidth;
    const std::string bar = std::string(filled, '#') + std::string(barWidth - filled, '.');
    // Back to the line's start, and clear what a longer line left.
    std::fprintf(stream_, "\r[%s] %s%s\033[K", bar.c_str(), counted.c_str(), rates(done).c_str());
    std::fflush(stream_);
    lineOpen_ = true;
}

void Progress::finish() {
    if (lineOpen_) std::fputc('\n', stream_);
    lineOpen_ = false;
    std::fflush(stream_);
}

}  // namespace quobrel::cli
