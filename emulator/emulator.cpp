// The emulated hosts. Every command sequence runs in a Session on the calling thread;
// the host callbacks, which the SDK gives no context argument, find it through a
// thread-local pointer, so several sequences may run at once on different threads.
#include "emulator.h"

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <utility>

#include "guardedWorld.h"

namespace quobrel::emulator {

namespace {

using EntryPoint = PF_Err (*)(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void*);

constexpr A_long fourCharCode(const char (&c)[5]) {
    return static_cast<A_long>(static_cast<A_u_long>(static_cast<unsigned char>(c[0])) << 24 |
                               static_cast<A_u_long>(static_cast<unsigned char>(c[1])) << 16 |
                               static_cast<A_u_long>(static_cast<unsigned char>(c[2])) << 8 |
                               static_cast<A_u_long>(static_cast<unsigned char>(c[3])));
}

constexpr SPErr suiteNotFound = fourCharCode("S!Nf");

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

enum class Phase { Other, PreRender, SmartRender, Disposal };

struct HandleBlock {
    void* data = nullptr;  // what the PF_Handle points to
    std::vector<std::byte> storage;
    int locks = 0;
};

}  // namespace

struct Emulator::State {
    std::string path;
    Pipl pipl;
    void* module = nullptr;
    EntryPoint entry = nullptr;
    std::mutex setupLock;
    std::set<Host> globallySetUp;
    std::set<std::pair<Host, std::string>> paramsSetUp;
    WorldPool outputs;
};

namespace {

// One host command sequence.
struct Session {
    Session(const RenderRequest& r) : request(r), out(std::make_unique<PF_OutData>()) {}
    ~Session() {
        for (HandleBlock* h : handles) delete h;
    }

    void violation(std::string what) { ledger.violations.push_back(std::move(what)); }

    const RenderRequest& request;
    PF_InData in{};
    std::unique_ptr<PF_OutData> out;  // alone on the heap, so that an overrun of return_msg shows
    Ledger ledger;
    Phase phase = Phase::Other;
    int callbacks = 0;
    std::map<std::string, int> requested, held;
    std::set<HandleBlock*> handles;
    // Parameters
    std::array<PF_ParamDef, 6> defs{};
    std::array<PF_ParamDef*, 6> defPointers{};
    int addParamCalls = 0;
    std::vector<RegisteredParam> registered;
    std::vector<PrPixelFormat> formats;
    int formatClears = 0;
    // The layer and the worlds
    PF_EffectWorld* layer = nullptr;
    cv::Size layerSize;
    bool layerSolid = false;
    bool checkedOut = false;   // pre-render's checkout_layer
    PF_LRect checkoutRect{};
    PF_EffectWorld smartInput{};
    GuardedWorld* output = nullptr;
    std::map<const PF_EffectWorld*, int> worldDepths;
    int hostCopies = 0;
    // Injected failures
    std::map<Callback, int> calls;
    int injectedFailures = 0;
    std::vector<PF_Err> injectedErrors;
};

thread_local Session* current = nullptr;

// Makes `s` the session of this thread's callbacks for a scope.
class Active {
public:
    explicit Active(Session& s) : previous_(std::exchange(current, &s)) {}
    ~Active() { current = previous_; }
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;

private:
    Session* previous_;
};

// The session of a callback; a callback outside every session is itself a violation
// that cannot be recorded, and fails.
Session* sessionOf(PF_ProgPtr effect_ref, const char* callback) {
    Session* s = current;
    if (s == nullptr) return nullptr;
    ++s->callbacks;
    if (effect_ref != reinterpret_cast<PF_ProgPtr>(s)) s->violation(std::string(callback) + " with a foreign effect_ref");
    return s;
}

Session* session(const char* callback) { return sessionOf(current ? reinterpret_cast<PF_ProgPtr>(current) : nullptr, callback); }

bool isAfterEffects(Host h) { return h != Host::PremierePro; }

int depthOfWorld(Session& s, const PF_EffectWorld* world, const char* callback) {
    const auto found = s.worldDepths.find(world);
    if (found == s.worldDepths.end()) {
        s.violation(std::string(callback) + " of a world the host never gave");
        return 0;
    }
    return found->second;
}

// A call failing by a fault of the request: counted, with the code it returns when it
// returns one.
PF_Err injectedFailure(Session& s, PF_Err error, bool returnsCode = true) {
    ++s.injectedFailures;
    if (returnsCode) s.injectedErrors.push_back(error);
    return error;
}

// Counts a call of `c` and tells whether a CallbackFault makes it fail, with the error.
// The calls of the disposal of pre-render's data are neither: the host calls that on its
// own, and a module given no suite there could only leave the handle to the host.
std::optional<PF_Err> failingCall(Session& s, Callback c, bool returnsCode = true) {
    if (s.phase == Phase::Disposal) return std::nullopt;
    const int call = ++s.calls[c];
    for (const CallbackFault& f : s.request.faults.failingCallbacks) {
        if (f.callback == c && (f.call == 0 || f.call == call)) return injectedFailure(s, f.error, returnsCode);
    }
    return std::nullopt;
}

// ---- Basic suite and suites ------------------------------------------------------------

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
    if ((f == LockFailure::PreRender && s->phase == Phase::PreRender) ||
        (f == LockFailure::SmartRender && s->phase == Phase::SmartRender)) {
        injectedFailure(*s, 0, false);
        return nullptr;
    }
    if (failingCall(*s, Callback::LockHandle, false)) return nullptr;
    ++b->locks;
    return b->data;
}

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
    s->handles.erase(b);
    delete b;
}

