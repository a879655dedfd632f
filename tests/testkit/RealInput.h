#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace testkit {

// Input from the X server's test device, as a mouse gives it. GTK reads the
// pointer through XInput 2, which a core event sent to a window does not reach.

// A press and release of the first button at a point of the window (its own coordinates).
inline void clickAt(GtkWidget* toplevel, int x, int y) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    Display* display = GDK_WINDOW_XDISPLAY(window);
    XTestFakeMotionEvent(display, -1, originX + x, originY + y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// A press of the first button at one point of the window, the mouse moved to another in a few
// steps and released there: a drag, as a hand gives it.
inline void dragAt(GtkWidget* toplevel, int fromX, int fromY, int toX, int toY) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    Display* display = GDK_WINDOW_XDISPLAY(window);
    XTestFakeMotionEvent(display, -1, originX + fromX, originY + fromY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    constexpr int kSteps = 4;
    for (int step = 1; step <= kSteps; ++step) {
        XTestFakeMotionEvent(display, -1, originX + fromX + (toX - fromX) * step / kSteps,
                             originY + fromY + (toY - fromY) * step / kSteps, CurrentTime);
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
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
