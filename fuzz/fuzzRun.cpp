#include "fuzzRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "guardedWorld.h"
#include "support/allocationFaults.h"

namespace quobrel::fuzz {

namespace {

using namespace emulator;
using testsupport::AllocationFaults;

// The module refuses any one blur allocation above this, as a host at the end of its
// memory would: the largest radii need gigabytes, which a fuzz run cannot spend, and the
// refusal is a path worth running in its own right. It also bounds the time of a render.
constexpr std::size_t blurAllocationLimit = 2u << 20;  // [bytes]
// Past this, the blur's reach makes a render too slow for fuzzing: the output the host
// allocates (with Expand) and the blur's running sums, which cover the layer grown by the
// radius on every side whatever the Edge (with None they need no memory for it, so the
// allocation limit does not bound them: a Radius of 10000 takes seconds even for a 1 x 1
// layer).
constexpr double reachLimit = 1 << 20;  // [pixels] of the layer grown by the radius

struct FuzzModule {
    explicit FuzzModule(const char* path) : emulator(path), allocations(testsupport::allocationFaults(path)) {
        allocations.refuse(blurAllocationLimit, 0);
    }
    Emulator emulator;  // loads the module first: the controls are looked up in it
    AllocationFaults allocations;
};

// 0: the module's own kernel family on this processor; 1: the one without AVX2 and FMA.
// They stay loaded until the process ends, as a host keeps its plug-ins: unloaded at exit,
// a module would take its OpenMP run time (this program links none of its own) away from
// under the run time's parked worker threads.
FuzzModule& fuzzModule(int which) {
    static FuzzModule* const modules[2] = {new FuzzModule(QUOBREL_FUZZ_MODULE),
                                           new FuzzModule(QUOBREL_FUZZ_BASELINE_MODULE)};
    return *modules[which];
}

// The blur radius in whole pixels, rounded up a pixel further than the effect's; 0 for
// values the effect refuses to render.
double hostRadiusEstimate(const RenderRequest& r) {
    const PF_Fixed radius = toFixed(r.params.radius);
    const Downsample& d = r.downsample;
    if (radius < 0 || radius > declaredRadiusMax || d.num <= 0 || d.den == 0) return 0;
    return std::ceil(radius / 65536.0 * d.num / d.den) + 1;
}

// A case whose blur reaches too far sends only the commands that size the output: they
// do the arithmetic of the large radius, and the render is left out.
RenderRequest withinFuzzLimits(const FuzzCase& c) {
    RenderRequest r = c.request;
    const double e = 2 * hostRadiusEstimate(r) + 2;
    if ((c.width + e) * (c.height + e) <= reachLimit) return r;
    std::vector<PF_Cmd>& commands = r.behaviour.commands;
    if (commands.empty()) {
        commands.push_back(r.host == Host::AfterEffects ? PF_Cmd_SMART_PRE_RENDER : PF_Cmd_FRAME_SETUP);
    } else {
        std::erase_if(commands, [](PF_Cmd cmd) { return cmd == PF_Cmd_RENDER || cmd == PF_Cmd_SMART_RENDER; });
        if (commands.empty()) commands.push_back(PF_Cmd_ABOUT);
    }
    return r;
}

// The layer's pixels in memory of their own, rows padded as the case says; the bytes
// before and after are kept to see that nothing writes into the layer.
struct Layer {
    std::vector<std::uint8_t> storage;
    cv::Mat image;
};

class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed | 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    double unit() { return next() / 4294967296.0; }

private:
    std::uint32_t state_;
};

template <class T>
void fillPixels(cv::Mat& image, PixelFill fill, std::uint32_t seed, int alpha) {
    constexpr bool isFloat = std::is_same_v<T, float>;
    const double maximum = sizeof(T) == 1 ? 255 : sizeof(T) == 2 ? 32768 : 1.0;
    const auto value = [&](double unit) {
        return isFloat ? static_cast<T>(unit * maximum) : static_cast<T>(std::lround(unit * maximum));
    };
    // Values hosts can hand over beyond the usual range: float colours far outside
    // 0 to 1, infinities and NaN, denormals; 16-bit codes above 32768.
    const float specialFloats[] = {0.0f, 1.0f, -1.0f, 0.5f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                   1e-40f, std::numeric_limits<float>::max(), 2.0f, 65504.0f, -0.0f};
    const std::uint16_t specialWords[] = {0, 1, 32767, 32768, 32769, 65535};
    const std::uint8_t specialBytes[] = {0, 1, 254, 255};
    const double highlight = isFloat ? 4.0 : 1.0;  // float highlights may lie beyond white
    Random random(seed);
    T constant[4];
    for (T& v : constant) v = value(random.unit());
    for (int y = 0; y < image.rows; ++y) {
        T* row = image.ptr<T>(y);
        for (int x = 0; x < image.cols; ++x) {
            T* p = row + 4 * x;
            for (int k = 0; k < 4; ++k) {
                switch (fill) {
                    case PixelFill::Random: p[k] = value(random.unit()); break;
                    case PixelFill::Opaque: p[k] = k == alpha ? value(1.0) : value(random.unit()); break;
                    case PixelFill::Clear: p[k] = T(0); break;
                    case PixelFill::Constant: p[k] = constant[k]; break;
                    case PixelFill::Points: p[k] = k == alpha ? value(1.0) : random.next() % 16 == 0 ? value(highlight) : T(0); break;
                    case PixelFill::Special: {
                        const std::uint32_t i = random.next();
                        if constexpr (isFloat) p[k] = specialFloats[i % std::size(specialFloats)];
                        else if constexpr (sizeof(T) == 2) p[k] = specialWords[i % std::size(specialWords)];
                        else p[k] = specialBytes[i % std::size(specialBytes)];
                        break;
                    }
                }
            }
        }
    }
}

Layer makeLayer(const FuzzCase& c, PixelFill fill, std::uint32_t seed) {
    constexpr std::size_t margin = 64;  // [bytes] before and after the rows
    const int type = cvTypeForDepth(c.depth);
    const std::size_t pixelBytes = CV_ELEM_SIZE(type);
    const std::size_t step = c.width * pixelBytes + c.rowPaddingBytes;
    Layer layer;
    layer.storage.assign(2 * margin + step * c.height, 0x3C);
    if (c.width == 0 || c.height == 0) {
        layer.image = cv::Mat(c.height, c.width, type);
        return layer;
    }
    layer.image = cv::Mat(c.height, c.width, type, layer.storage.data() + margin, step);
    const int alpha = channelOrder(c.request.host) == ChannelOrder::ARGB ? 0 : 3;
    switch (c.depth) {
        case 8: fillPixels<std::uint8_t>(layer.image, fill, seed, alpha); break;
        case 16: fillPixels<std::uint16_t>(layer.image, fill, seed, alpha); break;
        default: fillPixels<float>(layer.image, fill, seed, alpha); break;
    }
    return layer;
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const std::size_t rowBytes = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y) {
        if (std::memcmp(a.ptr(y), b.ptr(y), rowBytes) != 0) return false;
    }
    return true;
}