A_u_longlong handleSize(PF_Handle h) {
    Session* s = session("host_get_handle_size");
    if (s == nullptr) return 0;
    HandleBlock* b = blockOf(*s, h, "host_get_handle_size");
    if (failingCall(*s, Callback::GetHandleSize, false)) return 0;
    return b ? b->storage.size() : 0;
}

PF_Err worldPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    Session* s = session("PF_GetPixelFormat");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (s->request.faults.getPixelFormatFails) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::WorldPixelFormat)) return *err;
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
    s->formats.push_back(format);
    return PF_Err_NONE;
}

PF_Err clearSupportedPixelFormats(PF_ProgPtr ref) {
    Session* s = sessionOf(ref, "ClearSupportedPixelFormats");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (const auto err = failingCall(*s, Callback::ClearSupportedPixelFormats)) return *err;
    s->formats.clear();
    ++s->formatClears;
    return PF_Err_NONE;
}

PF_Err premierePixelFormat(PF_EffectWorld* world, PrPixelFormat* format) {
    Session* s = session("GetPixelFormat");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (const auto err = failingCall(*s, Callback::PremierePixelFormat)) return *err;
    const int depth = depthOfWorld(*s, world, "GetPixelFormat");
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

const PF_HandleSuite1 handleSuite{newHandle, lockHandle, unlockHandle, disposeHandle, handleSize};
const PF_WorldSuite2 worldSuite{worldPixelFormat};
const PF_PixelFormatSuite1 pixelFormatSuite{addSupportedPixelFormat, clearSupportedPixelFormats, premierePixelFormat};
const PFAppSuite1 appSuite{nullptr, nullptr, appLanguage};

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
    if (s->held[name] == 0) s->violation(std::string("ReleaseSuite of ") + name + ", which is not held");
    else --s->held[name];
    return failingCall(*s, Callback::ReleaseSuite).value_or(0);
}

const SPBasicSuite basicSuite{acquireSuite, releaseSuite};

// ---- PF_InData callbacks -----------------------------------------------------------------

PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* param) {
    Session* s = sessionOf(ref, "checkout_param");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (index < 1 || index > 5) {
        s->violation("checkout_param of parameter " + std::to_string(index));
        return PF_Err_INVALID_INDEX;
    }
    if (s->request.faults.checkoutParamFailsAt == index) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::CheckoutParam)) return *err;
    *param = s->defs[index];
    ++s->ledger.params;
    return PF_Err_NONE;
}

PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef*) {
    Session* s = sessionOf(ref, "checkin_param");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (s->ledger.params == 0) s->violation("checkin_param of a parameter not checked out");
    else --s->ledger.params;
    return failingCall(*s, Callback::CheckinParam).value_or(PF_Err_NONE);
}

PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    Session* s = sessionOf(ref, "add_param");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    ++s->addParamCalls;
    if (index != -1) s->violation("add_param at index " + std::to_string(index) + " instead of appending");
    if (s->addParamCalls == s->request.faults.addParamFailsAt) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::AddParam)) return *err;
    RegisteredParam p{*def, {}};
    if (def->param_type == PF_Param_POPUP && def->u.pd.u.namesptr != nullptr) p.choices = def->u.pd.u.namesptr;
    p.def.u.pd.u.namesptr = def->param_type == PF_Param_POPUP ? nullptr : p.def.u.pd.u.namesptr;
    s->registered.push_back(p);
    return PF_Err_NONE;
}

