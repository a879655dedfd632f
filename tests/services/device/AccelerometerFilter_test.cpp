/*
 * Checks the highpass and lowpass accelerometer filters against closed-form values for a sample
 * rate of 100 and a cut-off of 5, checks the adaptive mode against a table of sample sizes and the
 * factors they should give, and checks the names each filter reports. Every test builds a fresh
 * filter, feeds it samples through addAcceleration and reads the output back through x(), y() or
 * z(), so no state carries from one test to the next.
 */
#include "services/device/AccelerometerFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Sample rate 100 and cut-off 5: dt = 0.01, RC = 0.2.
constexpr double kHighConstant = 0.2 / 0.21;
// kHighConstant is RC / (dt + RC), about 0.952, and kLowConstant is dt / (dt + RC), about 0.0476,
// so the two add up to 1.
constexpr double kLowConstant = 0.01 / 0.21;

TEST(AccelerometerFilterTest, HighpassLetsAConstantInputDecayToZero) {
    HighpassFilter filter(100, 5);
    // Each step keeps the constant's share of the last output: c, c^2, c^3 ...
    for (int step = 1; step <= 3; ++step) {
        filter.addAcceleration({0, 0, 1});
        // A constant input adds nothing new after the first step, so the output only shrinks:
        // about 0.952, then 0.907, then 0.864.
        EXPECT_NEAR(filter.z(), std::pow(kHighConstant, step), 1e-12) << step;
    }
    // After 303 samples 0.952^303 is about 4e-7, inside the tolerance below.
    for (int step = 0; step < 300; ++step) filter.addAcceleration({0, 0, 1});
    EXPECT_NEAR(filter.z(), 0, 1e-6);
    // The x axis only ever gets 0, so it stays exactly 0.
    EXPECT_EQ(filter.x(), 0);
}

TEST(AccelerometerFilterTest, LowpassFollowsAOneGStep) {
    LowpassFilter filter(100, 5);
    // A zero sample first, so the step below starts from an output of exactly 0.
    filter.addAcceleration({0, 0, 0});
    EXPECT_EQ(filter.z(), 0);
    // After n samples of the step: 1 - (1 - c)^n.
    for (int step = 1; step <= 3; ++step) {
        filter.addAcceleration({1, 0, 0});
        // Step 1 gives 0.0476 and step 3 gives 1 - 0.952^3, about 0.136.
        EXPECT_NEAR(filter.x(), 1 - std::pow(1 - kLowConstant, step), 1e-12) << step;
    }
    // After 503 samples the remaining gap of 0.952^503 is about 2e-11.
    for (int step = 0; step < 500; ++step) filter.addAcceleration({1, 0, 0});
    EXPECT_NEAR(filter.x(), 1, 1e-6);
}

// The first sample against an output of 0: the change is the sample's size.
struct AdaptiveCase {
    // Size of the single sample fed in, on one axis.
    double size;    // g
    // Weight that moves the constant towards a third of itself: towards c / 3 for the highpass and
    // away from c / 3 for the lowpass.
    double factor;  // the adaptive factor it gives
};

class AdaptiveFactorTest : public ::testing::TestWithParam<AdaptiveCase> {};

TEST_P(AdaptiveFactorTest, ScalesTheFilterConstant) {
    const auto [size, d] = GetParam();
    HighpassFilter high(100, 5);
    high.setAdaptive(true);
    high.addAcceleration({0, size, 0});
    // Example for size 0.03 and d 0.5: (0.5 * 0.952 / 3 + 0.5 * 0.952) * 0.03, about 0.019.
    EXPECT_NEAR(high.y(), (d * kHighConstant / 3.0 + (1 - d) * kHighConstant) * size, 1e-12);

    LowpassFilter low(100, 5);
    low.setAdaptive(true);
    low.addAcceleration({0, size, 0});
    EXPECT_NEAR(low.y(), ((1 - d) * kLowConstant / 3.0 + d * kLowConstant) * size, 1e-12);
}

// The cases are the factor at its floor, halfway and clamped at 1; -0.05 also expects 1, so a
// negative sample counts by its size.
INSTANTIATE_TEST_SUITE_P(AtZeroBetweenAndClamped, AdaptiveFactorTest,
                         ::testing::Values(AdaptiveCase{0.01, 0}, AdaptiveCase{0.03, 0.5}, AdaptiveCase{1.0, 1},
                                           AdaptiveCase{-0.05, 1}));

TEST(AccelerometerFilterTest, NamesTellTheKindAndWhetherAdaptive) {
    // The base filter is expected to report this placeholder name.
    EXPECT_EQ(AccelerometerFilter().name(), "You should not see this");
    HighpassFilter high(100, 5);
    LowpassFilter low(100, 5);
    EXPECT_EQ(high.name(), "Highpass Filter");
    EXPECT_EQ(low.name(), "Lowpass Filter");
    high.setAdaptive(true);
    low.setAdaptive(true);
    // Only the highpass is asked; the lowpass is checked through its name alone.
    EXPECT_TRUE(high.isAdaptive());
    EXPECT_EQ(high.name(), "Adaptive Highpass Filter");
    EXPECT_EQ(low.name(), "Adaptive Lowpass Filter");
}

}  // namespace
