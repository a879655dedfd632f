#pragma once

#include "platform/ui/GtkBackend.h"
#include "platform/ui/View.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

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

// Where WebKit saves a download of that name: the user's download folder, else the home folder.
inline std::filesystem::path webKitDownload(const std::string& name) {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return std::filesystem::path(folder ? folder : g_get_home_dir()) / name;
}

// Waits until WebKit has saved the download of that name whole (the finished file replaces the
// empty one that holds its name meanwhile) and removes it; false when it never was saved.
inline bool takeWebKitDownload(const std::string& name, std::uintmax_t size) {
    const auto file = webKitDownload(name);
    std::error_code error;
    const bool saved = pumpUntil([&] { return std::filesystem::file_size(file, error) == size && !error; });
    std::filesystem::remove(file, error);
    return saved;
}

// The toolkit widget that places a view on the window.
inline GtkWidget* widgetOf(const platform::ui::View& view) {
    return static_cast<platform::ui::GtkViewPeer*>(view.peer())->widget();
}

// The toolkit widget that shows a widget's content.
inline GtkWidget* contentOf(const platform::ui::View& view) {
    return gtk_bin_get_child(GTK_BIN(widgetOf(view)));
}

// The input window that takes the pointer for a view that takes touches.
inline GdkWindow* touchWindowOf(const platform::ui::View& view) {
    GtkWidget* surface = gtk_bin_get_child(GTK_BIN(widgetOf(view)));
    GdkWindow* found = nullptr;
    GList* windows = gdk_window_get_children(gtk_widget_get_window(surface));
    for (GList* item = windows; item; item = item->next) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(GDK_WINDOW(item->data), &owner);
        if (owner == surface) found = GDK_WINDOW(item->data);
    }
    g_list_free(windows);
    return found;
}

// The mouse as the display server reports it: the first button pressed, dragged, released.
inline void sendMouse(GdkWindow* window, GdkEventType type, double x, double y) {
    GdkEvent* event = gdk_event_new(type);
    event->any.window = GDK_WINDOW(g_object_ref(window));
    event->any.send_event = TRUE;
    if (type == GDK_MOTION_NOTIFY) {
        event->motion.x = x;
        event->motion.y = y;
        event->motion.state = GDK_BUTTON1_MASK;
    } else {
        event->button.x = x;
        event->button.y = y;
        event->button.button = GDK_BUTTON_PRIMARY;
    }
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gdk_event_put(event);
    gdk_event_free(event);
}

// The window of a table's rows, which takes its mouse presses.
inline GdkWindow* tableRowsWindowOf(const platform::ui::View& table) {
    GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(contentOf(table)));
    GtkWidget* rows = GTK_IS_VIEWPORT(viewport) ? gtk_bin_get_child(GTK_BIN(viewport)) : viewport;
    return rows ? gtk_widget_get_window(rows) : nullptr;
}

// A press at one point of the window and its release at another.
inline void dragIn(GdkWindow* window, double fromX, double fromY, double toX, double toY) {
    sendMouse(window, GDK_BUTTON_PRESS, fromX, fromY);
    sendMouse(window, GDK_MOTION_NOTIFY, toX, toY);
    sendMouse(window, GDK_BUTTON_RELEASE, toX, toY);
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

// The shown dialog's size once GTK has laid it out, against the work area of its screen (the
// whole screen under Xvfb, which has no panels); empty sizes when it never showed.
struct DialogFit {
    GdkRectangle dialog{};
    GdkRectangle workArea{};
    bool fits() const { return dialog.width > 0 && dialog.width <= workArea.width && dialog.height <= workArea.height; }
};
inline DialogFit fitOf(GtkWindow* dialog) {
    DialogFit fit;
    GtkWidget* widget = GTK_WIDGET(dialog);
    if (!pumpUntil([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_height(widget) > 1; }))
        return fit;
    gtk_widget_get_allocation(widget, &fit.dialog);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(widget));
    if (monitor) gdk_monitor_get_workarea(monitor, &fit.workArea);
    return fit;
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