A_long hostSprintf(A_char* buffer, const A_char* format, ...) {
    if (Session* s = session("ansi.sprintf"); s == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const int n = std::vsprintf(buffer, format, args);  // unbounded, as the host's is
    va_end(args);
    return n;
}

A_char* hostStrcpy(A_char* dest, const A_char* src) {
    session("ansi.strcpy");
    return std::strcpy(dest, src);
}

// Copies src_r of src onto dst_r of dst, or without rectangles the part of src that fits
// into dst, row by row in picture order. The host would scale rectangles of different
// sizes; the effect never asks for that, so it is refused here.
PF_Err hostCopy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* srcRect, PF_Rect* dstRect) {
    Session* s = sessionOf(ref, "copy");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    ++s->hostCopies;
    const Faults& f = s->request.faults;
    if (s->request.behaviour.onHostCopy) s->request.behaviour.onHostCopy();
    if (f.copyThrows == CopyThrows::BadAlloc) throw std::bad_alloc();
    if (f.copyThrows == CopyThrows::RuntimeError) throw std::runtime_error("the host's copy failed");
    if (f.copyFails) return injectedFailure(*s, f.error);
    if (const auto err = failingCall(*s, Callback::Copy)) return *err;
    const int depth = depthOfWorld(*s, src, "copy");
    if (depth == 0 || depthOfWorld(*s, dst, "copy") != depth) return PF_Err_BAD_CALLBACK_PARAM;
    const int pixelBytes = depth / 2;
    PF_Rect from{0, 0, std::min(src->width, dst->width), std::min(src->height, dst->height)};
    PF_Rect to = from;
    if ((srcRect == nullptr) != (dstRect == nullptr)) {
        s->violation("copy with one rectangle but not the other");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (srcRect != nullptr) {
        from = *srcRect;
        to = *dstRect;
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
        std::memcpy(reinterpret_cast<unsigned char*>(dst->data) + std::ptrdiff_t{to.top + y} * dst->rowbytes +
                        std::ptrdiff_t{to.left} * pixelBytes,
                    reinterpret_cast<const unsigned char*>(src->data) + std::ptrdiff_t{from.top + y} * src->rowbytes +
                        std::ptrdiff_t{from.left} * pixelBytes,
                    static_cast<std::size_t>(w) * pixelBytes);
    }
    return PF_Err_NONE;
}

PF_UtilCallbacks utilCallbacks{hostCopy, {hostSprintf, hostStrcpy}};

// ---- Smart render callbacks ----------------------------------------------------------------

PF_LRect intersect(const PF_LRect& a, const PF_LRect& b) {
    PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return {0, 0, 0, 0};
    return r;
}

bool isEmpty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

PF_Err checkoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long id, const PF_RenderRequest* req, A_long, A_long,
                     A_u_long, PF_CheckoutResult* result) {
    Session* s = sessionOf(ref, "checkout_layer");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    if (index != 0 || id != 0) s->violation("checkout_layer of parameter " + std::to_string(index) + ", id " + std::to_string(id));
    if (s->request.faults.checkoutLayerFails) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::CheckoutLayer)) return *err;
    const PF_LRect layer{0, 0, s->layerSize.width, s->layerSize.height};
    std::memset(result, 0, sizeof *result);
    result->result_rect = intersect(req->rect, layer);
    result->max_result_rect = layer;
    result->par = {1, 1};
    result->solid = s->layerSolid;
    result->ref_width = s->layerSize.width;
    result->ref_height = s->layerSize.height;
    s->checkedOut = true;
    s->checkoutRect = result->result_rect;
    return PF_Err_NONE;
}

PF_Err checkoutLayerPixels(PF_ProgPtr ref, A_long id, PF_EffectWorld** pixels) {
    Session* s = sessionOf(ref, "checkout_layer_pixels");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    *pixels = nullptr;
    if (s->request.faults.checkoutLayerPixelsFails) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::CheckoutLayerPixels)) return *err;
    if (id != 0) {
        s->violation("checkout_layer_pixels of checkout " + std::to_string(id) + ", never checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    ++s->ledger.layers;
    if (s->request.faults.noInputWorld || isEmpty(s->checkoutRect)) return PF_Err_NONE;
    // The part of the layer the checkout covers, in the layer's own memory.
    const PF_LRect& r = s->checkoutRect;
    const int pixelBytes = s->worldDepths[s->layer] / 2;
    s->smartInput = *s->layer;
    s->smartInput.data = reinterpret_cast<PF_PixelPtr>(reinterpret_cast<unsigned char*>(s->layer->data) +
                                                       std::ptrdiff_t{r.top} * s->layer->rowbytes + r.left * pixelBytes);
    s->smartInput.width = r.right - r.left;
    s->smartInput.height = r.bottom - r.top;
    s->worldDepths[&s->smartInput] = s->worldDepths[s->layer];
    *pixels = &s->smartInput;
    return PF_Err_NONE;
}

PF_Err checkinLayerPixels(PF_ProgPtr ref, A_long) {
    Session* s = sessionOf(ref, "checkin_layer_pixels");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    // Checking in a checkout whose pixels never came (a failed checkout_layer_pixels)
    // is allowed; one that pre-render never made is not.
    if (!s->checkedOut) s->violation("checkin_layer_pixels of a checkout pre-render never made");
    else if (s->ledger.layers > 0) --s->ledger.layers;
    if (s->request.faults.checkinLayerPixelsFails) return injectedFailure(*s, s->request.faults.error);
    return failingCall(*s, Callback::CheckinLayerPixels).value_or(PF_Err_NONE);
}

PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
    Session* s = sessionOf(ref, "checkout_output");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    *output = nullptr;
    if (s->request.faults.checkoutOutputFails) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::CheckoutOutput)) return *err;
    *output = &s->output->world();
    return PF_Err_NONE;
}

// ---- Sequences -------------------------------------------------------------------------

PF_ParamDef fixedParam(double value) {
    PF_ParamDef d{};
    d.param_type = PF_Param_FIX_SLIDER;
    d.u.fd.value = toFixed(value);
    return d;
}

