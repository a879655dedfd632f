/*
 * Tests how a window and its root view controller agree on the interface orientation, lay the root
 * view out after a rotation, build and unload a controller's view, and stack modal controllers.
 * PolicyController lets each test set the answers the window asks for (autorotation, a supported
 * mask and a per-orientation veto) and counts the loads, unloads, appearances and layout passes
 * the platform drives. Screen pairs a fresh 320 x 480 window with such a controller, and each test
 * or case builds its own Screen.
 */
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// A controller whose answers a test sets, and which records what the platform tells it.
class PolicyController : public ViewController {
public:
    // The fields are public and read at call time, so a test can change the policy after the
    // controller is attached and the window's next question sees the new answer.
    bool autorotate = true;
    int mask = 30;
    int onlyOrientation = 0;  // 0: every orientation the mask allows
    std::vector<int> layouts;  // the interface orientation at each layout pass
    int loads = 0;
    int unloads = 0;
    int appearances = 0;

    // Builds a root at mainApplicationFrame() with a child that fills it and flexes in width and
    // height, so a rotation test can check that the child follows the root's new size. Counting
    // loads lets a test tell a kept view from a rebuilt one.
    void loadView() override {
        ++loads;
        auto root = View::create(mainApplicationFrame());
        auto fill = View::create({0, 0, root->frame().width, root->frame().height});
        fill->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        root->addSubview(fill);
        setView(root);
    }
    void viewDidUnload() override { ++unloads; }
    void viewDidAppear(bool) override { ++appearances; }
    bool shouldAutorotate() override { return autorotate; }
    int supportedInterfaceOrientations() override { return mask; }
    bool shouldAutorotateToInterfaceOrientation(int orientation) override {
        // Answers yes for every orientation while onlyOrientation is 0, otherwise only for that
        // one orientation.
        return onlyOrientation == 0 || orientation == onlyOrientation;
    }
    // Records interfaceOrientation() at each layout pass, so a test sees both how many passes a
    // rotation caused and which orientation was already in place when each ran.
    void viewDidLayoutSubviews() override { layouts.push_back(interfaceOrientation()); }
};

struct Screen {
    // A 320 x 480 window; in portrait with the status bar shown the tests expect the root frame 0,
    // 20, 320, 460, so the bar takes 20 points at the top.
    Window window{"test", 320, 480};
    std::shared_ptr<PolicyController> controller = std::make_shared<PolicyController>();
};

TEST(Orientation, TheInterfaceFollowsTheDeviceWhenTheControllerAllows) {
    struct Case {
        const char* what;
        bool autorotate;
        int mask;
        int onlyOrientation;
        int device;
        int expected;
    };
    // Each case gives the policy, the device orientation set afterwards and the orientation
    // expected. A refused rotation leaves the interface at 1, where the window started: "no
    // autorotation" asks for 4 and stays at 1.
    const Case cases[] = {
        {"all allowed", true, 30, 0, 4, 4},
        {"no autorotation", false, 30, 0, 4, 1},
        {"not in the mask", true, 2, 0, 3, 1},
        {"landscape mask", true, 24, 0, 3, 3},
        {"the per-orientation question says no", true, 30, 2, 4, 1},
        {"the per-orientation question says yes", true, 30, 2, 2, 2},
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.controller->autorotate = c.autorotate;
        screen.controller->mask = c.mask;
        // Start in portrait with a controller that allows it, then apply the case's policy.
        screen.window.setRootViewController(screen.controller);
        // The veto is set only after attaching, so the window's first question, asked while
        // onlyOrientation is still 0, accepts the start and only the rotation to c.device meets
        // the veto.
        screen.controller->onlyOrientation = c.onlyOrientation;
        screen.window.setDeviceOrientation(c.device);
        EXPECT_EQ(screen.window.interfaceOrientation(), c.expected) << c.what;
    }
}

TEST(Orientation, AnOrientationNoLongerSupportedIsLeftWhenAskedAgain) {
    Screen screen;
    screen.window.setRootViewController(screen.controller);
    screen.window.setDeviceOrientation(InterfaceOrientationLandscapeLeft);
    ASSERT_EQ(screen.window.interfaceOrientation(), InterfaceOrientationLandscapeLeft);

    screen.controller->mask = 2;
    screen.controller->autorotate = false;
    // Detaching and reattaching makes the window ask the narrowed policy afresh; the interface
    // leaves landscape left even though autorotation is now off.
    screen.window.setRootViewController(nullptr);
    screen.window.setRootViewController(screen.controller);
    EXPECT_EQ(screen.window.interfaceOrientation(), InterfaceOrientationPortrait)
        << "even without autorotation the interface leaves an unsupported orientation";

    screen.controller->mask = 24;
    // The device orientation is not set again here, so this relies on the window still holding
    // landscape left from the earlier setDeviceOrientation call.
    screen.window.attemptRotationToDeviceOrientation();
    EXPECT_EQ(screen.window.interfaceOrientation(), InterfaceOrientationLandscapeLeft) << "the device's, when supported";
}

