#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Process-wide debug switch: 0 at start, set to 1 by a developer opening address, never cleared.
extern std::atomic<std::uint8_t> bDebug;

// The debug log: printf-style formatting, written only while bDebug is 1.
void VTLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace platform {

// Failures the user must be able to find (lost settings, refused input) are written whatever
// bDebug says.
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where log lines go (stderr by default); tests capture them. Pass nullptr to restore stderr.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);

}  // namespace platform
