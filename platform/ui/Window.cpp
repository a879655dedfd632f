/*
 * Drives the single top-level window that doubles as the phone screen, and mirrors it into a GTK
 * toplevel when the GTK backend is active. The screen_ view holds the root view at index 0, with
 * added views and modal controller views above it. Every size change goes through layout(), which
 * swaps width and height for landscape, resizes the GTK window and reframes the screen, root view
 * and modals. Orientation changes flow from setDeviceOrientation through turnToAllowedOrientation,
 * which asks the root controller, and then into layout(). GTK signal handlers feed focus and
 * minimised state into ApplicationState.
 */
#include "platform/ui/Window.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/Notifications.h"
#include "platform/ui/ApplicationState.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/NetworkActivityIndicator.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

constexpr Rect kDefaultScreen{0, 0, 320, 480};

// Set by each constructor and cleared only by the window it points at, so it tracks the most
// recently created window.
Window* currentKeyWindow = nullptr;

GtkWindow* asGtk(void* window) { return static_cast<GtkWindow*>(window); }

GtkWidget* widgetOf(const std::shared_ptr<View>& view) {
    if (!view || !view->peer()) return nullptr;
    return static_cast<GtkViewPeer*>(view->peer())->widget();
}

// Rounds to the nearest pixel, so 320.4 becomes 320 and 320.5 becomes 321.
int windowPixels(double points) { return static_cast<int>(std::lround(points)); }

// Any window of the process counts: alerts and dialogs are the application's own.
bool anyOwnWindowActive() {
    // The list holds every toplevel of the process, so the result is true while any visible one
    // has focus, not just this window.
    GList* windows = gtk_window_list_toplevels();
    bool active = false;
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        active = active || (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window));
    }
    g_list_free(windows);
    return active;
}

void onActiveChanged(GObject*, GParamSpec*, gpointer) {
    ApplicationState::shared().setAnyWindowActive(anyOwnWindowActive());
}

// Only the iconified bit is forwarded; returning FALSE lets other handlers still see the event.
gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer) {
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        ApplicationState::shared().setMainWindowMinimized(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
    }
    return FALSE;
}

}  // namespace

// Public so that other toplevels, such as dialogs, can join the focus tracking; each change
// re-scans all windows instead of trusting the one that fired.
void reportFocusChanges(GtkWindow* window) {
    g_signal_connect(window, "notify::is-active", G_CALLBACK(onActiveChanged), nullptr);
}

Window::Window(const std::string& title, double width, double height)
    : title_(title), width_(width), height_(height), screen_(View::create({0, 0, width, height})) {
    // Set before the backend check, so the window becomes key without GTK too, where gtkWindow_
    // stays nullptr and every GTK call below is skipped.
    currentKeyWindow = this;
    if (backend() != Backend::Gtk) return;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Our own reference keeps the pointer valid even after the user closes the window.
    g_object_ref(window);
    gtk_window_set_title(GTK_WINDOW(window), title_.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), windowPixels(width_), windowPixels(height_));
    // The screen view's widget is the window's only child, and all other views hang beneath it.
    gtk_container_add(GTK_CONTAINER(window), widgetOf(screen_));
    // Closing only tells the handler; the window stays until this object goes.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         auto* owner = static_cast<Window*>(self);
                         if (owner->closeHandler_) owner->closeHandler_();
                         // Returning TRUE stops GTK's default handling, which would destroy the
                         // window.
                         return TRUE;
                     }),
                     this);
    reportFocusChanges(GTK_WINDOW(window));
    g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowState), nullptr);
    gtkWindow_ = window;
}

Window::~Window() {
    if (currentKeyWindow == this) currentKeyWindow = nullptr;
    if (!gtkWindow_) return;
    // The screen's widget is detached first, so destroying the window does not destroy it along
    // with the window's children.
    gtk_container_remove(GTK_CONTAINER(asGtk(gtkWindow_)), widgetOf(screen_));
    gtk_widget_destroy(GTK_WIDGET(asGtk(gtkWindow_)));
    // Drops the reference taken in the constructor, after which the GtkWindow may be freed.
    g_object_unref(gtkWindow_);
}

Window* Window::keyWindow() { return currentKeyWindow; }

void* toolkitWindowOf(const Window& window) { return window.gtkWindow_; }

GtkWindow* gtkWindowOf(const Window& window) { return asGtk(toolkitWindowOf(window)); }

void Window::close() {
    if (gtkWindow_) {
        // gtk_window_close raises the same delete-event as the close button, so the handler runs
        // through that lambda rather than being called here.
        gtk_window_close(asGtk(gtkWindow_));
    } else if (closeHandler_) {
        closeHandler_();
    }
}

void Window::setRootView(const std::shared_ptr<View>& view) {
    // Clearing the controller first makes layout() give the view the full screen rather than the
    // application frame.
    rootController_.reset();
    replaceRootView(view);
    layout();
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    rootController_ = controller;
    replaceRootView(controller ? controller->view() : nullptr);
    if (!controller) return;
    turnToAllowedOrientation();
    layout();
    // Shows are announced only to a window already on screen; otherwise show() sends viewDidAppear
    // later.
    if (visible_) controller->viewDidAppear(false);
}

void Window::replaceRootView(const std::shared_ptr<View>& view) {
    if (view == rootView_) return;  // kept in place, so its toolkit widget stays realised
    // The old root is detached only while screen_ is still its parent, so a view moved elsewhere
    // meanwhile stays put.
    if (rootView_ && rootView_->superview() == screen_) rootView_->removeFromSuperview();
    rootView_ = view;
    // Index 0 keeps the root beneath modals and views added through addSubview.
    if (rootView_) screen_->insertSubview(rootView_, 0);
}

