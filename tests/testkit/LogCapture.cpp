/*
 * Routes log lines into a mutex-guarded list for the capture's lifetime and swaps the bDebug level
 * in and back out; lines() copies under the lock, and contains() scans for substrings.
 */
#include "testkit/LogCapture.h"

#include "platform/runtime/Log.h"

#include <algorithm>

namespace testkit {

// exchange stores the new level and returns the old one in one step, so the destructor puts back
// exactly what was there.
LogCapture::LogCapture(std::uint8_t debug) : previousDebug_(bDebug.exchange(debug)) {
    platform::setLogSink([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() {
    platform::setLogSink(nullptr);
    bDebug = previousDebug_;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace testkit
