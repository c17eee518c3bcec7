// The callbacks of PF_InData: the parameters' checkout, checkin and registration, and the
// utility callbacks (the host's copy and its ANSI string functions).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "emulatorDetail.h"

namespace quobrel::emulator::detail {

// The three unnamed arguments are ignored, so the same definition comes back for any time asked.
// Only a successful checkout raises ledger.params, which checkinParam lowers again; what remains
// are checkouts never returned.
PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* param) {
    Session* s = sessionOf(ref, "checkout_param");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    // Valid indices are 1 to 5; 0 is refused as well, and defs is not read for an index outside
    // that range.
    if (index < 1 || index > 5) {
        s->violation("checkout_param of parameter " + std::to_string(index));
        return PF_Err_INVALID_INDEX;
    }
    // Returns before the ledger is raised, so a failed checkout owes no checkin.
    if (s->request.faults.checkoutParamFailsAt == index) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::CheckoutParam)) return *err;
    *param = s->defs[index];
    ++s->ledger.params;
    return PF_Err_NONE;
}

PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef*) {
    Session* s = sessionOf(ref, "checkin_param");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    // The checkin is booked before a failure is injected: an effect that gets an error here has
    // still returned the parameter and must not do so twice.
    if (s->ledger.params == 0) s->violation("checkin_param of a parameter not checked out");
    else --s->ledger.params;
    return failingCall(*s, Callback::CheckinParam).value_or(PF_Err_NONE);
}

PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    Session* s = sessionOf(ref, "add_param");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    // Counted from 1 and before the failure test, so addParamFailsAt 2 fails the second call and
    // leaves one parameter registered.
    ++s->addParamCalls;
    // Index -1 means append. Another index is noted as a violation, but the parameter is still
    // appended.
    if (index != -1) s->violation("add_param at index " + std::to_string(index) + " instead of appending");
    if (s->addParamCalls == s->request.faults.addParamFailsAt) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::AddParam)) return *err;
    RegisteredParam p{*def, {}};
    if (def->param_type == PF_Param_POPUP && def->u.pd.u.namesptr != nullptr) p.choices = def->u.pd.u.namesptr;
    // The popup's choices were taken over above, so the stored definition drops its pointer into
    // the effect's memory. For other parameter types the field is assigned to itself and stays as
    // it was.
    p.def.u.pd.u.namesptr = def->param_type == PF_Param_POPUP ? nullptr : p.def.u.pd.u.namesptr;
    s->registered.push_back(p);
    return PF_Err_NONE;
}

namespace {

A_long hostSprintf(A_char* buffer, const A_char* format, ...) {
    // Without a session the buffer is left untouched and the length is 0.
    if (Session* s = session("ansi.sprintf"); s == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const int n = std::vsprintf(buffer, format, args);  // unbounded, as the host's is
    va_end(args);
    return n;
}

A_char* hostStrcpy(A_char* dest, const A_char* src) {
    // Called only to count the callback; its result is not needed, so the string is copied even
    // without a session.
    session("ansi.strcpy");
    return std::strcpy(dest, src);
}

// Copies src_r of src onto dst_r of dst, or without rectangles the part of src that fits
// into dst, row by row in picture order. The host would scale rectangles of different
// sizes; the effect never asks for that, so it is refused here.
PF_Err hostCopy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* srcRect, PF_Rect* dstRect) {
    Session* s = sessionOf(ref, "copy");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    // Counts every attempt, including copies that throw, fail or are refused below.
    ++s->hostCopies;
    const Faults& f = s->request.faults;
    // Runs before the faults, so the hook also sees a copy that is about to fail.
    if (s->request.behaviour.onHostCopy) s->request.behaviour.onHostCopy();
    // The exceptions pass out through the effect's call. They bypass injectedFailure, so they do
    // not appear in its count.
    if (f.copyThrows == CopyThrows::BadAlloc) throw std::bad_alloc();
    if (f.copyThrows == CopyThrows::RuntimeError) throw std::runtime_error("the host's copy failed");
    if (f.copyFails) return injectedFailure(*s, f.error);
    if (const auto err = failingCall(*s, Callback::Copy)) return *err;
    const int depth = depthOfWorld(*s, src, "copy");
    // An unknown source ends the test at once, so the destination is looked up only when the
    // source has a depth. Worlds of different depths are refused, as the rows are copied byte for
    // byte.
    if (depth == 0 || depthOfWorld(*s, dst, "copy") != depth) return PF_Err_BAD_CALLBACK_PARAM;
    // Four channels of depth / 8 bytes each: 4 bytes per pixel at depth 8, 8 at 16 and 16 at 32.
    const int pixelBytes = depth / 2;
    // Without rectangles the common top left part is copied: from 10 x 6 into 8 x 9 that is 8 x 6.
    PF_Rect from{0, 0, std::min(src->width, dst->width), std::min(src->height, dst->height)};
    PF_Rect to = from;
    if ((srcRect == nullptr) != (dstRect == nullptr)) {
        s->violation("copy with one rectangle but not the other");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (srcRect != nullptr) {
        from = *srcRect;
        to = *dstRect;
        // Right and bottom are exclusive, so they may equal the world's size, and an empty
        // rectangle passes.
        const auto inside = [](const PF_Rect& r, const PF_EffectWorld& w) {
            return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= w.width &&
                   r.bottom <= w.height;
        };
        if (!inside(from, *src) || !inside(to, *dst) || from.right - from.left != to.right - to.left ||
            from.bottom - from.top != to.bottom - to.top) {
            s->violation("copy of rectangles that lie outside their worlds or differ in size");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    const int w = from.right - from.left, h = from.bottom - from.top;
    if (w <= 0) return PF_Err_NONE;  // an empty world may have no pixel storage at all
    for (int y = 0; y < h; ++y) {
        // Rows are addressed through rowbytes, which is negative for a bottom-up world: row 2 at
        // -56 bytes lies 112 bytes below data in memory. The signed ptrdiff_t keeps that offset
        // negative. Only w pixels are copied per row, so the bytes after them stay as they are.
        std::memcpy(reinterpret_cast<unsigned char*>(dst->data) + std::ptrdiff_t{to.top + y} * dst->rowbytes +
                        std::ptrdiff_t{to.left} * pixelBytes,
                    reinterpret_cast<const unsigned char*>(src->data) + std::ptrdiff_t{from.top + y} * src->rowbytes +
                        std::ptrdiff_t{from.left} * pixelBytes,
                    static_cast<std::size_t>(w) * pixelBytes);
    }
    return PF_Err_NONE;
}

}  // namespace

PF_UtilCallbacks utilCallbacks{hostCopy, {hostSprintf, hostStrcpy}};

}  // namespace quobrel::emulator::detail