std::string errorText(const RenderResult& r) { return "error " + std::to_string(r.error) + " (" + r.message + ")"; }

// The codes the module gives its own failures; a host's callbacks may return them too.
bool moduleCode(PF_Err e) {
    return e == PF_Err_OUT_OF_MEMORY || e == 13 || e == PF_Err_INTERNAL_STRUCT_DAMAGED || e == PF_Err_BAD_CALLBACK_PARAM;
}

// An error a host callback returned comes back as that very code with no message and
// no display flag; any other error carries a message. A host's code that is also one of
// the module's own may come either way, but not half of each. "No message" is return_msg
// as the host left it: empty, or what an earlier about wrote into it.
std::string misreported(const RenderRequest& request, const RenderResult& r) {
    if (r.error == PF_Err_NONE) return {};
    const auto has = [](const auto& list, auto v) { return std::find(list.begin(), list.end(), v) != list.end(); };
    const bool shown = r.showsMessage && !r.message.empty();
    const bool quiet = !r.showsMessage && (r.message.empty() || has(request.behaviour.commands, PF_Cmd_ABOUT));
    const std::string code = "error " + std::to_string(r.error);
    if (has(r.injectedErrors, r.error)) {
        if (quiet || (shown && moduleCode(r.error))) return {};
        return "the host's " + code + " came back with " +
               (r.showsMessage ? "the display flag" : "a message") + " (" + r.message + ")";
    }
    return shown ? std::string() : code + " without a message";
}

// A layer whose full-resolution size fits After Effects' largest (30000 pixels a side).
// The pre-render records describe the layer at full resolution; beyond that they cannot
// say where it ends, and a partial request of such a layer need not equal the whole.
bool layerAHostCanHave(const RenderRequest& request, const cv::Mat& layer) {
    const auto full = [&](int n) {
        return (std::int64_t{n} * request.downsample.den + request.downsample.num - 1) / request.downsample.num;
    };
    return full(layer.cols) <= 30000 && full(layer.rows) <= 30000;
}

// Where a float output first holds a not-a-number or an infinity, or empty.
std::string nonFiniteValue(const cv::Mat& image) {
    if (image.depth() != CV_32F) return {};
    for (int y = 0; y < image.rows; ++y) {
        const float* row = image.ptr<float>(y);
        for (int i = 0; i < image.cols * image.channels(); ++i) {
            if (!std::isfinite(row[i])) {
                return std::to_string(row[i]) + " at pixel (" + std::to_string(i / image.channels()) + ", " +
                       std::to_string(y) + ") channel " + std::to_string(i % image.channels());
            }
        }
    }
    return {};
}

}  // namespace

