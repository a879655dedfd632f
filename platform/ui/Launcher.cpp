#include "platform/ui/Launcher.h"

#include "platform/runtime/Log.h"

#include <gio/gio.h>

#include <mutex>

namespace platform::ui {
namespace {

std::mutex standInLock;
Launcher::StandIn standIn;

Launcher::StandIn currentStandIn() {
    std::lock_guard lock(standInLock);
    return standIn;
}

// g_uri_parse_scheme gives null for text with no scheme, which becomes an empty string here.
std::string schemeOf(const std::string& address) {
    gchar* scheme = g_uri_parse_scheme(address.c_str());
    std::string text = scheme != nullptr ? scheme : "";
    g_free(scheme);
    return text;
}

}  // namespace

bool Launcher::canOpen(const std::string& address) {
    if (auto replaced = currentStandIn(); replaced.canOpen) return replaced.canOpen(address);
    const std::string scheme = schemeOf(address);
    if (scheme.empty()) return false;
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    // Only the existence of a handler matters, so the reference is released at once.
    if (handler == nullptr) return false;
    g_object_unref(handler);
    return true;
}

bool Launcher::open(const std::string& address) {
    if (auto replaced = currentStandIn(); replaced.open) return replaced.open(address);
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
    if (!opened) {
        // Failure is logged here, so callers only see false.
        logError("Launcher: cannot open %s: %s", address.c_str(), error != nullptr ? error->message : "no handler");
        g_clear_error(&error);
    }
    return opened;
}

void Launcher::replaceForTesting(StandIn replacement) {
    std::lock_guard lock(standInLock);
    standIn = std::move(replacement);
}

}  // namespace platform::ui
