#include "platform/ui/IdleTimer.h"

#include "platform/runtime/Log.h"
#include "platform/ui/View.h"

#include <gio/gio.h>

#include <optional>

namespace platform::ui {
namespace {

constexpr const char* kScreenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kApplicationName = "tolbin";
constexpr const char* kReason = "The application keeps the screen on";

// Main thread only.
bool idleTimerDisabled = false;
std::optional<guint32> inhibitCookie;  // held while the screensaver is inhibited
bool inhibitAsked = false;             // an Inhibit call awaits its answer

void reportNoInhibitor(const char* why) {
    static bool told = false;
    if (!told) logError("IdleTimer: the desktop offers no screensaver inhibitor (%s); the screen may still blank", why);
    told = true;
}

void settle();

void inhibited(GObject* bus, GAsyncResult* result, gpointer) {
    inhibitAsked = false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!reply) {
        reportNoInhibitor(error->message);
        g_error_free(error);
        return;
    }
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    inhibitCookie = cookie;
    // The page may have let the screen blank again while the desktop answered.
    settle();
}

// Brings the desktop's inhibition in line with what was last asked, one call at a time. The
// calls answer on the main loop, so the page never waits for the desktop.
void settle() {
    const bool inhibit = idleTimerDisabled && !inhibitCookie;
    const bool release = !idleTimerDisabled && inhibitCookie;
    if (inhibitAsked || (!inhibit && !release)) return;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        reportNoInhibitor(error->message);
        g_error_free(error);
        return;
    }
    if (inhibit) {
        inhibitAsked = true;
        g_dbus_connection_call(bus, kScreenSaverName, kScreenSaverPath, kScreenSaverName, "Inhibit",
                               g_variant_new("(ss)", kApplicationName, kReason), G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &inhibited, nullptr);
    } else {
        g_dbus_connection_call(bus, kScreenSaverName, kScreenSaverPath, kScreenSaverName, "UnInhibit",
                               g_variant_new("(u)", *inhibitCookie), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               nullptr, nullptr);
        inhibitCookie.reset();
    }
    g_object_unref(bus);
}

}  // namespace

void IdleTimer::setDisabled(bool disabled) {
    idleTimerDisabled = disabled;
    // The headless backend's tests keep the desktop they run on as it is.
    if (backend() == Backend::Gtk) settle();
}

bool IdleTimer::isDisabled() {
    return idleTimerDisabled;
}

}  // namespace platform::ui
