#pragma once

#include <gtk/gtk.h>

namespace testkit {

// Input from the X server's test device, as a mouse gives it. GTK reads the
// pointer through XInput 2, which a core event sent to a window does not reach.
// X11's headers stay in the source: their macros (None, True, Status) would reach every test.

// A press and release of the first button at a point of the window (its own coordinates).
void clickAt(GtkWidget* toplevel, int x, int y);

// A press of the first button at one point of the window, the mouse moved to another in a few
// steps and released there: a drag, as a hand gives it.
void dragAt(GtkWidget* toplevel, int fromX, int fromY, int toX, int toY);

// Returns once GTK has handled every input event sent so far: the server answers a sync after
// the events it made before it.
void settleInput(GtkWidget* toplevel);

}  // namespace testkit
