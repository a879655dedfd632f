/*
 * Checks the splash controller on a headless window. Creating it registers it as the class-wide
 * master view controller. Its root view fills the application frame with a transparent background
 * and holds two tagged subviews: the bundle image and an animating large white activity indicator.
 * It also pins the interface to the orientation the bundle starts in and turns down every rotation
 * after that.
 */
#include "core/views/VantoroSplashController.h"
#include "platform/ui/Window.h"
#include "testkit/BundleOrientation.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform::ui;

namespace {

TEST(SplashController, CoversTheScreenWithItsImageAndASpinningIndicator) {
    Window window("tolbin", 375, 667);
    const auto splash = VantoroSplashController::create("/bundle/splash_screen.jpg");
    // create makes the new instance what the static masterViewController() accessor returns, so
    // the two compare equal before the window ever sees the splash.
    EXPECT_EQ(VantoroSplashController::masterViewController(), splash);
    window.setRootViewController(splash);

    const auto root = splash->view();
    // The 667-point window less the 20-point strip at its top gives y = 20 and a height of 647.
    EXPECT_EQ(root->frame(), (Rect{0, 20, 375, 647})) << "the application frame";
    EXPECT_EQ(root->backgroundColor().a, 0);
    // dynamic_pointer_cast gives null when the tagged view is not an ImageView, and ASSERT_NE
    // stops the test before the dereferences below.
    const auto image = std::dynamic_pointer_cast<ImageView>(root->viewWithTag(VantoroSplashController::kImageTag));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image, splash->imageView);
    EXPECT_EQ(image->image(), "/bundle/splash_screen.jpg");
    EXPECT_EQ(image->contentMode(), ContentMode::TopLeft);
    // Laid out for a 320 x 548 phone frame, it follows the window from there.
    EXPECT_EQ(image->frame(), (Rect{0, 0, 375, 643}));

    const auto indicator =
        std::dynamic_pointer_cast<ActivityIndicator>(root->viewWithTag(VantoroSplashController::kActivityTag));
    ASSERT_NE(indicator, nullptr);
    // 163.5 = (375 − 48) / 2 and 299.5 = (647 − 48) / 2, which is the 48-point indicator centred
    // in the root view's own coordinates.
    EXPECT_EQ(indicator->frame(), (Rect{163.5, 299.5, 48, 48})) << "centred in the application frame";
    EXPECT_EQ(indicator->style(), ActivityIndicatorStyle::WhiteLarge);
    EXPECT_TRUE(indicator->isAnimating());
}

TEST(SplashController, WithoutAnImageTheImageViewStaysEmpty) {
    // An empty path still builds the tagged image view; it just holds no image.
    const auto splash = VantoroSplashController::create("");
    EXPECT_EQ(splash->view()->viewWithTag(VantoroSplashController::kImageTag), splash->imageView);
    EXPECT_TRUE(splash->imageView->image().empty());
}

TEST(SplashController, HoldsTheOrientationTheBundleStartsIn) {
    testkit::TempDocuments documents;
    struct Case {
        const char* bundleOrientation;
        int mask;
        std::vector<int> allowed;
        int windowTurnsTo;
    };
    // Both landscape values expect mask 24, orientations 3 and 4, and a window settling in
    // landscape right. Portrait and an empty value both expect mask 2, orientations 1 and 2, and
    // portrait.
    const Case cases[] = {
        {"UIInterfaceOrientationLandscapeLeft", 24, {3, 4}, InterfaceOrientationLandscapeRight},
        {"UIInterfaceOrientationLandscapeRight", 24, {3, 4}, InterfaceOrientationLandscapeRight},
        {"UIInterfaceOrientationPortrait", 2, {1, 2}, InterfaceOrientationPortrait},
        {"", 2, {1, 2}, InterfaceOrientationPortrait},
    };
    for (const auto& c : cases) {
        // Each case gets its own bundle folder, named by appending the orientation string, so no
        // case reads another's setting.
        testkit::useBundleOrientation(documents.root() / (std::string("bundle") + c.bundleOrientation),
                                      c.bundleOrientation);
        const auto splash = VantoroSplashController::create("");
        EXPECT_FALSE(splash->shouldAutorotate()) << c.bundleOrientation;
        EXPECT_EQ(splash->supportedInterfaceOrientations(), c.mask) << c.bundleOrientation;
        std::vector<int> allowed;
        // The probe runs from 1 to 4 in order, so allowed comes out ascending and can be compared
        // with c.allowed as it stands.
        for (int orientation = 1; orientation <= 4; ++orientation) {
            if (splash->shouldAutorotateToInterfaceOrientation(orientation)) allowed.push_back(orientation);
        }
        EXPECT_EQ(allowed, c.allowed) << c.bundleOrientation;

        // The window leaves an orientation the splash does not allow, and then stays.
        Window window("tolbin", 375, 667);
        window.setRootViewController(splash);
        EXPECT_EQ(window.interfaceOrientation(), c.windowTurnsTo) << c.bundleOrientation;
        // shouldAutorotate is false, so the window is expected to stay in the orientation it took
        // on attach.
        window.setDeviceOrientation(InterfaceOrientationLandscapeLeft);
        EXPECT_EQ(window.interfaceOrientation(), c.windowTurnsTo) << c.bundleOrientation;
    }
}

}  // namespace
