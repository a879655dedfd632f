#include "platform/ui/IdleTimer.h"

#include "platform/runtime/Log.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Window.h"

#include <gtk/gtk.h>

namespace platform::ui {
namespace {

bool idleTimerDisabled = false;
unsigned inhibitCookie = 0;  // 0 while nothing is inhibited
GtkApplication* inhibitingApplication = nullptr;

GtkApplication* toolkitApplication() {
    GApplication* application = g_application_get_default();
    return application != nullptr && GTK_IS_APPLICATION(application) ? GTK_APPLICATION(application) : nullptr;
}

GtkWindow* keyToolkitWindow() {
    const Window* window = Window::keyWindow();
    return window != nullptr ? gtkWindowOf(*window) : nullptr;
}

}  // namespace

void IdleTimer::setDisabled(bool disabled) {
    idleTimerDisabled = disabled;
    if (!disabled) {
        if (inhibitCookie != 0) gtk_application_uninhibit(inhibitingApplication, inhibitCookie);
        inhibitCookie = 0;
        inhibitingApplication = nullptr;
        return;
    }
    if (inhibitCookie != 0) return;
    GtkApplication* application = toolkitApplication();
    if (application != nullptr) {
        inhibitCookie = gtk_application_inhibit(application, keyToolkitWindow(), GTK_APPLICATION_INHIBIT_IDLE,
                                                "The application keeps the screen on");
    }
    if (inhibitCookie == 0) {
        static bool told = false;
        if (!told) logError("IdleTimer: the desktop offers no idle inhibitor here; the screen may still blank");
        told = true;
        return;
    }
    inhibitingApplication = application;
}

bool IdleTimer::isDisabled() {
    return idleTimerDisabled;
}

}  // namespace platform::ui
