/*
 * Checks that WallClock reads real time in seconds from the same reference day the helper below
 * builds with chrono, and that tests can pin it to a fixed value and release it.
 */
#include "platform/runtime/WallClock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

double secondsSince2001() {
    using namespace std::chrono;
    const duration<double> since = system_clock::now() - sys_days{year{2001} / January / 1};
    return since.count();
}

TEST(WallClock, CountsFromTheStartOf2001AndTestsCanSetIt) {
    const double before = secondsSince2001();
    const double now = platform::WallClock::secondsSinceReferenceDate();
    const double after = secondsSince2001();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);

    // A negative, fractional value shows that the pinned double is returned unchanged.
    platform::WallClock::setForTests(-1.5);
    EXPECT_EQ(platform::WallClock::secondsSinceReferenceDate(), -1.5);
    platform::WallClock::releaseForTests();
    EXPECT_GE(platform::WallClock::secondsSinceReferenceDate(), after);
}

}  // namespace
