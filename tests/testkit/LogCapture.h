#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testkit {

// Collects log lines while alive (from any thread) and sets bDebug for its lifetime;
// restores stderr and the previous bDebug on destruction.
class LogCapture {
public:
    explicit LogCapture(std::uint8_t debug = 1);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // True when some line contains the text.
    bool contains(const std::string& text) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::uint8_t previousDebug_;
};

}  // namespace testkit
