/*
 * Drives the ad overlay with a virtual run-loop clock, a recording ad screen and a recording
 * player screen, so timers fire only when the test advances time. Pop-ups are handed back to the
 * ad screen, while interstitials and network audio ads end in the player screen's interDone. A
 * loopback server and the shared settings stand in for the ad network: the settings keys decide
 * whether a network ad fills, how long its load takes and whether it shows, and the server serves
 * its creative picture and sound. Tests that play sound render a loopback audio device in step
 * with the clock and then measure the tone.
 */
#include "player/ads/BusyView.h"

#include "core/app/VantoroDelegate.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "player/EngineHarness.h"
#include "player/engine/Player.h"
#include "player/records/CachedAd.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"
#include "testkit/TestBundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::RunLoop;
using platform::ads::AdType;
using platform::ui::Image;
using platform::ui::Rect;
using testkit::LoopbackAudio;

namespace {

// The ad tone's pitch, used both to make the MP3 and to measure how loudly it was heard.
constexpr double kToneHz = 880;
// The cap on real-time waits for network work and on joining threads at tear-down.
constexpr double kWaitSeconds = 60;

// The pop-ups the overlay handed back, with whether each was tapped.
class RecordingAdScreen : public AdScreen {
public:
    void popupDone(std::shared_ptr<CachedAd> ad) override {
        done.push_back(ad);
        // A null ad counts as not clicked.
        clicked.push_back(ad && ad->clicked);
    }
    std::vector<std::shared_ptr<CachedAd>> done;
    std::vector<bool> clicked;
};

std::string solidPng(int width, int height, std::uint32_t argb) {
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, argb);
    return image.encodePng();
}

// The scratch folder lives only for this call, so the file is read back into memory before the
// folder goes out of scope.
std::string toneMp3(double seconds) {
    ScratchFolder folder;
    testkit::makeMp3(folder.path() / "ad.mp3", {.tones = {{kToneHz, seconds}}}, 128);
    return testkit::readBytes(folder.path() / "ad.mp3");
}

std::shared_ptr<CachedAd> imageAd(int duration) {
    auto ad = std::make_shared<CachedAd>();
    // A red 300 × 250 picture, which tells image ads apart from the green network creative.
    ad->image = std::make_shared<Image>(Image::decode(solidPng(300, 250, 0xffff0000u), "ad"));
    ad->strImageURL = "http://ads.test/shown.png";
    ad->duration = duration;
    return ad;
}

std::shared_ptr<CachedAd> networkAd(bool audio, int duration = 7) {
    auto ad = std::make_shared<CachedAd>();
    (audio ? ad->googleaudio : ad->googledisplay) = true;
    ad->strGoogleID = "8745";
    ad->duration = duration;
    return ad;
}

class BusyViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Timers now run on a virtual clock that moves only through RunLoop::advance, while
        // waitFor still pumps in real time for network work.
        RunLoop::useVirtualClock(true);
        server.reply("/creative.png", testkit::CannedReply(200, solidPng(300, 250, 0xff00ff00u), "image/png"));
        settings({});
        delegate.myPlayer = Player::init();
        // The engine screen records each interDone call and the ad it carried.
        PlayerScreen::setCurrentPlayingView(engineScreen);
        overlay = BusyView::initWithView(screen);
    }
    void TearDown() override {
        // Threads are joined before the overlay is dropped. The playing view and settings are then
        // cleared and the run loop reset, so no state carries into the next test.
        EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
        overlay.reset();
        PlayerScreen::setCurrentPlayingView(nullptr);
        platform::Settings::shared().replace(nlohmann::json::object());
        RunLoop::resetForTests();
    }

    // The simulated network's settings: the creative picture, and what the test adds.
    void settings(nlohmann::json values) {
        values["adNetworkImage"] = server.url("/creative.png");
        platform::Settings::shared().replace(values);
    }
    int interDone() { return engineScreen->calls("interDone"); }
    bool waitFor(const std::function<bool()>& done) { return RunLoop::pumpUntilRealTime(done, kWaitSeconds); }
    bool networkViewShown() { return !overlay->adController->view()->isHidden(); }
    void clearCreative() {
        // Drops the creative from the network view's first subview, so the next case's creative()
        // starts null.
        std::static_pointer_cast<platform::ui::ImageView>(overlay->adController->view()->subviews()[0])->setPicture(nullptr);
    }
    // The simulated network's creative, once its view shows it.
    std::shared_ptr<const Image> creative() {
        const auto& views = overlay->adController->view()->subviews();
        // Null while the network view has no subviews or its picture is unset.
        return views.empty() ? nullptr : std::static_pointer_cast<platform::ui::ImageView>(views[0])->picture();
    }

    testkit::LoopbackServer server;
    VantoroDelegate delegate;
    std::shared_ptr<enginetest::RecordingScreen> engineScreen = std::make_shared<enginetest::RecordingScreen>();
    std::shared_ptr<RecordingAdScreen> screen = std::make_shared<RecordingAdScreen>();
    std::shared_ptr<BusyView> overlay;
};

