/*
 * Keeps the badge count in an atomic so any thread can set and read it. On the GTK backend each
 * change is also broadcast on the session bus as a launcher-entry Update signal with count and
 * count-visible properties, keyed by the desktop-entry URI. Each announce gets the session bus
 * synchronously and drops its reference afterwards; failures are only logged.
 */
#include "platform/ui/ApplicationBadge.h"

#include "platform/runtime/Log.h"
#include "platform/ui/View.h"

#include <gio/gio.h>

#include <atomic>

namespace platform::ui {
namespace {

constexpr const char* kDesktopEntry = "application://tolbin.desktop";
constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/tolbin";

std::atomic<int> badgeNumber{0};

void announce(int count) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        VTLog("Badge: no session bus: %s", error ? error->message : "unknown");
        g_clear_error(&error);
        return;
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    // Visible only when positive, so a count of 0 hides the number.
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    // A null destination broadcasts the signal to every listener; the builder is consumed into the
    // a{sv} part of the tuple.
    if (!g_dbus_connection_emit_signal(bus, nullptr, kObjectPath, "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", kDesktopEntry, &properties), &error)) {
        VTLog("Badge: the update signal failed: %s", error->message);
        g_clear_error(&error);
    }
    g_object_unref(bus);
}

}  // namespace

void setApplicationIconBadgeNumber(int count) {
    // Negative counts clamp to 0: -3 stores and announces 0.
    if (count < 0) count = 0;
    badgeNumber.store(count);
    if (backend() == Backend::Gtk) announce(count);
}

int applicationIconBadgeNumber() {
    return badgeNumber.load();
}

}  // namespace platform::ui
