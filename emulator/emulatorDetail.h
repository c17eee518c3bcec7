#pragma once
// The emulated hosts. Every command sequence runs in a Session on the calling thread;
// the host callbacks, which the SDK gives no context argument, find it through a
// thread-local pointer, so several sequences may run at once on different threads.
//
// What the emulator's pieces share, each section named by the file that defines it.
// Internal to the emulator library: not installed, and not for the tests, which go
// through emulator.h.

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"
#include "guardedWorld.h"

namespace quobrel::emulator {

namespace detail {

using EntryPoint = PF_Err (*)(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void*);

constexpr A_long fourCharCode(const char (&c)[5]) {
    return static_cast<A_long>(static_cast<A_u_long>(static_cast<unsigned char>(c[0])) << 24 |
                               static_cast<A_u_long>(static_cast<unsigned char>(c[1])) << 16 |
                               static_cast<A_u_long>(static_cast<unsigned char>(c[2])) << 8 |
                               static_cast<A_u_long>(static_cast<unsigned char>(c[3])));
}

enum class Phase { Other, PreRender, SmartRender, Disposal };

struct HandleBlock {
    void* data = nullptr;  // what the PF_Handle points to
    std::vector<std::byte> storage;
    int locks = 0;
};

}  // namespace detail

struct Emulator::State {
    std::string path;
    Pipl pipl;
    void* module = nullptr;
    detail::EntryPoint entry = nullptr;
    std::mutex setupLock;
    std::set<Host> globallySetUp;
    std::set<std::pair<Host, std::string>> paramsSetUp;
    WorldPool outputs;
};

namespace detail {

// ---- The session and its routing (emulatorSession.cpp) ----------------------------------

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

extern thread_local Session* current;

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
Session* sessionOf(PF_ProgPtr effect_ref, const char* callback);
Session* session(const char* callback);
int depthOfWorld(Session& s, const PF_EffectWorld* world, const char* callback);

// A call failing by a fault of the request: counted, with the code it returns when it
// returns one.
PF_Err injectedFailure(Session& s, PF_Err error, bool returnsCode = true);

// Counts a call of `c` and tells whether a CallbackFault makes it fail, with the error.
// The calls of the disposal of pre-render's data are neither: the host calls that on its
// own, and a module given no suite there could only leave the handle to the host.
std::optional<PF_Err> failingCall(Session& s, Callback c, bool returnsCode = true);

// ---- The basic suite and the host suites (hostSuites.cpp) -------------------------------

extern const SPBasicSuite basicSuite;

// ---- PF_InData callbacks (inDataCallbacks.cpp) ------------------------------------------

PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* param);
PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef*);
PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def);
extern PF_UtilCallbacks utilCallbacks;

// ---- Smart render callbacks (smartRenderCallbacks.cpp) ----------------------------------

PF_LRect intersect(const PF_LRect& a, const PF_LRect& b);
bool isEmpty(const PF_LRect& r);
PF_Err checkoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long id, const PF_RenderRequest* req, A_long, A_long,
                     A_u_long, PF_CheckoutResult* result);
PF_Err checkoutLayerPixels(PF_ProgPtr ref, A_long id, PF_EffectWorld** pixels);
PF_Err checkinLayerPixels(PF_ProgPtr ref, A_long);
PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** output);

// ---- The records of each command and their sending (commandRecords.cpp) -----------------

PF_EffectWorld layerWorld(const cv::Mat& image);
void prepare(Session& s, cv::Size layer);
PF_Err send(Emulator::State& st, Session& s, PF_Cmd cmd, PF_ParamDef** params, PF_LayerDef* output, void* extra);
void finish(Session& s, PF_Err err, Outcome& o);

// Pre-render's handle, given back through the function the effect named.
void disposePreRenderData(Session& s, PF_PreRenderOutput& out);

// The host's input layer for `input`, and the output size it starts from (the layer's).
// Premiere Pro frames may be stored bottom-up, and then live in a world of their own,
// kept in `stored`; otherwise the layer is the caller's image. Returns whether the
// frames are stored bottom-up.
bool installLayer(Session& s, const cv::Mat& input, std::optional<GuardedWorld>& stored);

// The records of SMART_PRE_RENDER, the request as the host fills it for `layer`. They
// point at each other, so they stay where they are made.
struct PreRenderRecords {
    PF_PreRenderInput input{};
    PF_PreRenderOutput output{};
    PF_PreRenderCallbacks callbacks{checkoutLayer};
    PF_PreRenderExtra extra{&input, &output, &callbacks};

    PreRenderRecords(const RenderRequest& r, const cv::Mat& layer) : PreRenderRecords(r, layer.size(), depthOf(layer)) {}
    // For a layer known only by its size and depth (8, 16 or 32).
    PreRenderRecords(const RenderRequest& r, cv::Size layer, int depth) {
        input.output_request.rect = r.behaviour.outputRequest.value_or(PF_LRect{0, 0, layer.width, layer.height});
        input.bitdepth = static_cast<A_short>(depth);
    }
    PreRenderRecords(const PreRenderRecords&) = delete;
    PreRenderRecords& operator=(const PreRenderRecords&) = delete;
};

// SMART_PRE_RENDER, the host's callbacks of that phase armed while it runs.
PF_Err sendPreRender(Emulator::State& st, Session& s, PreRenderRecords& pre);

// The output world the host allocates from pre-render's answer: the result rectangle,
// cut to the request unless the effect returns extra pixels and the host honours them.
PF_LRect smartOutputRect(const RenderRequest& r, const PreRenderRecords& pre);

// SMART_RENDER with the request and the data pre-render handed over, the host's
// callbacks of that phase armed while it runs.
PF_Err sendSmartRender(Emulator::State& st, Session& s, const PreRenderRecords& pre);

// ---- Command sequences (commandSequences.cpp) -------------------------------------------

void ensureSetUp(Emulator& emulator, Emulator::State& st, Host host, const std::string& language);
void renderLegacy(Emulator::State& st, Session& s, const cv::Mat& input, RenderResult& result);
void renderSmart(Emulator::State& st, Session& s, const cv::Mat& input, RenderResult& result);
// The request's own command order (HostBehaviour::commands). Each render gets a fresh
// output world, sized as the host sizes it from what it holds at that moment.
void renderScripted(Emulator::State& st, Session& s, const cv::Mat& input, RenderResult& result);

}  // namespace detail

}  // namespace quobrel::emulator