PF_ParamDef popupParam(int value) {
    PF_ParamDef d{};
    d.param_type = PF_Param_POPUP;
    d.u.pd.value = value;
    return d;
}

PF_EffectWorld layerWorld(const cv::Mat& image) {
    PF_EffectWorld w{};
    w.world_flags = image.depth() == CV_16U ? PF_WorldFlag_DEEP : 0;
    w.data = reinterpret_cast<PF_PixelPtr>(image.data);
    w.rowbytes = static_cast<A_long>(image.step);
    w.width = image.cols;
    w.height = image.rows;
    w.pix_aspect_ratio = {1, 1};
    return w;
}

void prepare(Session& s, cv::Size layer) {
    const RenderRequest& r = s.request;
    if (r.downsample.num <= 0 || r.downsample.den == 0) {
        throw std::invalid_argument("downsample " + std::to_string(r.downsample.num) + "/" +
                                    std::to_string(r.downsample.den) + ": give a positive factor such as 1/2");
    }
    PF_InData& in = s.in;
    in.inter = {checkoutParam, checkinParam, addParam};
    in.utils = &utilCallbacks;
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(&s);
    in.appl_id = r.host == Host::PremierePro ? fourCharCode("PrMr") : fourCharCode("FXTC");
    in.num_params = 6;
    in.current_time = 0;
    in.time_step = 1;
    in.time_scale = 24;
    // The full-resolution layer, of which `layer` is the downsampled image.
    const auto full = [&](int n) {
        return static_cast<A_long>((std::int64_t{n} * r.downsample.den + r.downsample.num - 1) / r.downsample.num);
    };
    in.width = full(layer.width);
    in.height = full(layer.height);
    in.downsample_x = in.downsample_y = {r.downsample.num, r.downsample.den};
    in.pre_effect_source_origin_x = r.behaviour.sourceOrigin.h;
    in.pre_effect_source_origin_y = r.behaviour.sourceOrigin.v;
    in.pixel_aspect_ratio = {1, 1};
    in.pica_basicP = &basicSuite;
    s.layerSize = layer;

    const EffectParams& p = r.params;
    s.defs[0] = PF_ParamDef{};
    s.defs[0].param_type = PF_Param_LAYER;
    s.defs[1] = fixedParam(p.radius);
    s.defs[2] = popupParam(p.gainType);
    s.defs[3] = fixedParam(p.gain);
    s.defs[4] = popupParam(p.edge);
    s.defs[5] = popupParam(p.shape);
    for (int i = 0; i < 6; ++i) s.defPointers[i] = &s.defs[i];
}

PF_Err send(Emulator::State& st, Session& s, PF_Cmd cmd, PF_ParamDef** params, PF_LayerDef* output, void* extra) {
    Active active(s);
    try {
        return st.entry(cmd, &s.in, s.out.get(), params, output, extra);
    } catch (...) {
        s.violation("an exception left the entry point");
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

void finish(Session& s, PF_Err err, Outcome& o) {
    o.error = err;
    o.message.assign(s.out->return_msg, strnlen(s.out->return_msg, sizeof s.out->return_msg));
    o.showsMessage = (s.out->out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0;
    o.ledger = s.ledger;
    o.ledger.handles = static_cast<int>(s.handles.size());
    for (const HandleBlock* b : s.handles) o.ledger.locks += b->locks;
    for (const auto& [name, count] : s.held) o.ledger.suites += count;
    o.suitesAcquired = s.requested;
    o.injectedFailures = s.injectedFailures;
    o.injectedErrors = s.injectedErrors;
}

bool opaque(const cv::Mat& image, ChannelOrder order) {
    const int alpha = order == ChannelOrder::ARGB ? 0 : 3;
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            switch (image.depth()) {
                case CV_8U: if (image.ptr<cv::Vec4b>(y)[x][alpha] != 255) return false; break;
                case CV_16U: if (image.ptr<cv::Vec4w>(y)[x][alpha] < 32768) return false; break;
                default: if (image.ptr<cv::Vec4f>(y)[x][alpha] < 1.0f) return false; break;
            }
        }
    }
    return true;
}

// Pre-render's handle, given back through the function the effect named.
void disposePreRenderData(Session& s, PF_PreRenderOutput& out) {
    if (out.pre_render_data != nullptr && out.delete_pre_render_data_func != nullptr) {
        Active active(s);
        const Phase phase = std::exchange(s.phase, Phase::Disposal);
        out.delete_pre_render_data_func(out.pre_render_data);
        s.phase = phase;
    }
    out.pre_render_data = nullptr;
}

}  // namespace

// ---- Public -----------------------------------------------------------------------------

ChannelOrder channelOrder(Host host) { return host == Host::PremierePro ? ChannelOrder::BGRA : ChannelOrder::ARGB; }

const char* hostName(Host host) {
    switch (host) {
        case Host::AfterEffects: return "AfterEffects";
        case Host::AfterEffectsLegacy: return "AfterEffectsLegacy";
        case Host::PremierePro: return "PremierePro";
    }
    return "?";
}

