#pragma once

#include "platform/ui/GtkBackend.h"
#include "platform/ui/View.h"

#include <gtk/gtk.h>

#include <chrono>
#include <functional>

namespace tolbin::test {

// Initialises GTK once and selects the GTK backend; false when there is no display.
inline bool startGtk() {
    static const bool started = gtk_init_check(nullptr, nullptr);
    if (started) platform::ui::setBackend(platform::ui::Backend::Gtk);
    return started;
}

// Runs the main loop until done() holds or a generous deadline passes; returns done().
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Wakes the blocking iteration now and then, so the deadline is seen on an idle loop.
    const guint ticker = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(ticker);
    return done();
}

// The toolkit widget that places a view on the window.
inline GtkWidget* widgetOf(const platform::ui::View& view) {
    return static_cast<platform::ui::GtkViewPeer*>(view.peer())->widget();
}

// The toolkit widget that shows a widget's content.
inline GtkWidget* contentOf(const platform::ui::View& view) {
    return gtk_bin_get_child(GTK_BIN(widgetOf(view)));
}

// The dialog on screen (an alert), or nullptr.
inline GtkWindow* shownDialog() {
    GtkWindow* dialog = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) dialog = GTK_WINDOW(item->data);
    }
    g_list_free(toplevels);
    return dialog;
}

// Window-system events put on GDK's queue, as the display server would send them: Xvfb has no
// window manager to move the focus or minimise a window. The window must be shown.
inline GdkEvent* newWindowEvent(GdkEventType type, GtkWindow* window) {
    GdkEvent* event = gdk_event_new(type);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    event->any.send_event = TRUE;
    return event;
}

inline void putWindowEvent(GdkEvent* event) {
    gdk_event_put(event);
    gdk_event_free(event);
}

inline void sendFocusChange(GtkWindow* window, bool in) {
    GdkEvent* event = newWindowEvent(GDK_FOCUS_CHANGE, window);
    event->focus_change.in = in;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    putWindowEvent(event);
}

inline void sendMinimized(GtkWindow* window, bool minimized) {
    GdkEvent* event = newWindowEvent(GDK_WINDOW_STATE, window);
    event->window_state.changed_mask = GDK_WINDOW_STATE_ICONIFIED;
    event->window_state.new_window_state = minimized ? GDK_WINDOW_STATE_ICONIFIED : GdkWindowState(0);
    putWindowEvent(event);
}

}  // namespace tolbin::test
