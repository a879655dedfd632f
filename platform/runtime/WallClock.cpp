#include "platform/runtime/WallClock.h"

#include <atomic>
#include <chrono>

namespace platform::WallClock {
namespace {

// 2001-01-01 00:00:00 UTC.
constexpr std::chrono::sys_days kReferenceDate{std::chrono::year{2001} / std::chrono::January / 1};

std::atomic<bool> setByTest{false};
std::atomic<double> testSeconds{0};

}  // namespace

double secondsSinceReferenceDate() {
    if (setByTest) return testSeconds;
    // Subtracted in whole clock ticks first, so the result never rounds below an earlier reading.
    const std::chrono::duration<double> since = std::chrono::system_clock::now() - kReferenceDate;
    return since.count();
}

void setForTests(double seconds) {
    testSeconds = seconds;
    setByTest = true;
}

void releaseForTests() {
    setByTest = false;
}

}  // namespace platform::WallClock