PF_Fixed toFixed(double value) { return static_cast<PF_Fixed>(std::llround(value * 65536.0)); }

const std::vector<Callback>& allCallbacks() {
    static const std::vector<Callback> all{
        Callback::AddParam,         Callback::CheckoutParam,       Callback::CheckinParam,
        Callback::Copy,             Callback::CheckoutLayer,       Callback::CheckoutLayerPixels,
        Callback::CheckoutOutput,   Callback::CheckinLayerPixels,  Callback::AcquireSuite,
        Callback::ReleaseSuite,     Callback::NewHandle,           Callback::LockHandle,
        Callback::GetHandleSize,    Callback::WorldPixelFormat,    Callback::AddSupportedPixelFormat,
        Callback::ClearSupportedPixelFormats, Callback::PremierePixelFormat, Callback::AppGetLanguage};
    return all;
}

const char* callbackName(Callback callback) {
    switch (callback) {
        case Callback::AddParam: return "add_param";
        case Callback::CheckoutParam: return "checkout_param";
        case Callback::CheckinParam: return "checkin_param";
        case Callback::Copy: return "copy";
        case Callback::CheckoutLayer: return "checkout_layer";
        case Callback::CheckoutLayerPixels: return "checkout_layer_pixels";
        case Callback::CheckoutOutput: return "checkout_output";
        case Callback::CheckinLayerPixels: return "checkin_layer_pixels";
        case Callback::AcquireSuite: return "AcquireSuite";
        case Callback::ReleaseSuite: return "ReleaseSuite";
        case Callback::NewHandle: return "host_new_handle";
        case Callback::LockHandle: return "host_lock_handle";
        case Callback::GetHandleSize: return "host_get_handle_size";
        case Callback::WorldPixelFormat: return "PF_GetPixelFormat";
        case Callback::AddSupportedPixelFormat: return "AddSupportedPixelFormat";
        case Callback::ClearSupportedPixelFormats: return "ClearSupportedPixelFormats";
        case Callback::PremierePixelFormat: return "GetPixelFormat";
        case Callback::AppGetLanguage: return "PF_AppGetLanguage";
    }
    return "?";
}

bool Ledger::clean() const { return handles == 0 && locks == 0 && params == 0 && layers == 0 && suites == 0 && violations.empty(); }

std::string Ledger::describe() const {
    std::ostringstream s;
    s << "handles " << handles << ", locks " << locks << ", params " << params << ", layers " << layers << ", suites "
      << suites;
    for (const std::string& v : violations) s << "; " << v;
    return s.str();
}

Emulator::Emulator(const std::string& modulePath) : state_(std::make_unique<State>()) {
    State& st = *state_;
    st.path = modulePath;
    st.pipl = readPipl(modulePath);
    if (st.pipl.code("kind") != "eFKT") {
        throw ModuleError(modulePath + ": its PiPL kind is '" + st.pipl.code("kind") + "', not an effect ('eFKT')");
    }
    const std::string entryName = st.pipl.nulTerminated("8664");
    st.module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (st.module == nullptr) throw ModuleError(modulePath + ": cannot be loaded: " + dlerror());
    st.entry = reinterpret_cast<EntryPoint>(dlsym(st.module, entryName.c_str()));
    if (st.entry == nullptr) {
        dlclose(st.module);
        throw ModuleError(modulePath + ": does not export '" + entryName + "', the entry point its PiPL names");
    }
    // The host holds the module to its PiPL, as After Effects does at load.
    const GlobalSetupResult setup = globalSetup(RenderRequest{});
    const auto refuse = [&](const char* key, A_long answered) {
        dlclose(st.module);
        throw ModuleError(modulePath + ": global setup answers " + hex(static_cast<std::uint32_t>(answered)) +
                          " but the PiPL's '" + key + "' is " + hex(st.pipl.number(key)) +
                          "; build the PiPL and global setup from the same flags");
    };
    if (setup.error != PF_Err_NONE) {
        dlclose(st.module);
        throw ModuleError(modulePath + ": global setup failed with error " + std::to_string(setup.error) + ": " +
                          setup.message);
    }
    if (static_cast<std::uint32_t>(setup.outFlags) != st.pipl.number("eGLO")) refuse("eGLO", setup.outFlags);
    if (static_cast<std::uint32_t>(setup.outFlags2) != st.pipl.number("eGL2")) refuse("eGL2", setup.outFlags2);
    st.globallySetUp.insert(Host::AfterEffects);
    st.globallySetUp.insert(Host::AfterEffectsLegacy);
}

Emulator::~Emulator() {
    if (state_->module != nullptr) dlclose(state_->module);
}

const std::string& Emulator::modulePath() const { return state_->path; }
const Pipl& Emulator::pipl() const { return state_->pipl; }

Outcome Emulator::about(Host host) {
    RenderRequest request;
    request.host = host;
    Session s(request);
    prepare(s, {0, 0});
    Outcome o;
    finish(s, send(*state_, s, PF_Cmd_ABOUT, nullptr, nullptr, nullptr), o);
    return o;
}

