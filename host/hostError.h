#pragma once
// How a handler ends a command with an error: it throws HostError, and the entry point
// (QuobrelAE.cpp), the one place that catches, returns the code and shows the message.
// Two kinds of error end a command: the module's own (memory, values, records, a suite
// it cannot do without), which carry a message for the user, and an error a host
// callback returned, which goes back to the host as it came, without a message: the
// host knows what its code means and says what it wants itself. After Effects' callbacks
// return PF_Interrupt_CANCEL while the user scrubs or interrupts a render, and a dialog
// for each of those would stop the user at every frame.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "hostSdk.h"

namespace quobrel::host {

struct HostError {
    PF_Err code;
    // For return_msg; empty when the message is already set, or when the code is the
    // host's own (see checkCallback).
    std::string message;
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

// A host callback's result: anything but PF_Err_NONE ends the command with that very
// code, return_msg and the display flag left as they are.
inline void checkCallback(PF_Err err) {
    if (err != PF_Err_NONE) throw HostError{err, {}};
}

}  // namespace quobrel::host
