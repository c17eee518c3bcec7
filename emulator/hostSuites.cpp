// The basic suite and the host suites it hands out, with the handles of the handle suite.
#include <cstdio>
#include <cstring>
#include <string>

#include "emulatorDetail.h"

namespace quobrel::emulator::detail {

namespace {

constexpr SPErr suiteNotFound = fourCharCode("S!Nf");

// Any host but Premiere Pro counts, the legacy After Effects included.
bool isAfterEffects(Host h) { return h != Host::PremierePro; }

// The handle is the address of the block's data member, so dereferencing it gives the memory, as
// effects expect of a PF_Handle. The session's set holds the block until disposeHandle deletes it.
// Injected failures return null before anything is allocated.
PF_Handle newHandle(A_u_longlong size) {
    Session* s = session("host_new_handle");
    if (s == nullptr) return nullptr;
    if (s->request.faults.noHandle) {
        injectedFailure(*s, 0, false);
        return nullptr;
    }
    if (failingCall(*s, Callback::NewHandle, false)) return nullptr;
    auto* block = new HandleBlock;
    block->storage.resize(static_cast<std::size_t>(size));
    block->data = block->storage.data();
    s->handles.insert(block);
    return &block->data;
}

// Compares addresses without dereferencing h, so a handle that is foreign or already disposed of
// is reported rather than read.
HandleBlock* blockOf(Session& s, PF_Handle h, const char* callback) {
    for (HandleBlock* b : s.handles)
        if (&b->data == h) return b;
    s.violation(std::string(callback) + " of a handle the host does not hold");
    return nullptr;
}

void* lockHandle(PF_Handle h) {
    Session* s = session("host_lock_handle");
    if (s == nullptr) return nullptr;
    HandleBlock* b = blockOf(*s, h, "host_lock_handle");
    if (b == nullptr) return nullptr;
    const LockFailure f = s->request.faults.lockFails;
    // The lock failure applies to its own phase only: PreRender leaves locks in SmartRender
    // working. It returns before failingCall, so such a lock does not advance the count that
    // failingCallbacks go by.
    if ((f == LockFailure::PreRender && s->phase == Phase::PreRender) ||
        (f == LockFailure::SmartRender && s->phase == Phase::SmartRender)) {
        injectedFailure(*s, 0, false);
        return nullptr;
    }
    if (failingCall(*s, Callback::LockHandle, false)) return nullptr;
    // Locks nest: two locks need two unlocks, and both return the same pointer. A failed lock is
    // not counted and so owes no unlock.
    ++b->locks;
    return b->data;
}

// An unlock too many is noted and leaves the count at 0, so it cannot cancel a later lock.
void unlockHandle(PF_Handle h) {
    Session* s = session("host_unlock_handle");
    if (s == nullptr) return;
    HandleBlock* b = blockOf(*s, h, "host_unlock_handle");
    if (b == nullptr) return;
    if (b->locks == 0) s->violation("host_unlock_handle of a handle not locked");
    else --b->locks;
}

void disposeHandle(PF_Handle h) {
    Session* s = session("host_dispose_handle");
    if (s == nullptr) return;
    HandleBlock* b = blockOf(*s, h, "host_dispose_handle");
    if (b == nullptr) return;
    s->ledger.locks += b->locks;  // locks never undone stay on the ledger
    // The block leaves the set before it is deleted, so blockOf never walks over a freed one.
    s->handles.erase(b);
    delete b;
}

A_u_longlong handleSize(PF_Handle h) {
    Session* s = session("host_get_handle_size");
    if (s == nullptr) return 0;
    // Looked up before the injected failure, so a wrong handle is noted even when the call is made
    // to fail. Size 0 is returned in either case.
    HandleBlock* b = blockOf(*s, h, "host_get_handle_size");
    if (failingCall(*s, Callback::GetHandleSize, false)) return 0;
    return b ? b->storage.size() : 0;
}

PF_Err worldPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    Session* s = session("PF_GetPixelFormat");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (s->request.faults.getPixelFormatFails) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::WorldPixelFormat)) return *err;
    // An unknown world has depth 0, matches no case and ends in PF_Err_BAD_CALLBACK_PARAM with
    // format left unwritten.
    switch (depthOfWorld(*s, world, "PF_GetPixelFormat")) {
        case 8: *format = PF_PixelFormat_ARGB32; return PF_Err_NONE;
        case 16: *format = PF_PixelFormat_ARGB64; return PF_Err_NONE;
        case 32: *format = PF_PixelFormat_ARGB128; return PF_Err_NONE;
    }
    return PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err addSupportedPixelFormat(PF_ProgPtr ref, PrPixelFormat format) {
    Session* s = sessionOf(ref, "AddSupportedPixelFormat");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (const auto err = failingCall(*s, Callback::AddSupportedPixelFormat)) return *err;
    // Formats keep the order in which the effect adds them, and a repeated one is stored again.
    s->formats.push_back(format);
    return PF_Err_NONE;
}

