#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace platform::ui {

// The phone's interface orientation codes. Masks of allowed orientations have the bit
// (1 << orientation): 30 is all four, 24 both landscapes, 2 portrait.
enum InterfaceOrientation : int {
    InterfaceOrientationPortrait = 1,
    InterfaceOrientationPortraitUpsideDown = 2,
    InterfaceOrientationLandscapeRight = 3,
    InterfaceOrientationLandscapeLeft = 4,
};

constexpr int orientationMask(int orientation) { return 1 << orientation; }
constexpr bool isPortrait(int orientation) {
    return orientation == InterfaceOrientationPortrait || orientation == InterfaceOrientationPortraitUpsideDown;
}
constexpr bool isValidOrientation(int orientation) {
    return orientation >= InterfaceOrientationPortrait && orientation <= InterfaceOrientationLandscapeLeft;
}

// Owns a view tree that it builds on first use, answers the window's orientation questions
// and hears of rotations. The window lays the root controller's view out again after every
// change of interface orientation and then calls viewDidLayoutSubviews.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController() = default;
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // loadView then viewDidLoad the first time (and after an unload).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // The platform's memory-pressure path: the view goes, then viewDidUnload.
    void unloadView();

    virtual void loadView();  // a plain view with the application frame
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void viewDidAppear(bool /*animated*/) {}
    // The platform's default drops the view when it is not on screen.
    virtual void didReceiveMemoryWarning();

    // The window turns the interface to the device's orientation only when all three agree.
    virtual bool shouldAutorotate() { return true; }
    virtual int supportedInterfaceOrientations();
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation);
    virtual void viewDidLayoutSubviews() {}
    virtual void didRotateFromInterfaceOrientation(int /*fromOrientation*/) {}
    // The key window's interface orientation.
    int interfaceOrientation() const;

    // Shown over everything in the key window until dismissed.
    void presentModalViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    void dismissModalViewController(bool animated);
    std::shared_ptr<ViewController> modalViewController() const { return modal_; }

protected:
    void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

private:
    std::shared_ptr<View> view_;
    std::shared_ptr<ViewController> modal_;
};

}  // namespace platform::ui
