// The in-place border fills against a naive index reference.

#include "imaging/imagingBorders.h"

#include <gtest/gtest.h>

#include <vector>

#include "quobrel/blurAssert.h"
#include "support/guardedPlane.h"

namespace quobrel {
namespace {

using imaging::BorderFill;
using testsupport::GuardedPlane;

// The image coordinate that frame coordinate i (relative to the image) shows, found the
// slow way: clamping, or a loop of remainders, or reflecting back and forth until the
// coordinate lies inside.
int referenceIndex(BorderFill fill, int n, int i) {
    // With n = 4, coordinate -1 gives 0 under Replicate, 3 under Wrap and 1 under Mirror;
    // coordinate 5 gives 3, 1 and 1.
    switch (fill) {
    case BorderFill::Replicate: return i < 0 ? 0 : (i >= n ? n - 1 : i);
    case BorderFill::Wrap:
        while (i < 0) i += n;
        while (i >= n) i -= n;
        return i;
    case BorderFill::Mirror:
        // Without this exit a one-pixel image would loop forever, since 1 reflects to -1 and -1
        // back to 1.
        if (n == 1) return 0;
        // The reflection is about the edge pixel's centre, so the edge pixel is not repeated. One
        // pass may land beyond the other edge, hence the loop: with n = 2, -3 becomes 3, then -1,
        // then 1.
        while (i < 0 || i >= n) {
            if (i < 0) i = -i;
            if (i >= n) i = 2 * (n - 1) - i;
        }
        return i;
    }
    return -1;
}

const char* fillName(BorderFill fill) {
    return fill == BorderFill::Replicate ? "replicate" : (fill == BorderFill::Wrap ? "wrap" : "mirror");
}

// The image is rows x cols, the other four are the frame's widths on each side, and the plane that
// holds both is top + rows + bottom by left + cols + right.
struct Geometry {
    int rows, cols, top, left, bottom, right;
};

const Geometry geometries[] = {
    {4, 5, 2, 2, 2, 2},     // the usual frame
    {3, 4, 1, 3, 2, 0},     // uneven, one side without a frame
    {1, 6, 3, 2, 3, 2},     // a one-pixel row
    {5, 1, 2, 4, 1, 3},     // a one-pixel column
    {1, 1, 3, 3, 3, 3},     // a single pixel
    {2, 3, 9, 8, 7, 10},    // frames much wider than the image: several periods
    {3, 2, 5, 5, 5, 5},     // mirror of two pixels: period 2
    {6, 7, 0, 0, 0, 0},     // nothing to fill
};

TEST(FillBorder, EveryFramePixelShowsTheReferencePixel) {
    for (BorderFill fill : {BorderFill::Replicate, BorderFill::Wrap, BorderFill::Mirror}) {
        for (const Geometry& g : geometries) {
            SCOPED_TRACE(::testing::Message() << fillName(fill) << ", image " << g.rows << " x " << g.cols
                                              << ", frame " << g.top << " " << g.left << " " << g.bottom << " "
                                              << g.right);
            const int planeRows = g.top + g.rows + g.bottom, planeCols = g.left + g.cols + g.right;
            GuardedPlane<float> plane(planeRows, planeCols);
            // Each pixel's value tells its row and column, as no geometry has 100 columns or more.
            // The values start at 1, so none equals the -1 put in before, and they are whole
            // numbers small enough for exact comparison in float.
            auto imageValue = [](int y, int x) { return static_cast<float>(100 * y + x + 1); };
            // A frame pixel that the fill misses keeps -1 and fails the comparison below.
            for (int y = 0; y < planeRows; ++y)
                for (int x = 0; x < planeCols; ++x) plane.at(y, x) = -1.0f;
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.cols; ++x) plane.at(g.top + y, g.left + x) = imageValue(y, x);

            imaging::fillBorder(fill, plane.data(), plane.strideBytes(), planeRows, planeCols, g.top, g.left, g.rows,
                                g.cols);
            EXPECT_TRUE(plane.guardsIntact());
            for (int y = 0; y < planeRows; ++y)
                for (int x = 0; x < planeCols; ++x) {
                    // Rows and columns are mapped independently, which also settles the corners:
                    // for the 4 x 5 image with a frame of 2, Wrap shows image pixel 2, 3 at plane
                    // pixel 0, 0, so 204. Inside the image the mapping is the identity, so the
                    // loop also catches a fill that alters the image itself.
                    const float expected = imageValue(referenceIndex(fill, g.rows, y - g.top),
                                                      referenceIndex(fill, g.cols, x - g.left));
                    ASSERT_EQ(plane.at(y, x), expected) << "plane pixel " << y << ", " << x;
                }
        }
    }
}

// The expected rows are written out by hand, so this test does not depend on referenceIndex.
TEST(FillBorder, RowsOfOneToFourWithATwoPixelFrame) {
    struct Case {
        BorderFill fill;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {BorderFill::Mirror, {3, 2, 1, 2, 3, 4, 3, 2}},
        {BorderFill::Wrap, {3, 4, 1, 2, 3, 4, 1, 2}},
        {BorderFill::Replicate, {1, 1, 1, 2, 3, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        GuardedPlane<float> plane(1, 8);
        for (int x = 0; x < 4; ++x) plane.at(0, 2 + x) = static_cast<float>(x + 1);
        // The plane is one row of 8 with the image in columns 2 to 5. There is no frame above or
        // below, so only the horizontal fill is at work.
        imaging::fillBorder(c.fill, plane.data(), plane.strideBytes(), 1, 8, 0, 2, 1, 4);
        EXPECT_TRUE(plane.guardsIntact());
        for (int x = 0; x < 8; ++x) EXPECT_EQ(plane.at(0, x), c.expected[x]) << fillName(c.fill) << ", column " << x;
    }
}

TEST(FillBorder, AssertsAnImageOutsideThePlane) {
    GuardedPlane<float> plane(4, 4);
    // Four image rows from row 1 on would need row 4, but the plane ends at row 3. The columns 1
    // and 2 do fit, so it is the rows that must trip the assertion.
    EXPECT_THROW(imaging::fillBorder(BorderFill::Wrap, plane.data(), plane.strideBytes(), 4, 4, 1, 1, 4, 2),
                 AssertionFailure);
    // An image without columns lies within the plane but has no pixel to fill a frame from, so it
    // must be refused too.
    EXPECT_THROW(imaging::fillBorder(BorderFill::Wrap, plane.data(), plane.strideBytes(), 4, 4, 0, 0, 2, 0),
                 AssertionFailure);
    EXPECT_TRUE(plane.guardsIntact());
}

TEST(FrameSources, EveryPositionInsideAndFarOutsideTakesTheReferencePixel) {
    for (BorderFill fill : {BorderFill::Replicate, BorderFill::Wrap, BorderFill::Mirror}) {
        for (int n : {1, 2, 3, 7}) {
            // The frames range from none to more than five image lengths, so Wrap and Mirror have
            // to repeat. For n = 7 and before = 38, after is 44 - 2 = 42.
            for (const int before : {0, 1, 5 * n + 3}) {
                const int after = 6 * n + 2 - before % 4;
                // Entry 0 stands for coordinate -before. The initial -1 is no valid index, so an
                // entry left unwritten fails.
                std::vector<int> sources(static_cast<std::size_t>(before + n + after), -1);
                imaging::frameSources(fill, n, before, after, sources.data());
                for (int i = -before; i < n + after; ++i) {
                    EXPECT_EQ(sources[static_cast<std::size_t>(i + before)], referenceIndex(fill, n, i))
                        << fillName(fill) << ", n " << n << ", i " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quobrel
