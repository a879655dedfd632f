/*
 * Wraps one GTK top-level window. On other backends no window is made, and the object only records
 * its title, size, visibility and root view. setRootView places the root view's GTK widget as the
 * window's single child and sizes the view to the window. The destructor detaches that widget
 * before destroying the window and dropping the extra reference taken at construction.
 */
#include "platform/Window.h"

#include "platform/GtkBackend.h"

#include <cmath>

namespace platform::ui {
namespace {

GtkWindow* asGtk(void* window) { return static_cast<GtkWindow*>(window); }

// Null when the view or its peer is missing. The peer is taken to be a GtkViewPeer.
GtkWidget* rootWidget(const std::shared_ptr<View>& view) {
    if (!view || !view->peer()) return nullptr;
    return static_cast<GtkViewPeer*>(view->peer())->widget();
}

}  // namespace

Window::Window(const std::string& title, double width, double height)
    : title_(title), width_(width), height_(height) {
    // On other backends gtkWindow_ stays null, and every method checks it before calling GTK.
    if (backend() != Backend::Gtk) return;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Our own reference keeps the pointer valid even after the user closes the window.
    g_object_ref(window);
    gtk_window_set_title(GTK_WINDOW(window), title_.c_str());
    // GTK takes whole pixels, so 799.5 becomes 800.
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(width_)),
                                static_cast<int>(std::lround(height_)));
    gtkWindow_ = window;
}

Window::~Window() {
    if (!gtkWindow_) return;
    // The root widget is removed first, so destroying the window does not reach the widget the
    // view's peer refers to.
    if (GtkWidget* root = rootWidget(rootView_)) {
        gtk_container_remove(GTK_CONTAINER(asGtk(gtkWindow_)), root);
    }
    gtk_widget_destroy(GTK_WIDGET(asGtk(gtkWindow_)));
    g_object_unref(gtkWindow_);
}

void Window::setRootView(const std::shared_ptr<View>& view) {
    if (gtkWindow_) {
        // A GTK window holds one child, so the old root is detached before the new one is added.
        if (GtkWidget* old = rootWidget(rootView_)) gtk_container_remove(GTK_CONTAINER(asGtk(gtkWindow_)), old);
    }
    if (view) view->removeFromSuperview();
    rootView_ = view;
    if (!rootView_) return;
    // The frame is set on every backend, even without a GTK window.
    rootView_->setFrame({0, 0, width_, height_});
    if (GtkWidget* root = rootWidget(rootView_); root && gtkWindow_) {
        gtk_container_add(GTK_CONTAINER(asGtk(gtkWindow_)), root);
    }
}

void Window::setTitle(const std::string& title) {
    title_ = title;
    if (gtkWindow_) gtk_window_set_title(asGtk(gtkWindow_), title_.c_str());
}

void Window::show() {
    visible_ = true;
    if (gtkWindow_) gtk_widget_show(GTK_WIDGET(asGtk(gtkWindow_)));
}

}  // namespace platform::ui
