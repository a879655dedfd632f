/*
 * Builds a controller's root view lazily, drops it again under memory pressure, and hands
 * orientation questions and modal presentation to the key window. view() runs loadView then
 * viewDidLoad, and unloadView reverses that before calling viewDidUnload. The single modal
 * controller held in modal_ is shown and hidden through Window.
 */
#include "platform/ui/ViewController.h"

#include "platform/runtime/Log.h"
#include "platform/ui/Window.h"

namespace platform::ui {

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        loadView();
        // A loadView override that sets no view still leaves a plain view with the application
        // frame, so callers of view() get a view even then.
        if (!view_) view_ = View::create(mainApplicationFrame());
        viewDidLoad();
    }
    return view_;
}

void ViewController::unloadView() {
    if (!view_) return;
    view_->removeFromSuperview();
    view_.reset();
    viewDidUnload();
}

void ViewController::loadView() { setView(View::create(mainApplicationFrame())); }

void ViewController::didReceiveMemoryWarning() {
    // A view still attached to a superview is kept; only a detached one is unloaded.
    if (view_ && !view_->superview()) unloadView();
}

int ViewController::supportedInterfaceOrientations() {
    return orientationMask(InterfaceOrientationPortrait) | orientationMask(InterfaceOrientationLandscapeRight) |
           orientationMask(InterfaceOrientationLandscapeLeft);
}

bool ViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == InterfaceOrientationPortrait;
}

int ViewController::interfaceOrientation() const {
    const Window* window = Window::keyWindow();
    return window ? window->interfaceOrientation() : InterfaceOrientationPortrait;
}

void ViewController::presentModalViewController(const std::shared_ptr<ViewController>& controller, bool) {
    Window* window = Window::keyWindow();
    if (!window || !controller) {
        VTLog("ViewController: nothing to present a modal screen in");
        return;
    }
    // One modal at a time: the current one leaves the window before the new one is recorded and
    // shown.
    if (modal_) window->dismissModal(modal_);
    modal_ = controller;
    window->presentModal(controller);
}

void ViewController::dismissModalViewController(bool) {
    if (!modal_) return;
    if (Window* window = Window::keyWindow()) window->dismissModal(modal_);
    modal_.reset();
}

}  // namespace platform::ui
