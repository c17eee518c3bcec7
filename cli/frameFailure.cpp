/*
 * Turns a caught frame error into one line that says where the sequence stopped. The stored
 * exception is thrown again so that the catch clauses can sort it by type, and a type that no
 * clause names passes through unchanged.
 */
#include "frameFailure.h"

#include <new>
#include <stdexcept>
#include <string>

#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// The position is printed 1-based, and index is also the number of frames before this one: number
// 101, index 1, count 24 gives "frame 101 (2 of 24): ...; stopped there, 1 frame before it
// written".
std::string frameLine(long number, long index, long count, const std::string& what) {
    return "frame " + std::to_string(number) + " (" + std::to_string(index + 1) + " of " + std::to_string(count) +
           "): " + what + "; stopped there, " +
           (index == 0 ? std::string("no frame written")
                       : std::to_string(index) + " frame" + (index == 1 ? "" : "s") + " before it written");
}

}  // namespace

void throwFrameFailure(const std::exception_ptr& error, long number, long index, long count, int framesInFlight) {
    try {
        std::rethrow_exception(error);
    } catch (const UsageError& e) {
        throw UsageError(frameLine(number, index, count, e.what()));
    } catch (const std::runtime_error& e) {
        // Any other runtime_error leaves as a WorkError too.
        throw WorkError(frameLine(number, index, count, e.what()));
    } catch (const std::bad_alloc&) {
        // Every frame in flight holds its pixels: fewer of them is the first remedy.
        const std::string advice = framesInFlight > 1
                                       ? "; with " + std::to_string(framesInFlight) +
                                             " frames in flight, pass --frames-in-flight 1 (or fewer), or render a "
                                             "smaller frame or a lower radius"
                                       : "; render a smaller frame or a lower radius";
        throw WorkError(frameLine(number, index, count, "not enough memory for this frame" + advice));
    }
}

}  // namespace quobrel::cli
