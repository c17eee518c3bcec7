#pragma once
// The text of one option turned into its value. Every parser takes the option's name
// and throws UsageError with a line that starts with it, quotes the text and says what
// is allowed: "--radius: 10001 is outside 0 to 10000".

#include <string>
#include <vector>

namespace quobrel::cli {

// A decimal number (integer, fraction or exponent form) from min to max inclusive.
double parseNumber(const std::string& option, const std::string& text, double min, double max);

// A number given as a value rather than typed (the Python module's keywords), checked as
// parseNumber checks the text: finite and from min to max inclusive, or UsageError with
// the same line ("radius: 10001 is outside 0 to 10000").
double checkNumber(const std::string& option, double value, double min, double max);

// A whole number from min to max inclusive.
long parseInteger(const std::string& option, const std::string& text, long min, long max);

// The 1-based position of `text` among `choices`, ignoring case.
int parseChoice(const std::string& option, const std::string& text, const std::vector<std::string>& choices);

// N/D with 1 <= N <= D: a resolution at or below the full one.
struct Reduction {
    long num = 1, den = 1;
};
Reduction parseReduction(const std::string& option, const std::string& text);

// WxH, each side from 1 to maxSide.
struct Extent {
    int width = 0, height = 0;
};
Extent parseExtent(const std::string& option, const std::string& text, int maxSide);

// FIRST-LAST with 0 <= FIRST <= LAST, or one frame number N.
struct FrameRange {
    long first = 0, last = 0;
};
FrameRange parseFrameRange(const std::string& option, const std::string& text);

// "a, b, c": the choices as a message lists them.
std::string listed(const std::vector<std::string>& choices);

}  // namespace quobrel::cli
