#pragma once

#include <functional>

namespace platform {

// While it exists, calls the handler on the main thread each time the system warns that memory
// runs low (GIO's memory monitor: the low-memory-monitor service, or the portal in a sandbox).
// Where the system has no such service, the handler is never called.
class MemoryMonitor {
public:
    explicit MemoryMonitor(std::function<void()> onLowMemory);
    ~MemoryMonitor();
    MemoryMonitor(const MemoryMonitor&) = delete;
    MemoryMonitor& operator=(const MemoryMonitor&) = delete;

private:
    std::function<void()> onLowMemory_;
    // The GMemoryMonitor, kept opaque so this header stays GLib-free.
    void* monitor_;
    unsigned long handler_ = 0;
};

}  // namespace platform
