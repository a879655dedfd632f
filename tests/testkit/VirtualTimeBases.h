#pragma once

#include "platform/runtime/RunLoop.h"

#include <gtest/gtest.h>

namespace testkit {

// Starts of virtual time where a sum of timer intervals rounds differently: a case run at each
// shows that its result does not hang on where the clock starts.
inline constexpr double kVirtualTimeBases[] = {0, 1000, 5319.24, 123456.789, 1.7e9};

// A fixture whose virtual clock starts at the case's base; the suite's own base comes back after.
class AtVirtualTimeBase : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        platform::RunLoop::setVirtualClockBase(GetParam());
        platform::RunLoop::useVirtualClock(true);
    }
    void TearDown() override {
        platform::RunLoop::resetForTests();
        platform::RunLoop::setVirtualClockBase(suiteBase_);
    }

private:
    const double suiteBase_ = platform::RunLoop::virtualClockBase();
};

}  // namespace testkit
