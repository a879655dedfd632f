// The ad overlay on screen: a pop-up's picture lies at its place over the dimmed screen, with
// the close button beside it, and a tap on the toolkit's button ends the pop-up.
#include "player/ads/BusyView.h"

#include "platform/ui/GtkBackend.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "player/records/CachedAd.h"
#include "testkit/DrawnShots.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform::ui;

namespace {

// Records each ad the overlay hands back when a pop-up ends.
struct Popups : AdScreen {
    void popupDone(std::shared_ptr<CachedAd> ad) override { done.push_back(ad); }
    std::vector<std::shared_ptr<CachedAd>> done;
};

// Each channel must be within 40 of the wanted value, because drawn pixels are compared with
// colours worked out by hand, such as 255 × 0.4 = 102 for white under a 60% black backdrop.
bool near(testkit::Rgb seen, testkit::Rgb wanted) {
    return std::abs(seen.r - wanted.r) < 40 && std::abs(seen.g - wanted.g) < 40 && std::abs(seen.b - wanted.b) < 40;
}

TEST(BusyViewE2E, APopupShowsItsPictureOverTheDimmedScreenUntilTapped) {
    ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
    Window window("ads", 320, 480);
    auto root = View::create({0, 0, 320, 480});
    root->setBackgroundColor({1, 1, 1, 1});
    window.setRootView(root);
    window.show();
    const auto screen = std::make_shared<Popups>();
    const auto overlay = BusyView::initWithView(screen);
    root->addSubview(overlay);

    auto ad = std::make_shared<CachedAd>();
    auto picture = std::make_shared<Image>(300, 250);
    // Opaque red fills the whole 300 × 250 picture, so any point sampled inside the ad should read
    // red.
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 300; ++x) picture->setPixel(x, y, 0xffff0000u);
    ad->image = picture;
    // A long duration keeps the pop-up's own timer from ending it during the test.
    ad->duration = 600;
    overlay->popup(ad);

    GtkWidget* toplevel = GTK_WIDGET(gtkWindowOf(window));
    // Converts a point in the overlay's coordinates to the top-level window's coordinates, where
    // the screenshot's pixels are read.
    const auto inWindow = [&](double x, double y) {
        int windowX = -1;
        int windowY = -1;
        auto* peer = static_cast<GtkViewPeer*>(overlay->peer());
        EXPECT_TRUE(gtk_widget_translate_coordinates(peer->widget(), toplevel, int(x), int(y), &windowX, &windowY));
        return std::pair{windowX, windowY};
    };
    const auto shot = testkit::artefactsFolder() / "ad-popup.png";
    // The ad button at 10, 105 (300 x 250) shows the picture.
    const auto [adX, adY] = inWindow(160, 230);
    ASSERT_TRUE(testkit::pumpUntilDrawnShotShows(toplevel, shot, adX, adY, [](testkit::Rgb seen) {
        return near(seen, {255, 0, 0});
    })) << "the ad's picture at its place";
    // Two pixels inside the button's top-left corner at 10, 105.
    const auto [edgeX, edgeY] = inWindow(12, 107);
    EXPECT_TRUE(near(testkit::pixelAt(shot, edgeX, edgeY), {255, 0, 0})) << "the picture fills the button";
    // Beside it, the white screen under a 60% black backdrop.
    const auto [backX, backY] = inWindow(5, 420);
    EXPECT_TRUE(near(testkit::pixelAt(shot, backX, backY), {102, 102, 102})) << "the backdrop dims the screen";
    // A point inside the 40 × 40 close button at 275, 65.
    const auto [closeX, closeY] = inWindow(295, 72);
    EXPECT_TRUE(near(testkit::pixelAt(shot, closeX, closeY), {26, 26, 26})) << "the close button's face";

    // The ad view's widget holds a GtkButton as its child; clicking it directly is expected to end
    // the pop-up as a tap does.
    auto* button = reinterpret_cast<GtkButton*>(
        gtk_bin_get_child(GTK_BIN(static_cast<GtkViewPeer*>(overlay->adView->peer())->widget())));
    gtk_button_clicked(button);
    // The click hands the ad back exactly once, marks it clicked and hides the ad view.
    ASSERT_EQ(screen->done.size(), 1u);
    EXPECT_TRUE(ad->clicked);
    EXPECT_TRUE(overlay->adView->isHidden());
}

}  // namespace
