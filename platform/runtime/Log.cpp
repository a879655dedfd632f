/*
 * Formats each log line into a string and hands it to the installed sink, or to stderr without
 * one; VTLog writes only while bDebug is 1.
 */
#include "platform/runtime/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

std::atomic<std::uint8_t> bDebug{0};

namespace platform {
namespace {

std::mutex sinkMutex;
LogSink currentSink;

std::string formatLine(const char* format, va_list args) {
    // The measuring vsnprintf consumes its list, so it gets a copy; the original then fills a
    // buffer one byte longer, for the terminator.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format that produces nothing, or a formatting error, yields an empty line.
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

void writeLogLine(const std::string& line) {
    // The sink is called under the lock, so setLogSink waits for a line being written.
    std::lock_guard lock(sinkMutex);
    if (currentSink) {
        currentSink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void writeFormatted(const char* format, va_list args) {
    writeLogLine(formatLine(format, args));
}

}  // namespace

void logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(format, args);
    va_end(args);
}

void setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex);
    currentSink = std::move(sink);
}

}  // namespace platform

void VTLog(const char* format, ...) {
    if (bDebug.load() != 1) return;
    va_list args;
    va_start(args, format);
    platform::writeFormatted(format, args);
    va_end(args);
}