TEST_F(BusyViewTest, ANewOverlayShowsItsBackdropWithTheBundleImagesReady) {
    // The backdrop is black at 60% alpha, and every other part starts hidden.
    EXPECT_EQ(overlay->busy->backgroundColor(), (platform::ui::Color{0, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(overlay->busy->alpha(), 0.6);
    for (const auto& hidden : std::vector<std::shared_ptr<platform::ui::View>>{
             overlay->adView, overlay->adLabel, overlay->close, overlay->adController->view()}) {
        EXPECT_TRUE(hidden->isHidden());
    }
    EXPECT_EQ(overlay->adLabel->text(), "Advertisement Loading ...");
    EXPECT_EQ(overlay->adLabel->fontSize(), 16);
    EXPECT_TRUE(overlay->adLabel->isBold());
    EXPECT_EQ(overlay->adLabel->textColor(), (platform::ui::Color{1, 1, 1, 1}));
    EXPECT_EQ(overlay->adLabel->alignment(), platform::ui::TextAlignment::Center);
    EXPECT_EQ(overlay->adController->adSize(), (platform::ui::Size{300, 250}));

    // The ad view's default image is a black 300 × 250 picture, and the close button's is 40 × 40.
    const Image black = Image::read(overlay->adView->currentImage());
    ASSERT_EQ(black.width(), 300);
    ASSERT_EQ(black.height(), 250);
    EXPECT_EQ(black.pixel(150, 125), 0xff000000u);
    const Image close = Image::read(overlay->close->currentImage());
    EXPECT_EQ(close.width(), 40);
    EXPECT_EQ(close.height(), 40);
}

TEST_F(BusyViewTest, TheLayoutFollowsTheControllersOrientation) {
    struct Case {
        int orientation;
        Rect overlay, adView, adLabel, network, close;
    };
    const Rect portrait = {0, 0, 320, 480};
    const Rect landscape = {0, 0, 480, 320};
    // Upside down lays out like portrait, and landscape right like landscape left. The ad is
    // centred across the screen: x = (320 − 300) / 2 = 10 in portrait and (480 − 300) / 2 = 90 in
    // landscape.
    const Case cases[] = {
        {platform::ui::InterfaceOrientationPortrait, portrait, {10, 105, 300, 250}, {10, 105, 320, 30},
         {10, 105, 300, 250}, {275, 65, 40, 40}},
        {platform::ui::InterfaceOrientationLandscapeLeft, landscape, {90, 50, 300, 250}, {90, 70, 300, 30},
         {90, 70, 300, 250}, {355, 30, 40, 40}},
        {platform::ui::InterfaceOrientationPortraitUpsideDown, portrait, {10, 105, 300, 250}, {10, 105, 320, 30},
         {10, 105, 300, 250}, {275, 65, 40, 40}},
        {platform::ui::InterfaceOrientationLandscapeRight, landscape, {90, 50, 300, 250}, {90, 70, 300, 30},
         {90, 70, 300, 250}, {355, 30, 40, 40}},
    };
    // A controller that turns with the device.
    struct TurningController : platform::ui::ViewController {
        int supportedInterfaceOrientations() override { return 30; }
        bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
    };
    platform::ui::Window window("ads", 320, 480);
    const auto controller = std::make_shared<TurningController>();
    window.setRootViewController(controller);
    for (const Case& c : cases) {
        window.setDeviceOrientation(c.orientation);
        ASSERT_EQ(controller->interfaceOrientation(), c.orientation);
        // The layout comes from the orientation the controller reports after the device turns.
        overlay->onRotate(*controller);
        EXPECT_EQ(overlay->frame(), c.overlay) << c.orientation;
        EXPECT_EQ(overlay->busy->frame(), c.overlay) << c.orientation;
        EXPECT_EQ(overlay->adView->frame(), c.adView) << c.orientation;
        EXPECT_EQ(overlay->adLabel->frame(), c.adLabel) << c.orientation;
        EXPECT_EQ(overlay->adController->view()->frame(), c.network) << c.orientation;
        EXPECT_EQ(overlay->close->frame(), c.close) << c.orientation;
    }
}

TEST_F(BusyViewTest, APopupEndsOnceHoweverItEnds) {
    enum class Ending { TimeRunsOut, Tap, Close };
    struct Case {
        const char* name;
        Ending ending;
        bool clicked;
    };
    const Case cases[] = {
        {"its seconds run out", Ending::TimeRunsOut, false},
        {"a tap on the ad", Ending::Tap, true},
        {"the close button", Ending::Close, false},
    };
    for (const Case& c : cases) {
        screen->done.clear();
        screen->clicked.clear();
        const auto ad = imageAd(7);
        overlay->popup(ad);
        EXPECT_FALSE(overlay->adView->isHidden()) << c.name;
        EXPECT_FALSE(overlay->close->isHidden()) << c.name;
        EXPECT_EQ(overlay->adView->currentPicture(), ad->image) << c.name;
        switch (c.ending) {
            case Ending::TimeRunsOut:
                // A 7-second pop-up is still up at 6.9 seconds and ends at exactly 7.
                RunLoop::advance(6.9);
                EXPECT_TRUE(screen->done.empty()) << c.name << ": a pop-up stays its seconds";
                RunLoop::advance(0.1);
                break;
            // A tap ends the pop-up at once and marks the ad clicked.
            case Ending::Tap: EXPECT_TRUE(overlay->adView->tap()) << c.name; break;
            case Ending::Close:
                EXPECT_TRUE(overlay->close->tap()) << c.name;
                // The close button's hand-back waits for the next run-loop turn, which advance(0)
                // provides.
                RunLoop::advance(0);
                break;
        }
        ASSERT_EQ(screen->done.size(), 1u) << c.name;
        EXPECT_EQ(screen->done[0], ad) << c.name;
        EXPECT_EQ(screen->clicked[0], c.clicked) << c.name;
        EXPECT_TRUE(overlay->adView->isHidden()) << c.name;
        EXPECT_TRUE(overlay->close->isHidden()) << c.name;
        // After any ending, further taps, a close and 30 more seconds must not hand the ad back
        // again or reach the player.
        EXPECT_FALSE(overlay->adView->tap()) << c.name << ": the hidden ad takes no more taps";
        overlay->onClose();
        RunLoop::advance(30);
        EXPECT_EQ(screen->done.size(), 1u) << c.name << ": the pop-up was handed back once";
        EXPECT_EQ(interDone(), 0) << c.name;
    }
}

TEST_F(BusyViewTest, APopupEndedEarlyDoesNotCutTheNextOneShort) {
    // The first pop-up is tapped at 0 seconds and the next starts at 3. Had the first pop-up's
    // timer survived, it would fire at 7, only 4 seconds into the next one, which must instead
    // last until 3 + 7 = 10.
    overlay->popup(imageAd(7));
    overlay->adView->tap();
    RunLoop::advance(3);
    const auto next = imageAd(7);
    overlay->popup(next);
    RunLoop::advance(6.9);
    EXPECT_EQ(screen->done.size(), 1u);
    RunLoop::advance(0.1);
    ASSERT_EQ(screen->done.size(), 2u);
    EXPECT_EQ(screen->done[1], next);
}

TEST_F(BusyViewTest, AnInterstitialPlaysItsSoundOnTheDeviceThenHandsTheAdToThePlayer) {
    LoopbackAudio sound;
    // With a duration of 0, the half-second tone is what the test waits on.
    auto ad = imageAd(0);
    ad->audio = toneMp3(0.5);
    overlay->inter(ad);
    EXPECT_FALSE(overlay->adView->isHidden());
    EXPECT_EQ(overlay->adView->currentPicture(), ad->image);
    // Renders 10 ms of device audio and advances the clock by the same amount, for at most 300
    // steps (3 seconds), until the player gets the ad.
    for (int step = 0; step < 300 && interDone() == 0; ++step) {
        sound.render(0.01);
        RunLoop::advance(0.01);
    }
    ASSERT_EQ(interDone(), 1);
    EXPECT_EQ(engineScreen->doneAd(), ad);
    EXPECT_FALSE(ad->clicked);
    const auto samples = sound.mono();
    // The tone must be heard in the first half of the captured samples.
    EXPECT_GT(testkit::goertzelLevel(samples, 0, samples.size() / 2, kToneHz), 0.05) << "the ad's tone was heard";
    EXPECT_TRUE(overlay->adView->isHidden());
    // The overlay releases its ad player once the sound has ended.
    EXPECT_FALSE(overlay->adPlayer);
}

TEST_F(BusyViewTest, ATappedInterstitialStopsItsSoundAndEndsAtOnce) {
    LoopbackAudio sound;
    auto ad = imageAd(0);
    ad->audio = toneMp3(2.0);
    overlay->inter(ad);
    // The ad is tapped 0.2 seconds into a 2-second tone; had the sound not stopped, 1.8 seconds of
    // tone would remain in the 2.5 seconds rendered next.
    sound.render(0.2);
    RunLoop::advance(0.2);
    ASSERT_TRUE(overlay->adView->tap());
    EXPECT_EQ(interDone(), 1);
    EXPECT_TRUE(ad->clicked);
    // Only audio rendered after the tap is checked.
    sound.clear();
    sound.render(2.5);
    RunLoop::advance(2.5);
    EXPECT_FALSE(testkit::firstNonSilentFrame(sound.mono()).has_value()) << "the ad's sound stopped";
    EXPECT_EQ(interDone(), 1);
}

TEST_F(BusyViewTest, AnAdSoundThatCannotPlayResumesTheStream) {
    LoopbackAudio sound;
    std::string garbage(20000, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + i / 13) % 256);
    const std::pair<const char*, std::string> cases[] = {{"undecodable", garbage}, {"empty", ""}};
    // Counts the interDone calls expected so far, one more for each case.
    int expected = 0;
    for (const auto& [name, bytes] : cases) {
        auto ad = imageAd(0);
        ad->audio = bytes;
        overlay->inter(ad);
        // A sound that cannot play ends the interstitial on the next run-loop turn, and one second
        // later it has still ended only once.
        RunLoop::advance(0);
        EXPECT_EQ(interDone(), ++expected) << name;
        EXPECT_EQ(engineScreen->doneAd(), ad) << name;
        EXPECT_TRUE(overlay->adView->isHidden()) << name;
        RunLoop::advance(1);
        EXPECT_EQ(interDone(), expected) << name << ": ended once";
    }
    overlay->inter(nullptr);
    RunLoop::advance(0);
    EXPECT_EQ(interDone(), expected + 1) << "an interstitial without an ad ends at once";
}

TEST_F(BusyViewTest, ANetworkAudioAdLoadedAheadEndsInThePlayerHoweverTheLoadWent) {
    struct Case {
        const char* name;
        bool fills;
        double delay;
        bool shows;
        bool creativeShown;
    };
    const Case cases[] = {
        {"the pre-load succeeded", true, 1, true, true},
        {"the pre-load failed", false, 1, true, false},
        {"still loading, then triggered", true, 5, true, true},
        {"still loading, triggered, then failed", false, 5, true, false},
        {"loaded but the show failed", true, 1, false, false},
    };
    int expected = 0;
    for (const Case& c : cases) {
        // adNetworkFill decides whether the simulated network fills, adNetworkDelay how many
        // seconds its load takes, and adNetworkShow whether the show succeeds.
        settings({{"adNetworkFill", c.fills}, {"adNetworkDelay", c.delay}, {"adNetworkShow", c.shows}});
        const auto ad = networkAd(true);
        overlay->pregoogleaudio(ad);
        EXPECT_FALSE(overlay->adLabel->isHidden()) << c.name;
        RunLoop::advance(1);
        overlay->googleaudio(ad);
        // googleaudio arrives 1 second after the pre-load, so it finds the load still running
        // exactly when the delay is over 1 second, and only then sets triggered.
        EXPECT_EQ(overlay->triggered, c.delay > 1) << c.name;
        EXPECT_EQ(networkViewShown(), c.fills && c.delay <= 1) << c.name << ": a loaded ad shows at once";
        RunLoop::advance(c.delay);
        // Every case, filled or failed, ends in the player; waitFor pumps real time for up to 60
        // seconds.
        ASSERT_TRUE(waitFor([&] { return interDone() > expected; })) << c.name;
        EXPECT_EQ(interDone(), ++expected) << c.name;
        EXPECT_EQ(engineScreen->doneAd(), ad) << c.name;
        // A creative is expected only when the network both filled and showed.
        EXPECT_EQ(creative() != nullptr, c.creativeShown) << c.name;
        // All load flags, the label and the network view are reset, and a network audio ad never
        // reaches the pop-up screen.
        EXPECT_FALSE(overlay->loaded || overlay->preloading || overlay->triggered) << c.name;
        EXPECT_TRUE(overlay->adLabel->isHidden()) << c.name;
        EXPECT_FALSE(networkViewShown()) << c.name;
        EXPECT_TRUE(screen->done.empty()) << c.name;
        clearCreative();
    }
}

TEST_F(BusyViewTest, ANetworkAudioAdPlaysTheCreativeAndShowsItsPicture) {
    LoopbackAudio sound;
    server.reply("/creative.mp3", testkit::CannedReply(200, toneMp3(0.5), "audio/mpeg"));
    // The creative's sound is served from the loopback server alongside the green picture set up
    // in SetUp.
    settings({{"adNetworkAudio", server.url("/creative.mp3")}});
    overlay->googleaudio(networkAd(true));
    RunLoop::advance(1);
    ASSERT_TRUE(waitFor([&] { return creative() != nullptr; }));
    EXPECT_TRUE(networkViewShown());
    // Green marks the network's creative, as opposed to the red image ads.
    EXPECT_EQ(creative()->pixel(150, 125), 0xff00ff00u);
    for (int step = 0; step < 300 && interDone() == 0; ++step) {
        sound.render(0.01);
        RunLoop::advance(0.01);
    }
    ASSERT_EQ(interDone(), 1);
    const auto samples = sound.mono();
    EXPECT_GT(testkit::goertzelLevel(samples, 0, samples.size(), kToneHz), 0.05) << "the creative's tone was heard";
}

TEST_F(BusyViewTest, ANetworkDisplayPopupEndsThroughThePopupCycle) {
    struct Case {
        const char* name;
        bool fills;
        bool shows;
        bool staysItsSeconds;
    };
    const Case cases[] = {
        {"shown", true, true, true},
        {"not loaded", false, true, false},
        {"loaded but not shown", true, false, false},
    };
    for (const Case& c : cases) {
        screen->done.clear();
        settings({{"adNetworkFill", c.fills}, {"adNetworkShow", c.shows}});
        const auto ad = networkAd(false, 7);
        overlay->popup(ad);
        EXPECT_FALSE(overlay->adLabel->isHidden()) << c.name;
        // The close button stays hidden until the creative shows.
        EXPECT_TRUE(overlay->close->isHidden()) << c.name;
        RunLoop::advance(1);
        // Without a fill or a show, the pop-up hands back early. When shown, it lasts its 7
        // seconds counted from the creative's appearance: 1 + 6.5 = 7.5 seconds after popup() it
        // is still up, and by 8.5 it has ended.
        if (c.staysItsSeconds) {
            ASSERT_TRUE(waitFor([&] { return creative() != nullptr; })) << c.name;
            EXPECT_TRUE(networkViewShown()) << c.name;
            EXPECT_FALSE(overlay->close->isHidden()) << c.name;
            RunLoop::advance(6.5);
            EXPECT_TRUE(screen->done.empty()) << c.name;
            RunLoop::advance(1);
        } else {
            ASSERT_TRUE(waitFor([&] { return !screen->done.empty(); })) << c.name;
        }
        ASSERT_EQ(screen->done.size(), 1u) << c.name;
        EXPECT_EQ(screen->done[0], ad) << c.name;
        // A further 30 seconds must not hand the pop-up back a second time.
        RunLoop::advance(30);
        EXPECT_EQ(screen->done.size(), 1u) << c.name;
        EXPECT_EQ(interDone(), 0) << c.name << ": a pop-up is not the player's";
        EXPECT_FALSE(networkViewShown()) << c.name;
    }
}

TEST_F(BusyViewTest, NetworkRequestsCarryTheProductsAdSettings) {
    // The bundle's ad keys feed the request the overlay builds.
    testkit::TestBundle bundle({{"adSenseAudioClientID", "ca-audio-pub-1"},
                                {"adSenseDisplayClientID", "ca-pub-2"},
                                {"adSenseChannelID", "1234567890"},
                                {"adSenseApplicationAppleID", "123456789"},
                                {"adSenseAppName", "Radio"},
                                {"adSenseCompanyName", "Maker"},
                                {"adSenseAppWebContentURL", "http://radio.test/"}});
    overlay->pregoogleaudio(networkAd(true));
    auto request = overlay->attributes;
    EXPECT_EQ(request.clientId, "ca-audio-pub-1");
    // The ad's own id comes first, then the bundle's channel.
    EXPECT_EQ(request.channelIds, (std::vector<std::string>{"8745", "1234567890"}));
    EXPECT_FALSE(request.testRequest);
    EXPECT_EQ(request.adType, AdType::AudioWithImage);
    // An audio request asks for an ad of 5 to 30 seconds, given in milliseconds.
    EXPECT_EQ(request.maxDurationMs, 30000);
    EXPECT_EQ(request.minDurationMs, 5000);
    EXPECT_EQ(request.applicationStoreId, "123456789");
    EXPECT_EQ(request.applicationName, "Radio");
    EXPECT_EQ(request.companyName, "Maker");
    EXPECT_EQ(request.webContentUrl, "http://radio.test/");

    auto display = networkAd(false);
    // With the ad's id cleared, the request carries no channel ids at all, not even the bundle's,
    // and a display request sets no duration bounds.
    display->strGoogleID.clear();
    overlay->googledisplay(display);
    request = overlay->attributes;
    EXPECT_EQ(request.clientId, "ca-pub-2");
    EXPECT_TRUE(request.channelIds.empty());
    EXPECT_EQ(request.adType, AdType::Image);
    EXPECT_EQ(request.maxDurationMs, 0);
    EXPECT_EQ(request.minDurationMs, 0);
}

TEST_F(BusyViewTest, AStopHidesTheLabelAndForgetsALoad) {
    overlay->pregoogleaudio(networkAd(true));
    // With the default settings, the pre-load is loaded after one virtual second.
    RunLoop::advance(1);
    ASSERT_TRUE(overlay->loaded);
    overlay->handleStop();
    EXPECT_TRUE(overlay->adLabel->isHidden());
    EXPECT_FALSE(overlay->loaded);
    EXPECT_FALSE(overlay->preloading);
}

}  // namespace
