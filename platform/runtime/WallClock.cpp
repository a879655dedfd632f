#include "platform/runtime/WallClock.h"

#include <atomic>
#include <chrono>

namespace platform::WallClock {
namespace {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr double kReferenceDateUnixSeconds = 978307200;

std::atomic<bool> setByTest{false};
std::atomic<double> testSeconds{0};

}  // namespace

double secondsSinceReferenceDate() {
    if (setByTest) return testSeconds;
    const std::chrono::duration<double> sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return sinceEpoch.count() - kReferenceDateUnixSeconds;
}

void setForTests(double seconds) {
    testSeconds = seconds;
    setByTest = true;
}

void releaseForTests() {
    setByTest = false;
}

}  // namespace platform::WallClock