PF_Err clearSupportedPixelFormats(PF_ProgPtr ref) {
    Session* s = sessionOf(ref, "ClearSupportedPixelFormats");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (const auto err = failingCall(*s, Callback::ClearSupportedPixelFormats)) return *err;
    s->formats.clear();
    // Counts only the clears that took effect; one that was made to fail has returned above and
    // left the list as it was.
    ++s->formatClears;
    return PF_Err_NONE;
}

PF_Err premierePixelFormat(PF_EffectWorld* world, PrPixelFormat* format) {
    Session* s = session("GetPixelFormat");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (const auto err = failingCall(*s, Callback::PremierePixelFormat)) return *err;
    const int depth = depthOfWorld(*s, world, "GetPixelFormat");
    // A format set in the request overrides the one derived from the depth. The depth is looked up
    // first all the same, so an unknown world is still noted as a violation, though the call then
    // succeeds.
    if (s->request.behaviour.pixelFormat) *format = *s->request.behaviour.pixelFormat;
    else if (depth == 8) *format = PrPixelFormat_BGRA_4444_8u;
    else if (depth == 16) *format = PrPixelFormat_BGRA_4444_16u;
    else if (depth == 32) *format = PrPixelFormat_BGRA_4444_32f;
    else return PF_Err_BAD_CALLBACK_PARAM;
    return PF_Err_NONE;
}

PF_Err appLanguage(A_char* tag) {
    Session* s = session("PF_AppGetLanguage");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (const auto err = failingCall(*s, Callback::AppGetLanguage)) return *err;
    // The effect hands over 40 bytes.
    std::snprintf(tag, 40, "%s", s->request.language.c_str());
    return PF_Err_NONE;
}

// These tables are filled by position, so the functions must stand in the order of the suite
// struct's members.
const PF_HandleSuite1 handleSuite{newHandle, lockHandle, unlockHandle, disposeHandle, handleSize};
const PF_WorldSuite2 worldSuite{worldPixelFormat};
const PF_PixelFormatSuite1 pixelFormatSuite{addSupportedPixelFormat, clearSupportedPixelFormats, premierePixelFormat};
// The two entries ahead of appLanguage are null; the effect can call only the language query.
const PFAppSuite1 appSuite{nullptr, nullptr, appLanguage};

// One suite at one version, with the host families that offer it.
struct SuiteEntry {
    const char* name;
    A_long version;
    const void* suite;
    bool afterEffects, premiere;
};

const SuiteEntry suites[] = {
    {kPFHandleSuite, 2, &handleSuite, true, true},
    {kPFWorldSuite, 2, &worldSuite, true, true},
    {kPFPixelFormatSuite, 1, &pixelFormatSuite, false, true},
    {kPFAppSuite, 1, &appSuite, true, false},
};

// Every request that reaches a session is counted in requested, refused ones too, while held goes
// up only on success. Name and version must both match exactly: version 1 of the handle suite is
// not found, as the table lists version 2. The pixel format suite is found only under Premiere
// Pro, the app suite only under After Effects.
SPErr acquireSuite(const char* name, A_long version, const void** suite) {
    *suite = nullptr;
    Session* s = session("AcquireSuite");
    if (s == nullptr) return suiteNotFound;
    ++s->requested[name];
    if (s->request.faults.unavailableSuite == name) return injectedFailure(*s, suiteNotFound);
    if (const auto err = failingCall(*s, Callback::AcquireSuite)) return *err;
    for (const SuiteEntry& e : suites) {
        const bool offered = isAfterEffects(s->request.host) ? e.afterEffects : e.premiere;
        if (offered && std::strcmp(e.name, name) == 0 && e.version == version) {
            *suite = e.suite;
            ++s->held[name];
            return 0;
        }
    }
    return suiteNotFound;
}

SPErr releaseSuite(const char* name, A_long) {
    Session* s = session("ReleaseSuite");
    if (s == nullptr) return suiteNotFound;
    // The release is booked before failingCall is asked, so a release that answers with an
    // injected error still gives the suite back. A release of a suite not held is noted and leaves
    // the count at 0.
    if (s->held[name] == 0) s->violation(std::string("ReleaseSuite of ") + name + ", which is not held");
    else --s->held[name];
    return failingCall(*s, Callback::ReleaseSuite).value_or(0);
}

}  // namespace

// The effect starts from this table: the other suites are reached through its acquireSuite.
const SPBasicSuite basicSuite{acquireSuite, releaseSuite};

}  // namespace quobrel::emulator::detail
