#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace testkit {

// Input from the X server's test device, as a mouse gives it. GTK reads the
// pointer through XInput 2, which a core event sent to a window does not reach.

// Where the window lies on the X server's screen.
struct ScreenOrigin {
    Display* display;
    int x;
    int y;
};

inline ScreenOrigin screenOrigin(GtkWidget* toplevel) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    ScreenOrigin origin{GDK_WINDOW_XDISPLAY(window), 0, 0};
    gdk_window_get_origin(window, &origin.x, &origin.y);
    return origin;
}

// A press and release of the first button at a point of the window (its own coordinates).
inline void clickAt(GtkWidget* toplevel, int x, int y) {
    const ScreenOrigin origin = screenOrigin(toplevel);
    XTestFakeMotionEvent(origin.display, -1, origin.x + x, origin.y + y, CurrentTime);
    XTestFakeButtonEvent(origin.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(origin.display, 1, False, CurrentTime);
    XFlush(origin.display);
}

// A press of the first button at one point of the window, the mouse moved to another in a few
// steps and released there: a drag, as a hand gives it.
inline void dragAt(GtkWidget* toplevel, int fromX, int fromY, int toX, int toY) {
    const ScreenOrigin origin = screenOrigin(toplevel);
    XTestFakeMotionEvent(origin.display, -1, origin.x + fromX, origin.y + fromY, CurrentTime);
    XTestFakeButtonEvent(origin.display, 1, True, CurrentTime);
    constexpr int kSteps = 4;
    for (int step = 1; step <= kSteps; ++step) {
        XTestFakeMotionEvent(origin.display, -1, origin.x + fromX + (toX - fromX) * step / kSteps,
                             origin.y + fromY + (toY - fromY) * step / kSteps, CurrentTime);
    }
    XTestFakeButtonEvent(origin.display, 1, False, CurrentTime);
    XFlush(origin.display);
}

// Returns once GTK has handled every input event sent so far: the server answers a sync after
// the events it made before it.
inline void settleInput(GtkWidget* toplevel) {
    Display* display = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(toplevel));
    XSync(display, False);
    while (XPending(display) > 0 || gdk_display_has_pending(gdk_display_get_default())) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

}  // namespace testkit
