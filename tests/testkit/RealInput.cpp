/*
 * Converts window coordinates to screen coordinates and drives the X server's XTest device, so
 * events come in the way a physical mouse sends them. settleInput then waits until GTK has taken
 * every pending event.
 */
#include "RealInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace testkit {

namespace {

// Where the window lies on the X server's screen.
struct ScreenOrigin {
    Display* display;
    int x;
    int y;
};

// Adding the origin converts window coordinates: origin (100, 50) and point (10, 20) give screen
// (110, 70).
ScreenOrigin screenOrigin(GtkWidget* toplevel) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    ScreenOrigin origin{GDK_WINDOW_XDISPLAY(window), 0, 0};
    gdk_window_get_origin(window, &origin.x, &origin.y);
    return origin;
}

}  // namespace

void clickAt(GtkWidget* toplevel, int x, int y) {
    const ScreenOrigin origin = screenOrigin(toplevel);
    XTestFakeMotionEvent(origin.display, -1, origin.x + x, origin.y + y, CurrentTime);
    XTestFakeButtonEvent(origin.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(origin.display, 1, False, CurrentTime);
    XFlush(origin.display);
}

void dragAt(GtkWidget* toplevel, int fromX, int fromY, int toX, int toY) {
    const ScreenOrigin origin = screenOrigin(toplevel);
    XTestFakeMotionEvent(origin.display, -1, origin.x + fromX, origin.y + fromY, CurrentTime);
    XTestFakeButtonEvent(origin.display, 1, True, CurrentTime);
    constexpr int kSteps = 4;
    // Four moves end exactly on the target: from (0, 0) to (40, 20) they pass (10, 5), (20, 10),
    // (30, 15) and (40, 20) before the release.
    for (int step = 1; step <= kSteps; ++step) {
        XTestFakeMotionEvent(origin.display, -1, origin.x + fromX + (toX - fromX) * step / kSteps,
                             origin.y + fromY + (toY - fromY) * step / kSteps, CurrentTime);
    }
    XTestFakeButtonEvent(origin.display, 1, False, CurrentTime);
    XFlush(origin.display);
}

void settleInput(GtkWidget* toplevel) {
    Display* display = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(toplevel));
    // After the round trip the server has produced every faked event; the loop then dispatches
    // until neither Xlib nor GDK holds one.
    XSync(display, False);
    while (XPending(display) > 0 || gdk_display_has_pending(gdk_display_get_default())) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

}  // namespace testkit
