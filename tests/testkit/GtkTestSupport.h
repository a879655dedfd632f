#pragma once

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

// The dialog on screen (the last one when there are several), or nullptr.
inline GtkDialog* shownDialog() {
    GtkDialog* dialog = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) dialog = GTK_DIALOG(item->data);
    }
    g_list_free(toplevels);
    return dialog;
}

}  // namespace tolbin::test
