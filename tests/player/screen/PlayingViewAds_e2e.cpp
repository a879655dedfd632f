// Ads in the running container: a page starts a station through the player command, and the
// station's directory names a pop-up and an interstitial zone on a loopback ad server. The
// interstitial's tone is heard between the station's two tracks, and the pop-up's picture then
// lies at its place in the window over the dimmed screen.
#include "player/EngineHarness.h"
#include "player/PlayerScreenApplication.h"

#include "core/app/VantoroDelegate.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Image.h"
#include "player/screen/PlayingView.h"
#include "testkit/FakeTrackServer.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using namespace enginetest;

namespace {

constexpr double kFirstHz = 440;
constexpr double kAdHz = 660;
constexpr double kNextHz = 880;
constexpr double kHeard = 0.1;

std::string solidPng(std::uint32_t argb) {
    platform::ui::Image picture(300, 250);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, argb);
    return picture.encodePng();
}

bool near(testkit::Rgb seen, testkit::Rgb wanted) {
    return std::abs(seen.r - wanted.r) < 40 && std::abs(seen.g - wanted.g) < 40 && std::abs(seen.b - wanted.b) < 40;
}

class PlayingViewAdsE2E : public PlayerScreenApplication {
protected:
    // A point of the ad overlay in the window's coordinates.
    std::pair<int, int> onOverlay(double x, double y) {
        auto* peer = static_cast<platform::ui::GtkViewPeer*>(screen()->busyView()->peer());
        int windowX = -1;
        int windowY = -1;
        EXPECT_TRUE(gtk_widget_translate_coordinates(peer->widget(), toplevel(), int(x), int(y), &windowX, &windowY));
        return {windowX, windowY};
    }
};