void Window::addSubview(const std::shared_ptr<View>& view) { screen_->addSubview(view); }

void Window::sendSubviewToBack(const std::shared_ptr<View>& view) { screen_->sendSubviewToBack(view); }

void Window::setTitle(const std::string& title) {
    title_ = title;
    if (gtkWindow_) gtk_window_set_title(asGtk(gtkWindow_), title_.c_str());
}

void Window::show() {
    visible_ = true;
    if (gtkWindow_) {
        gtk_widget_show(GTK_WIDGET(asGtk(gtkWindow_)));
        showNetworkActivityIn(*this);
    }
    // Each call to show() sends viewDidAppear again, even when the window was already visible.
    if (rootController_) rootController_->viewDidAppear(false);
}

void Window::present() {
    if (!visible_) show();
    if (gtkWindow_) gtk_window_present(asGtk(gtkWindow_));
}

Rect Window::applicationFrame() const {
    const double bar = statusBarHidden_ ? 0 : kStatusBarHeight;
    // With the bar shown on a 320 x 480 window this gives {0, 20, 320, 460}.
    return {0, bar, width_, height_ - bar};
}

void Window::setStatusBarHidden(bool hidden) {
    statusBarHidden_ = hidden;
    layout();
}

void Window::setDeviceOrientation(int orientation) {
    if (!isValidOrientation(orientation)) {
        VTLog("Window: no such orientation %d", orientation);
        return;
    }
    // The notification is posted only on a real change, but the rotation attempt runs every time,
    // so an unchanged device orientation still re-checks the controller.
    const bool turned = deviceOrientation_ != orientation;
    deviceOrientation_ = orientation;
    if (turned) Notifications::center().post(kDeviceOrientationDidChangeNotification);
    attemptRotationToDeviceOrientation();
}

void Window::attemptRotationToDeviceOrientation() {
    if (turnToAllowedOrientation()) layout();
}

bool Window::turnToAllowedOrientation() {
    if (!rootController_) return false;
    ViewController& controller = *rootController_;
    const int mask = controller.supportedInterfaceOrientations();
    // Example: the mask allows only landscapes while both orientations are portrait; the device is
    // not allowed and neither is the interface, so fallbackOrientation picks landscape right and
    // the method returns true.
    int target = interfaceOrientation_;
    if (controller.shouldAutorotate() && (mask & orientationMask(deviceOrientation_)) &&
        controller.shouldAutorotateToInterfaceOrientation(deviceOrientation_)) {
        target = deviceOrientation_;
    } else if (!(mask & orientationMask(interfaceOrientation_))) {
        target = fallbackOrientation(mask);
    }
    // False tells callers that nothing turned and layout can be skipped.
    if (target == interfaceOrientation_) return false;
    interfaceOrientation_ = target;
    return true;
}

// An orientation the controller supports: the device's when it can, else the first of
// portrait, the landscapes and upside down; the current one when the mask allows none.
int Window::fallbackOrientation(int mask) const {
    if (mask & orientationMask(deviceOrientation_)) return deviceOrientation_;
    for (int orientation : {InterfaceOrientationPortrait, InterfaceOrientationLandscapeRight,
                            InterfaceOrientationLandscapeLeft, InterfaceOrientationPortraitUpsideDown}) {
        if (mask & orientationMask(orientation)) return orientation;
    }
    return interfaceOrientation_;
}

Rect Window::orientedApplicationFrame() const {
    const Rect frame = applicationFrame();
    if (isPortrait(interfaceOrientation_)) return frame;
    const double bar = frame.y;
    // In landscape the sides swap and the bar stays on top: 320 x 480 with the bar gives {0, 20,
    // 480, 300}.
    return {0, bar, height_, width_ - bar};
}

void Window::layout() {
    const bool portrait = isPortrait(interfaceOrientation_);
    const double width = portrait ? width_ : height_;
    const double height = portrait ? height_ : width_;
    if (gtkWindow_) gtk_window_resize(asGtk(gtkWindow_), windowPixels(width), windowPixels(height));
    screen_->setFrame({0, 0, width, height});
    // A bare root view fills the screen; a controller's view sits below the status bar.
    if (rootView_) rootView_->setFrame(rootController_ ? orientedApplicationFrame() : Rect{0, 0, width, height});
    for (const auto& modal : modals_) modal->view()->setFrame(orientedApplicationFrame());
    if (rootController_) rootController_->viewDidLayoutSubviews();
}

void Window::presentModal(const std::shared_ptr<ViewController>& controller) {
    if (!controller) return;
    // A controller presented twice is listed twice; dismissModal then removes every entry for it.
    modals_.push_back(controller);
    const auto view = controller->view();
    view->setFrame(orientedApplicationFrame());
    screen_->addSubview(view);
    controller->viewDidAppear(false);
}

void Window::dismissModal(const std::shared_ptr<ViewController>& controller) {
    if (!controller) return;
    // std::erase returns how many entries went, so a controller that was never presented changes
    // nothing.
    if (std::erase(modals_, controller) == 0) return;
    // Checking isViewLoaded avoids asking for a view only to remove it from the screen.
    if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
}

Rect mainScreenBounds() {
    if (const Window* window = Window::keyWindow()) return window->screenBounds();
    return kDefaultScreen;
}

int mainDeviceOrientation() {
    const Window* window = Window::keyWindow();
    return window ? window->deviceOrientation() : InterfaceOrientationPortrait;
}

Rect mainApplicationFrame() {
    if (const Window* window = Window::keyWindow()) return window->applicationFrame();
    // Without a window this yields {0, 20, 320, 460}.
    return {0, Window::kStatusBarHeight, kDefaultScreen.width, kDefaultScreen.height - Window::kStatusBarHeight};
}

}  // namespace platform::ui
