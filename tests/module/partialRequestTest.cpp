// After Effects asks for parts of a frame (a zoomed viewer, a region of interest, tiles).
// Every pixel of a partial render must be the same pixel of the whole frame's render,
// bit for bit, whatever the Edge, shape, depth and request, and a frame rendered as tiles
// must be the whole frame.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/moduleHarness.h"

namespace quobrel::moduletest {
namespace {

using emulator::ChannelOrder;
using emulator::Host;
using emulator::RenderRequest;
using emulator::RenderResult;

const cv::Size layer{53, 37};

// The picture's rectangle in layer coordinates.
cv::Rect placed(const RenderResult& r) { return {-r.origin.x, -r.origin.y, r.image.cols, r.image.rows}; }

struct Setting {
    int depth;
    bool opaque;
    int edge, shape;
    double radius = 6.5;
    int gainType = 1;  // Exp
    std::string describe() const {
        return "depth " + std::to_string(depth) + (opaque ? ", opaque" : ", transparent") + ", edge " +
               std::to_string(edge) + ", shape " + std::to_string(shape) + ", radius " + std::to_string(radius) +
               ", gain type " + std::to_string(gainType);
    }
};

RenderRequest smartRequest(const Setting& s, std::optional<PF_LRect> rect, bool honourExtraPixels) {
    RenderRequest q;
    q.host = Host::AfterEffects;
    q.params = {s.radius, s.gainType, 2.5, s.edge, s.shape};
    q.behaviour.outputRequest = rect;
    q.behaviour.honourExtraPixels = honourExtraPixels;
    return q;
}

std::vector<Setting> allSettings() {
    std::vector<Setting> settings;
    for (int depth : {CV_8U, CV_16U, CV_32F})
        for (bool opaque : {false, true})
            for (int edge = 1; edge <= 6; ++edge)
                for (int shape : {1, 2}) settings.push_back({depth, opaque, edge, shape});
    return settings;
}

class PartialRequests : public ::testing::TestWithParam<ModuleUnderTest> {};

// Renders the part `q` of the frame and compares it with the same pixels of `whole`.
void expectPartOfWhole(emulator::Emulator& host, const cv::Mat& input, const Setting& s, const RenderResult& whole,
                       const PF_LRect& q, bool honour) {
    SCOPED_TRACE("request (" + std::to_string(q.left) + ", " + std::to_string(q.top) + ", " + std::to_string(q.right) +
                 ", " + std::to_string(q.bottom) + ")" + (honour ? ", extra pixels taken" : ", extra pixels refused"));
    const RenderResult part = host.render(input, smartRequest(s, q, honour));
    ASSERT_EQ(part.error, PF_Err_NONE) << part.message;
    EXPECT_TRUE(part.guardsIntact);
    EXPECT_TRUE(part.ledger.clean()) << part.ledger.describe();
    const cv::Rect wholeRect = placed(whole);
    const cv::Rect asked(q.left, q.top, q.right - q.left, q.bottom - q.top);
    if (part.image.empty()) {
        // The host asks nothing when the answer is empty: nothing of the whole result
        // lay in the request.
        EXPECT_TRUE((asked & wholeRect).empty());
        return;
    }
    const cv::Rect got = placed(part);
    // Everything asked for that the frame has is there, and nothing beyond the frame.
    EXPECT_EQ(got & asked, asked & wholeRect);
    ASSERT_EQ(got & wholeRect, got);
    EXPECT_EQ(firstDifference(part.image, whole.image(got - wholeRect.tl())), "equal");
}

const PF_LRect everyKindOfRequest[] = {
    {0, 0, 26, 37},    {26, 0, 53, 37},  {0, 0, 53, 18}, {0, 18, 53, 37},  // halves
    {20, 15, 31, 22},                                                    // an interior window
    {0, 0, 3, 37},     {50, 0, 53, 37},  {0, 0, 53, 2},  {0, 35, 53, 37},  // a strip at each edge
    {-10, -5, 20, 15}, {40, 30, 70, 60},                                // partly outside
    {53, 0, 58, 37},   {-4, -3, 0, 0},                                  // on the expanded border only
    {100, 100, 120, 130},                                               // wholly outside
};

TEST_P(PartialRequests, EqualTheWholeFrameBitForBit) {
    emulator::Emulator& host = emulatorFor(GetParam());
    // Every setting, with a few requests that meet the layer's borders in different ways.
    const int sample[] = {0, 4, 6, 10, 11};
    for (const Setting& s : allSettings()) {
        SCOPED_TRACE(s.describe());
        const cv::Mat input = randomFrame(layer, s.depth, ChannelOrder::ARGB, s.opaque, 11 + s.edge);
        const RenderResult whole = host.render(input, smartRequest(s, {}, true));
        ASSERT_EQ(whole.error, PF_Err_NONE) << whole.message;
        for (int i : sample) expectPartOfWhole(host, input, s, whole, everyKindOfRequest[i], i % 2 == 0);
    }
    // Every kind of request, with and without the host taking extra pixels, for the
    // edges whose border comes from elsewhere in the layer or lies beyond it.
    for (int edge : {2, 3, 4, 5}) {
        for (int shape : {1, 2}) {
            const Setting s{CV_8U, false, edge, shape};
            SCOPED_TRACE(s.describe());
            const cv::Mat input = randomFrame(layer, s.depth, ChannelOrder::ARGB, s.opaque, 5 + edge);
            const RenderResult whole = host.render(input, smartRequest(s, {}, true));
            ASSERT_EQ(whole.error, PF_Err_NONE) << whole.message;
            for (const PF_LRect& q : everyKindOfRequest) {
                for (bool honour : {true, false}) expectPartOfWhole(host, input, s, whole, q, honour);
            }
        }
    }
    // Radius 0: the host's copy (Exp), and Glow, which blurs at no spread.
    for (int gainType : {1, 4}) {
        const Setting s{CV_16U, false, 2, 2, 0.0, gainType};
        SCOPED_TRACE(s.describe());
        const cv::Mat input = randomFrame(layer, s.depth, ChannelOrder::ARGB, s.opaque, 3);
        const RenderResult whole = host.render(input, smartRequest(s, {}, true));
        ASSERT_EQ(whole.error, PF_Err_NONE) << whole.message;
        for (const PF_LRect& q : everyKindOfRequest) expectPartOfWhole(host, input, s, whole, q, true);
    }
}

TEST_P(PartialRequests, FourTilesMakeTheWholeFrame) {
    emulator::Emulator& host = emulatorFor(GetParam());
    for (const Setting& s : allSettings()) {
        SCOPED_TRACE(s.describe());
        const cv::Mat input = randomFrame(layer, s.depth, ChannelOrder::ARGB, s.opaque, 23 + s.edge);
        const RenderResult whole = host.render(input, smartRequest(s, {}, true));
        ASSERT_EQ(whole.error, PF_Err_NONE) << whole.message;
        const cv::Rect w = placed(whole);
        const int midX = w.x + w.width / 2 - 3, midY = w.y + w.height / 2 + 2;
        cv::Mat assembled(whole.image.size(), whole.image.type(), cv::Scalar::all(77));
        for (const cv::Rect tile : {cv::Rect(w.x, w.y, midX - w.x, midY - w.y),
                                    cv::Rect(midX, w.y, w.br().x - midX, midY - w.y),
                                    cv::Rect(w.x, midY, midX - w.x, w.br().y - midY),
                                    cv::Rect(midX, midY, w.br().x - midX, w.br().y - midY)}) {
            // The host allocates each tile's world for the tile alone.
            const RenderResult part = host.render(
                input, smartRequest(s, PF_LRect{tile.x, tile.y, tile.br().x, tile.br().y}, false));
            ASSERT_EQ(part.error, PF_Err_NONE) << part.message;
            ASSERT_EQ(placed(part), tile);
            part.image.copyTo(assembled(tile - w.tl()));
        }
        EXPECT_EQ(firstDifference(assembled, whole.image), "equal");
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, PartialRequests, ::testing::ValuesIn(modulesUnderTest()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quobrel::moduletest
