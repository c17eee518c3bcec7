#pragma once
// Preconditions of the blur library. A failed check throws AssertionFailure whose
// message is the tested expression, for example "in.channels() == 4", with the source
// location beside it. The checks stay on in every build type: a plug-in must not run on
// with a broken precondition, and an exception (unlike abort) lets the entry point turn
// the failure into a host error instead of taking the host application down.

#include <stdexcept>
#include <string>

namespace quobrel {

class AssertionFailure : public std::logic_error {
public:
    AssertionFailure(const char* expression, const char* file, int line)
        : std::logic_error(expression), file_(file), line_(line) {}
    const char* file() const noexcept { return file_; }
    int line() const noexcept { return line_; }

private:
    const char* file_;
    int line_;
};

}  // namespace quobrel

#define QUOBREL_ASSERT(expression) QUOBREL_ASSERT_TEXT(expression, #expression)

// For a check whose code needs casts that the message should not show.
#define QUOBREL_ASSERT_TEXT(expression, text)                                       \
    do {                                                                            \
        if (!(expression)) throw ::quobrel::AssertionFailure(text, __FILE__, __LINE__); \
    } while (false)
