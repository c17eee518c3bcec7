/*
 * Turns the text of command-line options into numbers, list positions, fractions, sizes and frame
 * ranges, keeping no state between calls. The parsers built on whole numbers share wholeNumber,
 * which accepts a text only when std::from_chars consumes all of it, so spaces, a leading plus
 * sign and trailing letters are refused. Compound forms are split at their first separator and
 * each half goes through that same test, so a second separator makes the later half fail.
 * checkNumber skips the text stage and applies only the finite and range tests.
 */
#include "optionValues.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// The number as the user would write it back: 10000, not 10000.000000.
std::string shown(double v) {
    std::ostringstream s;
    // Default stream formatting keeps six significant digits: 0.5 stays 0.5, but 1234567 would
    // read 1.23457e+06. That suits round limits; checkNumber formats the caller's own value
    // differently.
    s << v;
    return s.str();
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// False covers both malformed text and a number too large for long. Use `value` only after true:
// "12x" stores 12 and still fails, because parsing stopped before the end.
bool wholeNumber(const std::string& text, long& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::string listed(const std::vector<std::string>& choices) {
    std::string s;
    for (const std::string& c : choices) s += (s.empty() ? "" : ", ") + c;
    return s;
}

double parseNumber(const std::string& option, const std::string& text, double min, double max) {
    const std::string range = shown(min) + " to " + shown(max);
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes "nan" and "inf"; neither is a setting.
    if (text.empty() || ec == std::errc::invalid_argument || ptr != end || !std::isfinite(value)) {
        throw UsageError(option + ": " + quoted(text) + " is not a number; give " + range);
    }
    // For a number too large for a double, such as 1e999, from_chars leaves `value` at 0. That may
    // lie inside the limits, so the error code is tested as well.
    if (ec == std::errc::result_out_of_range || value < min || value > max) {
        throw UsageError(option + ": " + text + " is outside " + range);
    }
    return value;
}

long parseInteger(const std::string& option, const std::string& text, long min, long max) {
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    long value = 0;
    if (!wholeNumber(text, value)) {
        if (text.find_first_not_of("+-0123456789") == std::string::npos && !text.empty()) {
            throw UsageError(option + ": " + text + " is outside " + range);  // too long to hold
        }
        throw UsageError(option + ": " + quoted(text) + " is not a whole number; give " + range);
    }
    if (value < min || value > max) throw UsageError(option + ": " + text + " is outside " + range);
    return value;
}

double checkNumber(const std::string& option, double value, double min, double max) {
    // The shortest text that reads back as the value: 10000.0001, not 10000.
    char text[32];
    // The shortest form of a double takes at most 24 characters, so the buffer suffices. to_chars
    // writes no terminating null, hence the string built from two pointers.
    const std::string typed(text, std::to_chars(text, text + sizeof text, value).ptr);
    const std::string range = shown(min) + " to " + shown(max);
    // This test comes before the limits because not-a-number compares false with both of them and
    // would pass as in range.
    if (!std::isfinite(value)) throw UsageError(option + ": " + typed + " is not a number; give " + range);
    if (value < min || value > max) throw UsageError(option + ": " + typed + " is outside " + range);
    return value;
}

int parseChoice(const std::string& option, const std::string& text, const std::vector<std::string>& choices) {
    const std::string wanted = lower(text);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // The first match wins. With the choices as-is and linear, "LINEAR" gives 2; callers that
        // index from 0 subtract 1.
        if (lower(choices[i]) == wanted) return static_cast<int>(i) + 1;
    }
    throw UsageError(option + ": " + quoted(text) + " is not one of " + listed(choices));
}

Reduction parseReduction(const std::string& option, const std::string& text) {
    const std::string allowed = "give N/D with 1 <= N <= D, such as 1/2";
    const std::size_t slash = text.find('/');
    Reduction r;
    if (slash == std::string::npos || !wholeNumber(text.substr(0, slash), r.num) ||
        !wholeNumber(text.substr(slash + 1), r.den)) {
        throw UsageError(option + ": " + quoted(text) + " is not a fraction N/D; " + allowed);
    }
    // The host's factor is a 32-bit numerator over a 32-bit denominator.
    constexpr long largest = 1L << 30;
    // Since N may not exceed D, bounding D bounds both. 4/2 is refused here, while 2/4 is accepted
    // and returned unreduced.
    if (r.num < 1 || r.den < 1 || r.num > r.den || r.den > largest) {
        throw UsageError(option + ": " + text + " is not a reduction of the resolution; " + allowed);
    }
    return r;
}

Extent parseExtent(const std::string& option, const std::string& text, int maxSide) {
    const std::string allowed = "give WxH such as 1920x1080, each side from 1 to " + std::to_string(maxSide);
    const std::size_t x = text.find_first_of("xX");
    long w = 0, h = 0;
    if (x == std::string::npos || !wholeNumber(text.substr(0, x), w) || !wholeNumber(text.substr(x + 1), h)) {
        throw UsageError(option + ": " + quoted(text) + " is not a size; " + allowed);
    }
    if (w < 1 || h < 1 || w > maxSide || h > maxSide) {
        throw UsageError(option + ": " + text + " has a side outside 1 to " + std::to_string(maxSide) + "; " + allowed);
    }
    // Both sides are at most maxSide, itself an int, so the casts lose nothing.
    return {static_cast<int>(w), static_cast<int>(h)};
}

FrameRange parseFrameRange(const std::string& option, const std::string& text) {
    const std::string allowed = "give FIRST-LAST such as 1-48, or one frame number";
    // The largest frame number a pattern's %d can print from a 32-bit int.
    constexpr long largest = 2147483647;
    FrameRange r;
    // The first dash separates the two numbers, so "-5" has an empty first half and is refused.
    const std::size_t dash = text.find('-');
    bool ok = false;
    if (dash == std::string::npos) {
        ok = wholeNumber(text, r.first);
        r.last = r.first;
    } else {
        ok = wholeNumber(text.substr(0, dash), r.first) && wholeNumber(text.substr(dash + 1), r.last);
    }
    // Testing one end of each limit is enough: once FIRST <= LAST also holds below, both numbers
    // lie between 0 and `largest`.
    if (!ok || r.first < 0 || r.last > largest) throw UsageError(option + ": " + quoted(text) + " is not a frame range; " + allowed);
    if (r.first > r.last) {
        throw UsageError(option + ": " + text + " ends before it starts; " + allowed);
    }
    return r;
}

}  // namespace quobrel::cli
