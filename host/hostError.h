#pragma once
// How a handler ends a command with an error: it throws HostError, and the entry point
// (QuobrelAE.cpp), the one place that catches, returns the code and shows the message.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "hostSdk.h"

namespace quobrel::host {

struct HostError {
    PF_Err code;
    std::string message;  // for return_msg; empty when the message is already set
};

// Throws HostError with a printf-style message, cut to what return_msg holds.
[[noreturn]] [[gnu::format(printf, 2, 3)]] inline void fail(PF_Err code, const char* format, ...) {
    char text[PF_MAX_EFFECT_MSG_LEN + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw HostError{code, text};
}

// A host callback's result: anything but PF_Err_NONE ends the command with that code.
inline void checkCallback(PF_Err err, const char* callback) {
    if (err != PF_Err_NONE) {
        fail(err, "Quobrel: the host's %s failed with error %d; render again, or restart the host if it persists.",
             callback, static_cast<int>(err));
    }
}

}  // namespace quobrel::host