TEST(Orientation, RotationLaysTheRootViewOutInTheNewShape) {
    Screen screen;
    screen.window.setRootViewController(screen.controller);
    const auto root = screen.controller->view();
    EXPECT_EQ(root->frame(), (Rect{0, 20, 320, 460}));
    // Drops the passes caused by attaching, so the check below sees only the rotation's pass.
    screen.controller->layouts.clear();

    screen.window.setDeviceOrientation(InterfaceOrientationLandscapeRight);
    // In landscape the sides swap: 480 wide and 320 - 20 = 300 high, still below the same 20-point
    // top inset.
    EXPECT_EQ(root->frame(), (Rect{0, 20, 480, 300}));
    EXPECT_EQ(root->subviews().front()->frame(), (Rect{0, 0, 480, 300})) << "flexible subviews follow";
    EXPECT_EQ(screen.controller->layouts, (std::vector<int>{InterfaceOrientationLandscapeRight}));
    // applicationFrame stays in portrait coordinates while the root is laid out in landscape, so
    // it cannot give the landscape size.
    EXPECT_EQ(screen.window.applicationFrame(), (Rect{0, 20, 320, 460})) << "portrait coordinates, as the phone";

    screen.window.setDeviceOrientation(InterfaceOrientationLandscapeRight);
    EXPECT_EQ(screen.controller->layouts.size(), 1u) << "no rotation, no layout";

    screen.window.setStatusBarHidden(true);
    // Hiding the status bar gives the root the whole 480 x 320 at y 0, and the application frame
    // becomes the full portrait screen.
    EXPECT_EQ(root->frame(), (Rect{0, 0, 480, 320}));
    EXPECT_EQ(screen.window.applicationFrame(), (Rect{0, 0, 320, 480}));
}

TEST(ViewController, ViewIsBuiltOnceAndAgainAfterAnUnload) {
    Screen screen;
    auto first = screen.controller->view();
    EXPECT_EQ(screen.controller->view(), first);
    EXPECT_EQ(screen.controller->loads, 1);

    screen.window.setRootViewController(screen.controller);
    // The view is on screen as the root, so the memory warning keeps it; only the explicit
    // unloadView below drops it.
    screen.controller->didReceiveMemoryWarning();
    EXPECT_TRUE(screen.controller->isViewLoaded()) << "a view on screen is kept";

    screen.controller->unloadView();
    EXPECT_EQ(screen.controller->unloads, 1);
    // Unloading also detaches the old view from its superview; the next view() call builds a new
    // one, which is why loads reaches 2.
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_NE(screen.controller->view(), first);
    EXPECT_EQ(screen.controller->loads, 2);
}

TEST(ViewController, ModalScreensLieAboveTheRootUntilDismissed) {
    Screen screen;
    screen.window.setRootViewController(screen.controller);
    screen.window.show();
    auto modal = std::make_shared<PolicyController>();
    screen.controller->presentModalViewController(modal, false);

    // The root view's superview is where the modal's view is stacked, on top and with the same
    // frame as the root view.
    const auto screenView = screen.controller->view()->superview();
    ASSERT_NE(screenView, nullptr);
    EXPECT_EQ(screenView->subviews().back(), modal->view());
    EXPECT_EQ(modal->view()->frame(), screen.controller->view()->frame());
    EXPECT_EQ(modal->appearances, 1);
    EXPECT_EQ(screen.controller->modalViewController(), modal);

    screen.controller->dismissModalViewController(false);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    EXPECT_EQ(screen.controller->modalViewController(), nullptr);
    // After dismissal the root view is topmost again in that same superview.
    EXPECT_EQ(screenView->subviews().back(), screen.controller->view());
}

TEST(Window, TheKeyWindowIsTheNewestLivingOne) {
    // Runs with no window alive: keyWindow() is null and mainApplicationFrame() reports 0, 20,
    // 320, 460. A living window becomes the key window and sets mainScreenBounds to its own size,
    // and destroying it clears the key window.
    EXPECT_EQ(Window::keyWindow(), nullptr);
    EXPECT_EQ(mainApplicationFrame(), (Rect{0, 20, 320, 460}));
    {
        Window window("tablet", 768, 1024);
        EXPECT_EQ(Window::keyWindow(), &window);
        EXPECT_EQ(mainScreenBounds(), (Rect{0, 0, 768, 1024}));
    }
    EXPECT_EQ(Window::keyWindow(), nullptr);
}

}  // namespace
