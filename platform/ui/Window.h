#pragma once

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

// The one top-level window, which is also the screen: width x height is its portrait size.
// It turns with the interface orientation (landscape swaps the sides) and keeps a status bar
// strip of 20 at the top while the bar is shown. The root view fills it; a root controller's
// view takes the application frame; modal views lie above both.
class Window {
public:
    static constexpr double kStatusBarHeight = 20;

    Window(const std::string& title, double width, double height);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The window created last that still exists, or nullptr.
    static Window* keyWindow();

    void setRootView(const std::shared_ptr<View>& view);
    std::shared_ptr<View> rootView() const { return rootView_; }
    // The controller's view becomes the root view; the orientation questions are asked again,
    // also when the controller is the root already (its view then stays where it is).
    void setRootViewController(const std::shared_ptr<ViewController>& controller);
    std::shared_ptr<ViewController> rootViewController() const { return rootController_; }

    // Views shown beside the root view, keeping their own frames: added on top of all, or
    // moved behind all.
    void addSubview(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);

    void setTitle(const std::string& title);
    const std::string& title() const { return title_; }
    double width() const { return width_; }
    double height() const { return height_; }
    void show();
    bool isVisible() const { return visible_; }
    // Shows the window again in front of the others, even when it was minimised.
    void present();

    // Portrait coordinates whatever the orientation, as the phone gives them.
    Rect screenBounds() const { return {0, 0, width_, height_}; }
    Rect applicationFrame() const;
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden);

    int interfaceOrientation() const { return interfaceOrientation_; }
    int deviceOrientation() const { return deviceOrientation_; }
    // The desktop has no rotation sensor: the user (or a test) turns the device here, and
    // the interface follows when the root controller allows it.
    void setDeviceOrientation(int orientation);
    // Asks the root controller again: follows the device when allowed, and leaves an
    // orientation the controller no longer supports.
    void attemptRotationToDeviceOrientation();

    void presentModal(const std::shared_ptr<ViewController>& controller);
    void dismissModal(const std::shared_ptr<ViewController>& controller);

    // Runs when the user closes the window; the window itself stays until destroyed.
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }
    // Asks the window to close, as the user's close button does.
    void close();

private:
    friend void* toolkitWindowOf(const Window& window);

    bool turnToAllowedOrientation();
    int fallbackOrientation(int mask) const;
    void replaceRootView(const std::shared_ptr<View>& view);
    Rect orientedApplicationFrame() const;
    void layout();

    std::string title_;
    double width_;
    double height_;
    bool visible_ = false;
    bool statusBarHidden_ = false;
    int interfaceOrientation_ = InterfaceOrientationPortrait;
    int deviceOrientation_ = InterfaceOrientationPortrait;
    // Everything the window shows: the root view at the bottom, modal views above it.
    std::shared_ptr<View> screen_;
    std::shared_ptr<View> rootView_;
    std::shared_ptr<ViewController> rootController_;
    std::vector<std::shared_ptr<ViewController>> modals_;
    std::function<void()> closeHandler_;
    // The GtkWindow on the GTK backend, else nullptr; kept opaque so this header stays GTK-free.
    void* gtkWindow_ = nullptr;
};

// The key window's screen bounds and application frame (portrait coordinates); a 320 x 480
// phone screen with its status bar while there is no window.
Rect mainScreenBounds();
Rect mainApplicationFrame();
// The key window's device orientation; portrait while there is no window.
int mainDeviceOrientation();

}  // namespace platform::ui