void loadFuzzModules() {
    fuzzModule(0);
    fuzzModule(1);
}

std::string runFuzzCase(const FuzzCase& c) {
    FuzzModule& module = fuzzModule(c.module);
    const AllocationFaults& allocations = module.allocations;
    const RenderRequest request = withinFuzzLimits(c);
    Layer layer = makeLayer(c, c.fill, c.seed);
    const std::vector<std::uint8_t> layerBefore = layer.storage;

    // Every render's buffers stay within the blur's memory estimate: half the cases
    // render from fresh buffers, checked against the estimate itself, and half through
    // buffers grown by the renders before them.
    allocations.freshBuffers(c.seed % 2 == 0);
    allocations.memoryExcess();
    const auto memoryExcess = [&] { return std::string(allocations.memoryExcess()); };

    const long refusedBefore = allocations.refused();
    allocations.refuse(blurAllocationLimit, c.refuseAllocation);
    RenderResult result;
    try {
        result = module.emulator.render(layer.image, request);
    } catch (const std::invalid_argument&) {
        allocations.refuse(blurAllocationLimit, 0);
        return {};  // a request the emulated host cannot make
    }
    allocations.refuse(blurAllocationLimit, 0);
    const bool refused = allocations.refused() != refusedBefore;
    if (const std::string excess = memoryExcess(); !excess.empty()) return excess;

    if (!result.guardsIntact) return "the module wrote outside the output world";
    if (!result.ledger.clean()) return "the module left behind: " + result.ledger.describe();
    if (layer.storage != layerBefore) return "the module wrote into the input layer";
    if (const std::string wrong = misreported(request, result); !wrong.empty()) return wrong;
    if (refused && result.error != PF_Err_OUT_OF_MEMORY) {
        return "a refused allocation gave " + errorText(result) + " instead of PF_Err_OUT_OF_MEMORY";
    }
    if (c.proper() && result.error != PF_Err_NONE && !refused) return "a proper request failed: " + errorText(result);
    // Whatever floats the layer holds, not-a-numbers and infinities included, a float
    // render is all finite: the blur cleans them as it reads the layer. A frame the host
    // copies (nothing to blur) is the layer itself; worlds of commands out of the host's
    // order or of a pixel format the effect never declared need not be what they claim.
    const bool honestWorlds = request.behaviour.commands.empty() && !request.behaviour.pixelFormat;
    if (honestWorlds && result.error == PF_Err_NONE && result.hostCopies == 0) {
        if (const std::string value = nonFiniteValue(result.image); !value.empty()) {
            return "a float render holds " + value;
        }
    }

    if (c.renderAgain && c.proper() && result.error == PF_Err_NONE && result.hostCopies == 0) {
        // Another frame through the same buffers, then this one again into a world that
        // starts out holding other bytes: every output pixel must be written, and from
        // this frame alone.
        Layer other = makeLayer(c, PixelFill::Random, c.seed + 1);
        module.emulator.render(other.image, request);
        RenderRequest again = request;
        again.behaviour.markUnwrittenPixels = !request.behaviour.markUnwrittenPixels;
        const RenderResult second = module.emulator.render(layer.image, again);
        if (const std::string excess = memoryExcess(); !excess.empty()) return excess;
        if (second.error != PF_Err_NONE) return "the same request failed the second time: " + errorText(second);
        if (second.origin != result.origin || !sameBytes(second.image, result.image)) {
            return "the same request rendered different pixels the second time";
        }
    }
    if (c.proper() && result.error == PF_Err_NONE && request.host == Host::AfterEffects &&
        request.behaviour.outputRequest && !result.image.empty() && layerAHostCanHave(request, layer.image)) {
        // A part of the frame is that part of the whole frame, bit for bit.
        RenderRequest whole = request;
        whole.behaviour.outputRequest.reset();
        whole.behaviour.honourExtraPixels = true;
        const RenderResult full = module.emulator.render(layer.image, whole);
        if (const std::string excess = memoryExcess(); !excess.empty()) return excess;
        if (full.error != PF_Err_NONE) return "the whole frame failed: " + errorText(full);
        const cv::Rect part(-result.origin.x, -result.origin.y, result.image.cols, result.image.rows);
        const cv::Rect all(-full.origin.x, -full.origin.y, full.image.cols, full.image.rows);
        if ((part & all) != part) return "a partial render holds pixels beyond the whole frame";
        if (!sameBytes(result.image, full.image(part - all.tl()))) {
            return "a partial render differs from the same pixels of the whole frame";
        }
    }
    return {};
}

}  // namespace quobrel::fuzz
