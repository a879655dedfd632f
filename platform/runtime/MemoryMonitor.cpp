/*
 * Connects a handler to GIO's default memory monitor on construction, and disconnects it and drops
 * the monitor reference on destruction.
 */
#include "platform/runtime/MemoryMonitor.h"

#include "platform/runtime/Log.h"

#include <gio/gio.h>

namespace platform {
namespace {

// `handler` is the address of the owner's onLowMemory_, which stays valid while connected because
// the destructor disconnects before the member goes; the level is only logged.
void onWarning(GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer handler) {
    VTLog("memory warning (level %d)", static_cast<int>(level));
    (*static_cast<std::function<void()>*>(handler))();
}

}  // namespace

// Created on the main thread, the monitor signals there.
MemoryMonitor::MemoryMonitor(std::function<void()> onLowMemory)
    : onLowMemory_(std::move(onLowMemory)), monitor_(g_memory_monitor_dup_default()) {
    if (!monitor_) return;
    handler_ = g_signal_connect(monitor_, "low-memory-warning", G_CALLBACK(onWarning), &onLowMemory_);
}

MemoryMonitor::~MemoryMonitor() {
    if (!monitor_) return;
    g_signal_handler_disconnect(monitor_, handler_);
    g_object_unref(monitor_);
}

}  // namespace platform
