/*
 * Keeps the indicator state in an atomic flag that any thread may set, and shows it as the key
 * window's cursor on the main thread. A switch made off the main thread posts the update there.
 * showNetworkActivityIn applies the current flag to one window.
 */
#include "platform/ui/NetworkActivityIndicator.h"

#include "platform/runtime/RunLoop.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Window.h"

#include <atomic>

namespace platform::ui {
namespace {

std::atomic<bool> indicatorVisible{false};

void showInKeyWindow() {
    // Without a key window only the flag changes.
    if (const Window* window = Window::keyWindow()) showNetworkActivityIn(*window);
}

}  // namespace

void setNetworkActivityIndicatorVisible(bool visible) {
    // The flag is stored before the update runs or is posted, so the update reads the latest
    // value; after quick switches, the last one shows.
    indicatorVisible = visible;
    if (RunLoop::isMainThread()) {
        showInKeyWindow();
    } else {
        RunLoop::post(showInKeyWindow);
    }
}

bool isNetworkActivityIndicatorVisible() {
    return indicatorVisible;
}

void showNetworkActivityIn(const Window& window) {
    GtkWindow* gtkWindow = gtkWindowOf(window);
    GdkWindow* surface = gtkWindow ? gtk_widget_get_window(GTK_WIDGET(gtkWindow)) : nullptr;
    // Returns early when there is no GTK window or it is not yet realised.
    if (!surface) return;
    if (!indicatorVisible) {
        // A null cursor gives the window back its default cursor.
        gdk_window_set_cursor(surface, nullptr);
        return;
    }
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(surface), "progress");
    gdk_window_set_cursor(surface, cursor);
    // The window keeps its own reference, so this one is dropped. If the theme has no "progress"
    // cursor, the null result resets the cursor.
    if (cursor) g_object_unref(cursor);
}

}  // namespace platform::ui
