#pragma once

#include "testkit/GtkTestSupport.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

namespace testkit {

// Draws the whole window now and waits until the display server holds the drawing.
inline bool paintWindow(GtkWidget* toplevel) {
    GdkWindow* surface = gtk_widget_get_window(toplevel);
    if (!surface) return false;
    GdkFrameClock* clock = gdk_window_get_frame_clock(surface);
    bool painted = false;
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer flag) {
                                                *static_cast<bool*>(flag) = true;
                                            }),
                                            &painted);
    gtk_widget_queue_draw(toplevel);
    tolbin::test::pumpUntil([&] { return painted; });
    g_signal_handler_disconnect(clock, handler);
    gdk_display_sync(gtk_widget_get_display(toplevel));
    return painted;
}

// pumpUntilShotShows, with the window drawn again after each shot that misses. A shot blocks
// the main loop; when shots take longer than their pace, the loop turns once a shot, and that
// turn goes to sources of default priority (the pump's ticker, the run loop, the web engine's
// messages), never to the window's redraw at idle priority: a state made after the first shot
// would never reach the window.
inline testing::AssertionResult pumpUntilDrawnShotShows(GtkWidget* toplevel, const std::filesystem::path& png, int x,
                                                        int y, const std::function<bool(Rgb)>& wanted) {
    return pumpUntilShotShows(toplevel, png, x, y, [&](Rgb pixel) {
        if (wanted(pixel)) return true;
        paintWindow(toplevel);
        return false;
    });
}

}  // namespace testkit
