// Before initialise() the primitives must already work, on the path every x86-64
// processor has. Its own executable: no other test may have chosen a path first.

#include <gtest/gtest.h>

#include <cmath>

#include "imaging/imagingArithmetic.h"
#include "quobrel/mathPath.h"

namespace quobrel {
namespace {

TEST(DefaultMathPath, IsSse2UntilInitialised) {
    EXPECT_EQ(imaging::activeMathPath(), imaging::MathPath::Sse2);
    EXPECT_EQ(imaging::activeMathLanes(), 4);
    const float inputs[5] = {0.0f, 1.0f, -1.0f, 2.0f, 10.0f};
    float row[5];
    for (int i = 0; i < 5; ++i) row[i] = inputs[i];
    imaging::expRow(row, 5);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(row[i], std::exp(double{inputs[i]}), std::exp(double{inputs[i]}) * 2e-7) << i;
}

}  // namespace
}  // namespace quobrel