GlobalSetupResult Emulator::globalSetup(const RenderRequest& request) {
    Session s(request);
    prepare(s, {0, 0});
    GlobalSetupResult r;
    finish(s, send(*state_, s, PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, nullptr), r);
    r.version = s.out->my_version;
    r.outFlags = s.out->out_flags;
    r.outFlags2 = s.out->out_flags2;
    r.pixelFormats = s.formats;
    r.formatClears = s.formatClears;
    return r;
}

ParamsSetupResult Emulator::paramsSetup(const RenderRequest& request) {
    Session s(request);
    prepare(s, {0, 0});
    ParamsSetupResult r;
    finish(s, send(*state_, s, PF_Cmd_PARAMS_SETUP, nullptr, nullptr, nullptr), r);
    r.numParams = s.out->num_params;
    r.outFlags = s.out->out_flags;
    r.params = s.registered;
    return r;
}

FrameSetupResult Emulator::frameSetup(cv::Size layer, const RenderRequest& request) {
    Session s(request);
    prepare(s, layer);
    PF_EffectWorld input{};
    input.width = layer.width;
    input.height = layer.height;
    s.defs[0].u.ld = input;
    s.out->width = layer.width;
    s.out->height = layer.height;
    FrameSetupResult r;
    finish(s, send(*state_, s, PF_Cmd_FRAME_SETUP, s.defPointers.data(), nullptr, nullptr), r);
    r.width = s.out->width;
    r.height = s.out->height;
    r.origin = s.out->origin;
    return r;
}

PreRenderResult Emulator::preRender(cv::Size layer, bool solid, const RenderRequest& request) {
    Session s(request);
    prepare(s, layer);
    s.layerSolid = request.behaviour.solid.value_or(solid);
    PF_PreRenderInput input{};
    input.output_request.rect = request.behaviour.outputRequest.value_or(PF_LRect{0, 0, layer.width, layer.height});
    input.bitdepth = 8;
    PF_PreRenderOutput output{};
    PF_PreRenderCallbacks callbacks{checkoutLayer};
    PF_PreRenderExtra extra{&input, &output, &callbacks};
    s.phase = Phase::PreRender;
    const PF_Err err = send(*state_, s, PF_Cmd_SMART_PRE_RENDER, nullptr, nullptr, &extra);
    s.phase = Phase::Other;
    PreRenderResult r;
    r.resultRect = output.result_rect;
    r.maxResultRect = output.max_result_rect;
    r.solid = output.solid != 0;
    r.flags = output.flags;
    r.preRenderData = output.pre_render_data != nullptr;
    disposePreRenderData(s, output);
    finish(s, err, r);
    return r;
}

namespace {

void ensureSetUp(Emulator& emulator, Emulator::State& st, Host host, const std::string& language) {
    std::lock_guard<std::mutex> lock(st.setupLock);
    RenderRequest request;
    request.host = host;
    request.language = language;
    if (!st.globallySetUp.count(host)) {
        const GlobalSetupResult r = emulator.globalSetup(request);
        if (r.error != PF_Err_NONE) throw ModuleError(st.path + ": global setup failed: " + r.message);
        st.globallySetUp.insert(host);
    }
    if (!st.paramsSetUp.count({host, language})) {
        const ParamsSetupResult r = emulator.paramsSetup(request);
        if (r.error != PF_Err_NONE) throw ModuleError(st.path + ": parameter setup failed: " + r.message);
        st.paramsSetUp.insert({host, language});
    }
}

// The host's input layer for `input`, and the output size it starts from (the layer's).
// Premiere Pro frames may be stored bottom-up, and then live in a world of their own,
// kept in `stored`; otherwise the layer is the caller's image. Returns whether the
// frames are stored bottom-up.
bool installLayer(Session& s, const cv::Mat& input, std::optional<GuardedWorld>& stored) {
    const bool bottomUp = s.request.host == Host::PremierePro && s.request.behaviour.bottomUp;
    PF_EffectWorld layer = layerWorld(input);
    if (bottomUp) {
        stored.emplace(input, true);
        layer = stored->world();
        layer.world_flags &= ~PF_WorldFlag_WRITEABLE;
    }
    s.defs[0].u.ld = layer;
    s.layer = &s.defs[0].u.ld;
    s.worldDepths[s.layer] = depthOf(input);
    s.out->width = input.cols;
    s.out->height = input.rows;
    return bottomUp;
}

void renderLegacy(Emulator::State& st, Session& s, const cv::Mat& input, RenderResult& result) {
    const RenderRequest& r = s.request;
    const int depth = depthOf(input);
    std::optional<GuardedWorld> storedLayer;
    const bool bottomUp = installLayer(s, input, storedLayer);

    PF_Err err = send(st, s, PF_Cmd_FRAME_SETUP, s.defPointers.data(), nullptr, nullptr);
    if (err != PF_Err_NONE) return finish(s, err, result);
    const bool enlarged = r.behaviour.enlargeOutput;
    GuardedWorld output(enlarged ? s.out->width : input.cols, enlarged ? s.out->height : input.rows, depth, bottomUp,
                        &st.outputs, r.behaviour.markUnwrittenPixels);
    result.origin = enlarged ? cv::Point(s.out->origin.h, s.out->origin.v) : cv::Point(0, 0);
    s.output = &output;
    s.worldDepths[&output.world()] = depth;
    err = send(st, s, PF_Cmd_RENDER, s.defPointers.data(), &output.world(), nullptr);
    result.rendered = true;
    if (err == PF_Err_NONE) err = send(st, s, PF_Cmd_FRAME_SETDOWN, s.defPointers.data(), nullptr, nullptr);
    result.guardsIntact = output.guardsIntact();
    if (err == PF_Err_NONE) result.image = output.picture();
    finish(s, err, result);
}

// The records of SMART_PRE_RENDER, the request as the host fills it for `layer`. They
// point at each other, so they stay where they are made.
struct PreRenderRecords {
    PF_PreRenderInput input{};
    PF_PreRenderOutput output{};
    PF_PreRenderCallbacks callbacks{checkoutLayer};
    PF_PreRenderExtra extra{&input, &output, &callbacks};

