/*
 * Turns the bytes of a fuzz input into one complete host request, tells whether the effect owes
 * that request a successful render, and puts the case into words. One reader passes through the
 * whole decoding, so each field takes the bytes the fields before it left, and some choices read
 * further bytes only when they are taken. Thresholds and repeated table entries weight the draw
 * towards ordinary values, with boundary and impossible ones mixed in. The runner uses the verdict
 * to demand success of proper cases, and the description is printed when a rule is broken. The
 * choice counts and limits that steer the decoding also define the verdict, so the two must change
 * together.
 */
#include "fuzzCase.h"

#include <limits>
#include <sstream>
#include <vector>

#include "fuzzBytes.h"

namespace quobrel::fuzz {

namespace {

using emulator::Faults;
using emulator::Host;

constexpr std::int32_t fixedOne = 0x10000;
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

// Both limits leave room in 32 bits for the boundary one above them: 10000 * 65536 is 655360000,
// well below int32Max.
constexpr std::int32_t radiusMax = declaredRadiusMax, gainMax = declaredGainMax;
// The popups count from 1, so a valid gain type is 1 to 4, an edge 1 to 6 and a shape 1 or 2.
constexpr int gainTypes = 4, edges = 6, shapes = 2;  // popup choices

// Mostly tiny sides, where a render is quickest; some small ones; now and then one of a
// few hundred pixels.
int side(std::uint8_t b) { return b < 160 ? b % 10 : b < 224 ? 10 + (b - 160) / 2 : 42 + (b - 224) * 8; }

// A raw 16.16 value: a boundary, a value below `everyday` (the range most renders use),
// a small one of those (below a sixth of it: the quickest renders), or any.
template <std::size_t count>
std::int32_t fixedValue(FuzzBytes& in, const std::int32_t (&boundaries)[count], std::int32_t everyday) {
    // The low two bits choose the kind of value and the upper six the boundary: b = 16 has kind 0
    // and gives boundaries[4]. A table of more than 64 entries would have some that are never
    // reached.
    const std::uint8_t b = in.byte();
    switch (b & 3) {
        case 0: return boundaries[(b >> 2) % count];
        // The divisions are between integers, so `everyday` has to be a multiple of 6 * 65536 to
        // lose nothing. For the radius, 24 * 65536 gives a factor of 4, hence values up to 262140,
        // just below 4 pixels; case 2 has a factor of 24 and ends just below 24 pixels.
        case 1: return static_cast<std::int32_t>(in.u16()) * (everyday / 6 / 65536);
        case 2: return static_cast<std::int32_t>(in.u16()) * (everyday / 65536);
        default: return in.i32();
    }
}

// Zero stands first because a zero byte picks the first entry: an exhausted input then means no
// blur. The values around radiusMax test both sides of the limit that proper() checks.
constexpr std::int32_t radiusBoundaries[] = {0, 1, 0x80, 0x8000, fixedOne, 0x18000, 3 * fixedOne, 10 * fixedOne,
                                             42 * fixedOne, 67 * fixedOne, 250 * fixedOne, radiusMax - 1, radiusMax,
                                             radiusMax + 1, -1, -fixedOne, int32Min, int32Max};
constexpr std::int32_t gainBoundaries[] = {0, 1, 2, fixedOne - 1, fixedOne, fixedOne + 1, 0x28000, 5 * fixedOne,
                                           gainMax - 1, gainMax, gainMax + 1, -1, int32Min, int32Max};

// A popup value: mostly one of its choices, else something no host sends.
int popup(FuzzBytes& in, int choices) {
    const std::uint8_t b = in.byte();
    // 224 of the 256 byte values give a valid choice. With 4 choices, b = 6 gives 1 + 6 % 4 = 3; b
    // = 225 goes on to the table below and gives choices + 1, the first value past the end.
    if (b < 224) return 1 + b % choices;
    const int beyond[] = {0, choices + 1, -1, 255, 65536, int32Min, int32Max};
    return beyond[b % 7];
}

// Codes a host callback may return, an interrupt the likeliest; some are codes the
// module also gives its own failures.
constexpr PF_Err hostErrors[] = {PF_Interrupt_CANCEL, PF_Interrupt_CANCEL, PF_Interrupt_CANCEL,
                                 PF_Err_OUT_OF_MEMORY, PF_Err_INVALID_CALLBACK, PF_Err_BAD_CALLBACK_PARAM,
                                 PF_Err_INTERNAL_STRUCT_DAMAGED, PF_Err_INVALID_INDEX, 13, -1, int32Min, int32Max};

// Any one callback failing: its first to fifth call, or every call.
emulator::CallbackFault callbackFault(FuzzBytes& in) {
    const std::vector<emulator::Callback>& callbacks = emulator::allCallbacks();
    emulator::CallbackFault f;
    // The list must not be empty, since its size is the divisor. Its order is part of what an
    // input means: a callback inserted in the middle makes saved inputs fail a different one.
    f.callback = callbacks[in.byte() % callbacks.size()];
    // 0 stands for every call, 1 to 5 for that call alone.
    f.call = in.byte() % 6;
    f.error = in.pick(hostErrors);
    return f;
}

// `which` is 0 to 127. Its remainder by 20 chooses the fault, and for the two parameter faults the
// quotient chooses the call: 44 gives case 4 and 1 + 44 / 20 % 5 = 3, so the third add_param
// fails. Only the default case, reached by remainders 18 and 19, reads more of the input.
void injectFault(Faults& f, std::uint8_t which, FuzzBytes& in) {
    switch (which % 20) {
        case 0: f.unavailableSuite = kPFHandleSuite; break;
        case 1: f.unavailableSuite = kPFWorldSuite; break;
        case 2: f.unavailableSuite = kPFPixelFormatSuite; break;
        case 3: f.unavailableSuite = kPFAppSuite; break;
        case 4: f.addParamFailsAt = 1 + which / 20 % 5; break;
        case 5: f.checkoutParamFailsAt = 1 + which / 20 % 5; break;
        case 6: f.checkoutLayerFails = true; break;
        case 7: f.checkoutLayerPixelsFails = true; break;
        case 8: f.checkoutOutputFails = true; break;
        case 9: f.checkinLayerPixelsFails = true; break;
        case 10: f.getPixelFormatFails = true; break;
        case 11: f.noHandle = true; break;
        case 12: f.lockFails = emulator::LockFailure::PreRender; break;
        case 13: f.lockFails = emulator::LockFailure::SmartRender; break;
        case 14: f.noInputWorld = true; break;
        case 15: f.copyFails = true; break;
        case 16: f.copyThrows = emulator::CopyThrows::BadAlloc; break;
        case 17: f.copyThrows = emulator::CopyThrows::RuntimeError; break;
        default: f.failingCallbacks.push_back(callbackFault(in)); break;
    }
}

// The four frame setup and render commands are listed twice to be drawn more often. The plain
// numbers and the extremes go to the module as they are.
constexpr PF_Cmd commandCodes[] = {
    PF_Cmd_FRAME_SETUP,      PF_Cmd_RENDER,           PF_Cmd_SMART_PRE_RENDER,  PF_Cmd_SMART_RENDER,
    PF_Cmd_FRAME_SETUP,      PF_Cmd_RENDER,           PF_Cmd_SMART_PRE_RENDER,  PF_Cmd_SMART_RENDER,
    PF_Cmd_GLOBAL_SETUP,     PF_Cmd_PARAMS_SETUP,     PF_Cmd_ABOUT,             PF_Cmd_FRAME_SETDOWN,
    PF_Cmd_GLOBAL_SETDOWN,   PF_Cmd_SEQUENCE_SETUP,   PF_Cmd_SEQUENCE_RESETUP,  PF_Cmd_SEQUENCE_FLATTEN,
    PF_Cmd_SEQUENCE_SETDOWN, PF_Cmd_DO_DIALOG,        PF_Cmd_USER_CHANGED_PARAM, PF_Cmd_UPDATE_PARAMS_UI,
    PF_Cmd_EVENT,            2,                       16,                       22,
    25,                      100,                     -1,                       int32Min,
    int32Max,
};

const char* fillName(PixelFill f) {
    switch (f) {
        case PixelFill::Random: return "random";
        case PixelFill::Opaque: return "opaque";
        case PixelFill::Clear: return "clear";
        case PixelFill::Special: return "special values";
        case PixelFill::Constant: return "constant";
        case PixelFill::Points: return "points";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new fill has no name here.
    return "?";
}

}  // namespace

// The order of the reads and the length of each table are the format of the saved corpus. A read
// added in the middle, or an option added to a table, gives the inputs already saved another
// meaning, and a past failure may then no longer be replayed.
FuzzCase decodeFuzzCase(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in(data, size);
    FuzzCase c;
    emulator::RenderRequest& r = c.request;
    const Host hosts[] = {Host::AfterEffects, Host::AfterEffectsLegacy, Host::PremierePro};
    r.host = in.pick(hosts);
    c.module = in.byte() % 2;
    const int depths[] = {8, 16, 32};
    c.depth = in.pick(depths);
    if (r.host == Host::AfterEffectsLegacy && c.depth == 32) c.depth = 16;  // float comes only through smart render
    // The first 160 byte values give sides of 0 to 9, the next 64 give 10 to 41, and the last 32
    // give 42 to 290 in steps of 8. An empty layer is thus a regular case.
    c.width = side(in.byte());
    c.height = side(in.byte());
    // A side of a few hundred pixels comes with a short other side: a strip has the long
    // rows or columns to itself at a small part of a square's render time.
    if (c.width > 64 && c.height > 64) c.height = 1 + c.height % 16;
    // 0 to 16 bytes in steps of 4, which keeps every row of 16-bit or float samples aligned.
    c.rowPaddingBytes = in.byte() % 5 * 4;
    const PixelFill fills[] = {PixelFill::Random, PixelFill::Opaque, PixelFill::Clear,
                               PixelFill::Special, PixelFill::Constant, PixelFill::Points};
    c.fill = in.pick(fills);
    c.seed = in.u32();

    // Raw host values go through the emulator's typed values exactly: a 16.16 value over
    // 65536 is a double that rounds back to itself.
    r.params.radius = fixedValue(in, radiusBoundaries, 24 * fixedOne) / 65536.0;
    r.params.gainType = popup(in, gainTypes);
    r.params.gain = fixedValue(in, gainBoundaries, 6 * fixedOne) / 65536.0;
    r.params.edge = popup(in, edges);
    r.params.shape = popup(in, shapes);

    // Repeated entries make full resolution the likeliest. 2/1 and 3/2 enlarge, so proper() turns
    // them down, while 1000/1000 is full resolution in unreduced form.
    const emulator::Downsample downsamples[] = {
        {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 2}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {3, 4}, {1, 8}, {1, 16},
        {7, 16}, {1, 1000}, {2, 1}, {3, 2}, {1000, 1000}, {int32Max, 0xFFFFFFFFu}, {1, 0xFFFFFFFFu}};
    r.downsample = in.pick(downsamples);

    // Each edge lies -128 to 127 pixels from the layer's own, so the request may be larger,
    // partial, empty or inverted. The braces fix the order of the four reads as left, top, right,
    // bottom.
    if (const std::uint8_t mode = in.byte(); mode >= 160) {
        PF_LRect rect{in.signedByte(), in.signedByte(), c.width + in.signedByte(), c.height + in.signedByte()};
        // Bit 0 chooses the edge and bit 1 the extreme: 250 sets left to int32Max, 253 sets right
        // to int32Min.
        if (mode >= 250) {
            const A_long extremes[] = {int32Min, int32Max};
            (mode & 1 ? rect.right : rect.left) = extremes[mode >> 1 & 1];
        }
        r.behaviour.outputRequest = rect;
    }

    // Bits 0, 1 and 3 switch something off and the others switch something on, so a zero byte
    // gives the ordinary host.
    const std::uint8_t flags = in.byte();
    r.behaviour.honourExtraPixels = (flags & 1) == 0;
    r.behaviour.enlargeOutput = (flags & 2) == 0;
    r.behaviour.bottomUp = (flags & 4) != 0;
    r.behaviour.markUnwrittenPixels = (flags & 8) == 0;
    // The two bits make four cases; 0 and 3 leave `solid` unset.
    if ((flags >> 4 & 3) == 1) r.behaviour.solid = true;
    if ((flags >> 4 & 3) == 2) r.behaviour.solid = false;
    if (flags & 128) r.language = "ja_JP";  // parameter setup's other names
    if (flags & 64) {
        // Formats the effect never declared; a declared one that differs from the world's
        // own would be a host lying about its buffers, which no effect can detect.
        const PrPixelFormat undeclared[] = {0, PrPixelFormat('A' | 'R' << 8 | 'G' << 16 | 'B' << 24),
                                            PrPixelFormat(PF_PixelFormat_ARGB128), 0xFFFFFFFFu};
        // Even the format 0 counts as set, so each of these picks makes the case improper.
        r.behaviour.pixelFormat = in.pick(undeclared);
    }
    // One byte gives both coordinates: 230 % 7 = 6 moves h to int32Max, and 230 / 7 % 7 = 4 moves
    // v to 100000.
    if (const std::uint8_t origin = in.byte(); origin >= 224) {
        const A_long moves[] = {0, -7, 13, -100000, 100000, int32Min, int32Max};
        r.behaviour.sourceOrigin = {moves[origin % 7], moves[origin / 7 % 7]};
    }

    // Up to two faults can meet in one case. When both set the same field the later one stands,
    // whereas failing callbacks add up.
    for (int i = 0; i < 2; ++i) {
        if (const std::uint8_t fault = in.byte(); fault >= 128) injectFault(r.faults, fault - 128, in);
    }
    // A failing callback returns a code other than PF_Err_NONE: a host that reports
    // success has done what it was asked.
    const PF_Err errors[] = {PF_Err_INVALID_CALLBACK, PF_Err_OUT_OF_MEMORY, PF_Err_BAD_CALLBACK_PARAM,
                             PF_Err_INTERNAL_STRUCT_DAMAGED, -1, 13, int32Min, int32Max};
    // Set in every case, even without a fault, so proper() does not look at it. Failing callbacks
    // carry an error of their own.
    r.faults.error = in.pick(errors);
    if (const std::uint8_t refusal = in.byte(); refusal >= 192) c.refuseAllocation = 1 + refusal % 8;

    c.renderAgain = in.byte() >= 240;  // three renders: now and then
    // An empty list leaves the command order to the emulated host; otherwise 1 to 8 commands are
    // sent in any order, repeats included.
    if (const std::uint8_t order = in.byte(); order >= 176) {
        const int count = 1 + order % 8;
        for (int i = 0; i < count; ++i) r.behaviour.commands.push_back(in.pick(commandCodes));
    }
    return c;
}

// A refused allocation, an odd source origin and an extreme output request do not make a case
// improper. The runner excuses the refusal itself, by checking whether one really took place.
bool FuzzCase::proper() const {
    const emulator::EffectParams& p = request.params;
    // The comparison is made on the raw values the host sends, so radiusMax passes and radiusMax +
    // 1, a 65536th of a pixel more, does not.
    const auto fixed = [](double v) { return emulator::toFixed(v); };
    const bool inRange = fixed(p.radius) >= 0 && fixed(p.radius) <= radiusMax && fixed(p.gain) >= 0 &&
                         fixed(p.gain) <= gainMax && p.gainType >= 1 && p.gainType <= gainTypes && p.edge >= 1 &&
                         p.edge <= edges && p.shape >= 1 && p.shape <= shapes;
    const emulator::Downsample& d = request.downsample;
    // The sign is tested first so that the cast keeps the value; a negative numerator would
    // otherwise turn into a huge unsigned one.
    const bool reduces = d.num > 0 && d.den > 0 && static_cast<A_u_long>(d.num) <= d.den;
    const Faults& f = request.faults;
    // Each fault that injectFault can set has to be listed here. One left out would count as
    // proper, and the failure it causes on purpose would be reported as the module's.
    const bool noFault = f.unavailableSuite.empty() && f.addParamFailsAt == 0 && f.checkoutParamFailsAt == 0 &&
                         !f.checkoutLayerFails && !f.checkoutLayerPixelsFails && !f.checkoutOutputFails &&
                         !f.checkinLayerPixelsFails && !f.getPixelFormatFails && !f.noHandle &&
                         f.lockFails == emulator::LockFailure::None && !f.noInputWorld && !f.copyFails &&
                         f.copyThrows == emulator::CopyThrows::None && f.failingCallbacks.empty();
    return inRange && reduces && noFault && request.behaviour.commands.empty() && !request.behaviour.pixelFormat;
}

std::string FuzzCase::describe() const {
    const emulator::RenderRequest& r = request;
    const emulator::EffectParams& p = r.params;
    std::ostringstream s;
    // Radius and gain are printed as raw 65536ths, which shows a value one step past a limit where
    // a rounded decimal would hide it.
    s << emulator::hostName(r.host) << (module == 0 ? "" : " (no AVX2+FMA)") << ", " << width << " x " << height
      << " at " << depth << " bits, row padding " << rowPaddingBytes << ", " << fillName(fill) << " pixels (seed "
      << seed << "); radius " << emulator::toFixed(p.radius) << "/65536, gain type " << p.gainType << ", gain "
      << emulator::toFixed(p.gain) << "/65536, edge " << p.edge << ", shape " << p.shape << "; downsample "
      << r.downsample.num << "/" << r.downsample.den;
    if (r.behaviour.outputRequest) {
        const PF_LRect& q = *r.behaviour.outputRequest;
        s << "; request (" << q.left << ", " << q.top << ", " << q.right << ", " << q.bottom << ")";
    }
    s << "; extra pixels " << (r.behaviour.honourExtraPixels ? "taken" : "refused") << ", output "
      << (r.behaviour.enlargeOutput ? "enlarged" : "kept") << (r.behaviour.bottomUp ? ", bottom-up" : "")
      << (r.behaviour.markUnwrittenPixels ? "" : ", unmarked");
    if (r.behaviour.solid) s << ", solid " << *r.behaviour.solid;
    if (r.language != "en_US") s << ", language " << r.language;
    if (r.behaviour.pixelFormat) s << ", pixel format " << *r.behaviour.pixelFormat;
    if (r.behaviour.sourceOrigin.h != 0 || r.behaviour.sourceOrigin.v != 0) {
        s << ", source origin (" << r.behaviour.sourceOrigin.h << ", " << r.behaviour.sourceOrigin.v << ")";
    }
    const Faults& f = r.faults;
    // The plain string literals stand beside std::string operands, so each condition yields one
    // printable type and prints nothing when its fault is absent.
    s << "; faults:" << (f.unavailableSuite.empty() ? "" : " no " + f.unavailableSuite)
      << (f.addParamFailsAt ? " add_param " + std::to_string(f.addParamFailsAt) : "")
      << (f.checkoutParamFailsAt ? " checkout_param " + std::to_string(f.checkoutParamFailsAt) : "")
      << (f.checkoutLayerFails ? " checkout_layer" : "") << (f.checkoutLayerPixelsFails ? " checkout_layer_pixels" : "")
      << (f.checkoutOutputFails ? " checkout_output" : "") << (f.checkinLayerPixelsFails ? " checkin_layer_pixels" : "")
      << (f.getPixelFormatFails ? " PF_GetPixelFormat" : "") << (f.noHandle ? " no handle" : "")
      << (f.lockFails != emulator::LockFailure::None ? " lock" : "") << (f.noInputWorld ? " no input world" : "")
      << (f.copyFails ? " copy" : "") << (f.copyThrows != emulator::CopyThrows::None ? " copy throws" : "")
      << " (error " << f.error << ")";
    for (const emulator::CallbackFault& c : f.failingCallbacks) {
        s << ", " << emulator::callbackName(c.callback) << " "
          << (c.call == 0 ? std::string("every call") : "call " + std::to_string(c.call)) << " returns " << c.error;
    }
    if (refuseAllocation) s << "; allocation " << refuseAllocation << " refused";
    if (!r.behaviour.commands.empty()) {
        s << "; commands";
        for (PF_Cmd cmd : r.behaviour.commands) s << " " << cmd;
    }
    if (renderAgain) s << "; rendered again";
    return s.str();
}

}  // namespace quobrel::fuzz
