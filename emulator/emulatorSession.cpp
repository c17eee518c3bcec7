// The session of each command sequence: how the host callbacks find it, and its
// bookkeeping of the faults a request injects.
#include <string>

#include "emulatorDetail.h"

namespace quobrel::emulator::detail {

// One pointer per thread: a callback on a thread that runs no command sequence finds null here and
// gets no session.
thread_local Session* current = nullptr;

// Counts the callback before it checks effect_ref. A foreign ref is only compared, not followed;
// it is noted as a violation and the callback still gets the current session.
Session* sessionOf(PF_ProgPtr effect_ref, const char* callback) {
    Session* s = current;
    if (s == nullptr) return nullptr;
    ++s->callbacks;
    if (effect_ref != reinterpret_cast<PF_ProgPtr>(s)) s->violation(std::string(callback) + " with a foreign effect_ref");
    return s;
}

// For callbacks that receive no effect_ref: passing the session's own address makes the comparison
// in sessionOf succeed.
Session* session(const char* callback) { return sessionOf(current ? reinterpret_cast<PF_ProgPtr>(current) : nullptr, callback); }

// Depth 0 stands for an unknown world, so callers must handle it.
int depthOfWorld(Session& s, const PF_EffectWorld* world, const char* callback) {
    const auto found = s.worldDepths.find(world);
    if (found == s.worldDepths.end()) {
        s.violation(std::string(callback) + " of a world the host never gave");
        return 0;
    }
    return found->second;
}

PF_Err injectedFailure(Session& s, PF_Err error, bool returnsCode) {
    ++s.injectedFailures;
    if (returnsCode) s.injectedErrors.push_back(error);
    return error;
}

// Calls are counted from 1 per callback: a fault with call 3 hits the third call only, one with
// call 0 hits each. During Disposal nothing is counted or failed.
std::optional<PF_Err> failingCall(Session& s, Callback c, bool returnsCode) {
    if (s.phase == Phase::Disposal) return std::nullopt;
    const int call = ++s.calls[c];
    for (const CallbackFault& f : s.request.faults.failingCallbacks) {
        if (f.callback == c && (f.call == 0 || f.call == call)) return injectedFailure(s, f.error, returnsCode);
    }
    return std::nullopt;
}

}  // namespace quobrel::emulator::detail