    PreRenderRecords(const RenderRequest& r, const cv::Mat& layer) {
        input.output_request.rect = r.behaviour.outputRequest.value_or(PF_LRect{0, 0, layer.cols, layer.rows});
        input.bitdepth = static_cast<A_short>(depthOf(layer));
    }
    PreRenderRecords(const PreRenderRecords&) = delete;
    PreRenderRecords& operator=(const PreRenderRecords&) = delete;
};

// SMART_PRE_RENDER, the host's callbacks of that phase armed while it runs.
PF_Err sendPreRender(Emulator::State& st, Session& s, PreRenderRecords& pre) {
    s.phase = Phase::PreRender;
    const PF_Err err = send(st, s, PF_Cmd_SMART_PRE_RENDER, nullptr, nullptr, &pre.extra);
    s.phase = Phase::Other;
    return err;
}

// The output world the host allocates from pre-render's answer: the result rectangle,
// cut to the request unless the effect returns extra pixels and the host honours them.
PF_LRect smartOutputRect(const RenderRequest& r, const PreRenderRecords& pre) {
    const bool extraPixels = (pre.output.flags & PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS) != 0;
    if (extraPixels && r.behaviour.honourExtraPixels) return pre.output.result_rect;
    return intersect(pre.output.result_rect, pre.input.output_request.rect);
}

// SMART_RENDER with the request and the data pre-render handed over, the host's
// callbacks of that phase armed while it runs.
PF_Err sendSmartRender(Emulator::State& st, Session& s, const PreRenderRecords& pre) {
    PF_SmartRenderInput smartInput{};
    smartInput.output_request = pre.input.output_request;
    smartInput.bitdepth = pre.input.bitdepth;
    smartInput.pre_render_data = pre.output.pre_render_data;
    PF_SmartRenderCallbacks smartCallbacks{checkoutLayerPixels, checkoutOutput, checkinLayerPixels};
    PF_SmartRenderExtra smartExtra{&smartInput, &smartCallbacks};
    s.phase = Phase::SmartRender;
    const PF_Err err = send(st, s, PF_Cmd_SMART_RENDER, nullptr, nullptr, &smartExtra);
    s.phase = Phase::Other;
    return err;
}

void renderSmart(Emulator::State& st, Session& s, const cv::Mat& input, RenderResult& result) {
    const RenderRequest& r = s.request;
    const int depth = depthOf(input);
    PF_EffectWorld layer = layerWorld(input);
    s.layer = &layer;
    s.worldDepths[s.layer] = depth;
    s.layerSolid = r.behaviour.solid.value_or(opaque(input, ChannelOrder::ARGB));

    PreRenderRecords pre(r, input);
    PF_Err err = sendPreRender(st, s, pre);
    if (err != PF_Err_NONE) {
        disposePreRenderData(s, pre.output);
        return finish(s, err, result);
    }

    // The host sizes the output from the answer.
    const PF_LRect world = smartOutputRect(r, pre);
    if (isEmpty(world)) {  // nothing to render: the host does not ask
        disposePreRenderData(s, pre.output);
        return finish(s, err, result);
    }
    GuardedWorld output(world.right - world.left, world.bottom - world.top, depth, false, &st.outputs,
                        r.behaviour.markUnwrittenPixels);
    s.output = &output;
    s.worldDepths[&output.world()] = depth;
    result.origin = cv::Point(-world.left, -world.top);

    err = sendSmartRender(st, s, pre);
    result.rendered = true;
    disposePreRenderData(s, pre.output);
    result.guardsIntact = output.guardsIntact();
    if (err == PF_Err_NONE) result.image = output.picture();
    finish(s, err, result);
}

// The request's own command order (HostBehaviour::commands). Each render gets a fresh
// output world, sized as the host sizes it from what it holds at that moment.
void renderScripted(Emulator::State& st, Session& s, const cv::Mat& input, RenderResult& result) {
    const RenderRequest& r = s.request;
    const int depth = depthOf(input);
    std::optional<GuardedWorld> storedLayer;
    const bool bottomUp = installLayer(s, input, storedLayer);
    s.layerSolid = r.behaviour.solid.value_or(opaque(input, channelOrder(r.host)));

    PreRenderRecords pre(r, input);
    bool preRendered = false;
    std::optional<GuardedWorld> output;
    const auto newOutput = [&](int width, int height, bool turned) -> GuardedWorld& {
        if (output) result.guardsIntact = result.guardsIntact && output->guardsIntact();
        output.reset();  // back to the pool first, as a host reuses its frame buffers
        output.emplace(width, height, depth, turned, &st.outputs, r.behaviour.markUnwrittenPixels);
        s.output = &*output;
        s.worldDepths[&output->world()] = depth;
        return *output;
    };

    PF_Err err = PF_Err_NONE;
    for (const PF_Cmd cmd : r.behaviour.commands) {
        if (cmd == PF_Cmd_RENDER) {
            const bool enlarged = r.behaviour.enlargeOutput;
            const int width = enlarged ? s.out->width : input.cols, height = enlarged ? s.out->height : input.rows;
            if (width < 0 || height < 0) {
                s.violation("frame setup answered a size of " + std::to_string(width) + " x " + std::to_string(height));
                err = PF_Err_INTERNAL_STRUCT_DAMAGED;
                break;
            }
            GuardedWorld& world = newOutput(width, height, bottomUp);
            result.origin = enlarged ? cv::Point(s.out->origin.h, s.out->origin.v) : cv::Point(0, 0);
            err = send(st, s, PF_Cmd_RENDER, s.defPointers.data(), &world.world(), nullptr);
            result.rendered = true;
            if (err == PF_Err_NONE) result.image = world.picture();
        } else if (cmd == PF_Cmd_SMART_PRE_RENDER) {
            disposePreRenderData(s, pre.output);
            pre.output = PF_PreRenderOutput{};
            err = sendPreRender(st, s, pre);
            preRendered = true;
        } else if (cmd == PF_Cmd_SMART_RENDER) {
            const PF_LRect world = preRendered ? smartOutputRect(r, pre) : PF_LRect{0, 0, input.cols, input.rows};
            if (isEmpty(world)) continue;  // nothing to render: the host does not ask
            GuardedWorld& out = newOutput(world.right - world.left, world.bottom - world.top, false);
            result.origin = cv::Point(-world.left, -world.top);
            err = sendSmartRender(st, s, pre);
            result.rendered = true;
            if (err == PF_Err_NONE) result.image = out.picture();
        } else {
            err = send(st, s, cmd, s.defPointers.data(), nullptr, nullptr);
        }
        if (err != PF_Err_NONE) break;
    }
    disposePreRenderData(s, pre.output);
    if (output) result.guardsIntact = result.guardsIntact && output->guardsIntact();
    if (err != PF_Err_NONE) result.image = cv::Mat();
    finish(s, err, result);
}

}  // namespace

