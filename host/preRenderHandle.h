#pragma once
// The pre-render handle: what smart pre-render hands on to smart render in a handle of
// the host's, and the wrappers of the host's handle suite that carry it.

#include <utility>

#include "effectParams.h"
#include "hostSdk.h"

namespace quobrel::host {

// The contents of the pre-render handle: plain data, carried from smart pre-render to
// smart render. Beside the values, the rectangles of the frame (layer coordinates at
// the current resolution) so that smart render can place its result in whatever output
// world the host sizes from them.
struct PreRenderData {
    EffectParamValues values;
    PF_LRect requestRect;  // what the host asked of the effect
    PF_LRect inputRect;    // what the input checkout delivers
    PF_LRect resultRect;   // what the effect answered as result_rect
};

// Keeps the host's basic suite for disposePreRenderData: the host calls that back with
// the handle alone. The basic suite is the host's for the life of the process; the last
// one kept is used.
void keepBasicSuiteForDisposal(const SPBasicSuite* basic);

// Disposes of a pre-render handle when the host is done with it. Called by the host,
// so nothing may escape.
void disposePreRenderData(void* pre_render_data) noexcept;

// Owns a fresh handle until it is handed to the host.
class OwnedHandle {
public:
    OwnedHandle(const PF_HandleSuite1& suite, PF_Handle handle) : suite_(suite), handle_(handle) {}
    ~OwnedHandle() {
        if (handle_ != nullptr) suite_.host_dispose_handle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    PF_Handle release() { return std::exchange(handle_, nullptr); }

private:
    const PF_HandleSuite1& suite_;
    PF_Handle handle_;
};

// A handle locked for the life of the object; data() is null when the host could not
// lock it.
class LockedHandle {
public:
    LockedHandle(const PF_HandleSuite1& suite, PF_Handle handle)
        : suite_(suite), handle_(handle), data_(suite.host_lock_handle(handle)) {}
    ~LockedHandle() {
        if (data_ != nullptr) suite_.host_unlock_handle(handle_);
    }
    LockedHandle(const LockedHandle&) = delete;
    LockedHandle& operator=(const LockedHandle&) = delete;
    void* data() const { return data_; }

private:
    const PF_HandleSuite1& suite_;
    PF_Handle handle_;
    void* data_;
};

}  // namespace quobrel::host