TEST_F(PlayingViewAdsE2E, APageStartsAStationWhoseAdsPlayBetweenItsTracksAndShowOverItsScreen) {
    testkit::LoopbackAudio sound;
    const auto tones = makeTones({{"first", {{kFirstHz, 2}}}, {"next", {{kNextHz, 2}}}, {"ad", {{kAdHz, 1}}}});
    testkit::FakeTrackServer tracks({{.audio = tones.at("first"), .mflid = "m1", .cacheid = "c1"},
                                     {.audio = tones.at("next"), .mflid = "m2", .cacheid = "c2"}});
    testkit::LoopbackServer ads;
    const std::string click = "<a href=\"http://click.test/go\">";
    const auto image = [&](const std::string& path) { return "<img src=\"" + ads.url(path) + "\" ADIMAGE=\"true\">"; };
    ads.reply("/popup", testkit::CannedReply(200, click + image("/popup.png") + "<duration value=\"600\"/>"));
    // The interstitial zone has one ad to give. Its checks come each second, and a second ad would
    // wait for a track end that never comes once the case stops rendering, holding the pop-up
    // back: whether one came depended on how fast the machine rendered the first.
    const std::string interstitial = click + image("/inter.png") + "<audio src=\"" + ads.url("/ad.mp3") + "\"/>";
    std::atomic<bool> interstitialGiven{false};
    ads.handle("/inter", [&](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        reply = testkit::CannedReply(200, interstitialGiven.exchange(true) ? "" : interstitial);
    });
    ads.reply("/popup.png", testkit::CannedReply(200, solidPng(0xffff0000u), "image/png"));
    ads.reply("/inter.png", testkit::CannedReply(200, solidPng(0xff0000ffu), "image/png"));
    ads.reply("/ad.mp3", testkit::CannedReply(200, tones.at("ad"), "audio/mpeg"));
    // The interstitial is asked for first; the pop-up's checks wait until it is over.
    services.reply("/external/ClientServices.aspx",
                   testkit::CannedReply(200,
                                        "<DIR name=\"Play\"><NOD name=\"Loopback FM\" id=\"4242\" url=\"" +
                                            tracks.url() + "\" expdays=\"2\" ad.popup.zone=\"" + ads.url("/popup") +
                                            "?\" ad.popup.frequency=\"2\" ad.interstitial.zone=\"" + ads.url("/inter") +
                                            "?\" ad.interstitial.frequency=\"1\"/></DIR>",
                                        "text/xml"));
    bundle.moreInfo = {{"RadioServiceHost", "127.0.0.1:" + std::to_string(services.port())}};
    bundle.withStreaming = true;
    bundle.resourceFiles = {"black.png", "close.png"};
    run(R"JS(
        document.addEventListener('vantoro.player.station.start', function () { report('started', true); });
        report('ready', true);
    )JS");
    ASSERT_FALSE(waitFor("ready").is_null());
    delegate->bShowAds = true;
    VantoroViewController::masterViewController()->internalInjectJS(
        "Vantoro.exec('VantoroPlayer', 'startStation', ['4242', 'false', 'true']);");
    ASSERT_FALSE(waitFor("started").is_null()) << "the page never heard the station start";
    const auto shown = screen();
    const auto engine = VantoroDelegate::sharedDelegate()->myPlayer;
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(shown->currentTracklist->adinterzone.get(), ads.url("/inter") + "?");

    // The engine waits for the rendering, so the interstitial is due before the first track ends.
    ASSERT_TRUE(tolbin::test::pumpUntil([&] { return shown->bInter && !shown->arrAdCache.empty(); }))
        << "the interstitial never came";
    const auto locked = [&] { return engine->bLocked.load(); };
    ASSERT_TRUE(renderUntil(
        sound, *engine, [&] { return shown->busyView()->superview() && !shown->busyView()->adView->isHidden(); },
        locked))
        << "the interstitial never showed";
    ASSERT_TRUE(renderUntil(
        sound, *engine, [&] { return recentLevel(sound, kNextHz, 0.1) > kHeard; }, locked))
        << "the next track never came";
    const auto [firstFrom, firstUntil] = heardSpan(sound, kFirstHz, kHeard);
    const auto [adFrom, adUntil] = heardSpan(sound, kAdHz, kHeard);
    const auto [nextFrom, nextUntil] = heardSpan(sound, kNextHz, kHeard);
    EXPECT_LT(firstFrom + frames(1), adFrom) << "the ad after the first track";
    EXPECT_LT(adFrom + frames(0.8), adUntil) << "the whole ad";
    EXPECT_LT(adUntil, nextFrom) << "the next track after the ad";
    EXPECT_FALSE(shown->bInter);

    // Then the pop-up: its picture at the ad button's place, over the backdrop.
    ASSERT_TRUE(tolbin::test::pumpUntil([&] { return shown->bPopup; })) << "the pop-up never came";
    const auto [adX, adY] = onOverlay(160, 230);
    const auto shot = testkit::artefactsFolder() / "ad-popup-station.png";
    ASSERT_TRUE(testkit::pumpUntilShotShows(toplevel(), shot, adX, adY, [](testkit::Rgb seen) {
        return near(seen, {255, 0, 0});
    })) << "the pop-up's picture at its place";
    for (const auto& [x, y] : {std::pair{11, 106}, std::pair{309, 354}}) {
        const auto [windowX, windowY] = onOverlay(x, y);
        EXPECT_TRUE(near(testkit::pixelAt(shot, windowX, windowY), {255, 0, 0})) << x << ", " << y;
    }
    EXPECT_FALSE(shown->busyView()->close->isHidden());
    const auto [closeX, closeY] = onOverlay(295, 72);
    EXPECT_TRUE(near(testkit::pixelAt(shot, closeX, closeY), {26, 26, 26})) << "the close button's face";
    const auto [outsideX, outsideY] = onOverlay(160, 400);
    const testkit::Rgb dimmed = testkit::pixelAt(shot, outsideX, outsideY);
    EXPECT_LT(dimmed.r + dimmed.g + dimmed.b, 3 * 0.45 * 255) << "the backdrop dims the screen below the ad";
    EXPECT_FALSE(near(dimmed, {255, 0, 0}));
}

}  // namespace