RenderResult Emulator::render(const cv::Mat& input, const RenderRequest& request) {
    const int depth = depthOf(input);
    if (request.host == Host::AfterEffectsLegacy && depth == 32) {
        throw std::invalid_argument("After Effects renders float frames through smart render only: use Host::AfterEffects");
    }
    ensureSetUp(*this, *state_, request.host, request.language);
    Session s(request);
    prepare(s, input.size());
    RenderResult result;
    if (!request.behaviour.commands.empty()) renderScripted(*state_, s, input, result);
    else if (request.host == Host::AfterEffects) renderSmart(*state_, s, input, result);
    else renderLegacy(*state_, s, input, result);
    result.hostCopies = s.hostCopies;
    return result;
}

CommandResult Emulator::command(PF_Cmd cmd, Host host) {
    RenderRequest request;
    request.host = host;
    Session s(request);
    prepare(s, {16, 16});
    constexpr unsigned char pattern = 0x5C;
    std::memset(s.out.get(), pattern, sizeof(PF_OutData));
    std::array<PF_ParamDef, 6> defs;
    std::memset(defs.data(), pattern, sizeof defs);
    std::array<PF_ParamDef*, 6> pointers;
    for (int i = 0; i < 6; ++i) pointers[i] = &defs[i];
    PF_LayerDef output;
    std::memset(&output, pattern, sizeof output);
    std::array<unsigned char, 256> extra;
    extra.fill(pattern);

    const PF_InData inBefore = s.in;
    const PF_OutData outBefore = *s.out;
    const auto defsBefore = defs;
    const auto pointersBefore = pointers;
    const PF_LayerDef outputBefore = output;
    const auto extraBefore = extra;

    CommandResult r;
    const PF_Err err = send(*state_, s, cmd, pointers.data(), &output, extra.data());
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    r.recordsUntouched = same(inBefore, s.in) && same(outBefore, *s.out) && same(defsBefore, defs) &&
                         same(pointersBefore, pointers) && same(outputBefore, output) && same(extraBefore, extra);
    r.callbacks = s.callbacks;
    finish(s, err, r);
    return r;
}

}  // namespace quobrel::emulator
