// The player screen's ad cycles on the virtual clock: the screen asks a loopback ad server on its timers, caches the
// ads' media, shows pop-ups in the overlay, hands interstitials to the engine, and re-arms each cycle once its ad is
// over.
#include "player/PlayerScreenFixture.h"

#include "platform/io/Files.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Image.h"
#include "player/records/CachedAd.h"
#include "player/records/Version.h"
#include "player/records/XMLNode.h"
#include "player/screen/PlayingView.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TestBundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace enginetest;
using platform::RunLoop;
using platform::ui::Image;
using testkit::CannedReply;

namespace {

// Opaque red (ARGB) for the pop-up's picture; the centre-pixel checks compare against its decimal
// form.
constexpr std::uint32_t kShownColour = 0xffff0000u;
constexpr std::uint32_t kInterColour = 0xff0000ffu;
// Each tone has its own frequency, so `heardSpan` can find each one in the recorded sound on its
// own.
constexpr double kFirstHz = 440;
constexpr double kAdHz = 660;
constexpr double kNextHz = 880;

// A 300×250 picture filled with one colour, the same size as the overlay's ad frame checked below,
// so every pixel `pictureColourAt` samples has that colour.
std::string solidPng(std::uint32_t argb) {
    Image image(300, 250);
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 300; ++x) image.setPixel(x, y, argb);
    return image.encodePng();
}

// Samples the centre pixel (150, 125) of a 300×250 picture and returns it as a decimal string, or
// "none" when no picture is set yet, so callers can compare it with `std::to_string(argb)`.
std::string pictureColourAt(const std::shared_ptr<const Image>& picture) {
    return picture ? std::to_string(picture->pixel(150, 125)) : "none";
}

// A player screen in the master view, its engine, and a loopback ad server whose zones answer
// with a pop-up and an interstitial.
class AdServerTest : public PlayerScreenTest {
protected:
    // The tones are made once for the whole suite, not once per test.
    static void SetUpTestSuite() {
        makeSuiteTones({{"ad", {{kAdHz, 1}}}, {"first", {{kFirstHz, 1}}}, {"next", {{kNextHz, 1}}}});
    }

    // `bShowAds` is set before the base fixture's set-up runs. The zone handlers read their
    // replies under `replyLock` because the server calls them on its own threads, while tests
    // change the replies from the test thread through `setReplies`.
    void SetUp() override {
        delegate.bShowAds = true;
        PlayerScreenTest::SetUp();
        server.handle("/popup", [this](const testkit::ReceivedRequest&, CannedReply& reply) {
            std::lock_guard hold(replyLock);
            reply.body = popupReply;
        });
        server.handle("/inter", [this](const testkit::ReceivedRequest&, CannedReply& reply) {
            std::lock_guard hold(replyLock);
            reply.body = interReply;
        });
        // Fixed media for the ads to point at: two solid pictures in different colours, a tiny
        // impression image, and the ad tone served as audio.
        server.reply("/shown.png", CannedReply(200, solidPng(kShownColour), "image/png"));
        server.reply("/inter.png", CannedReply(200, solidPng(kInterColour), "image/png"));
        server.reply("/impression.gif", CannedReply(200, "GIF89a", "image/gif"));
        server.reply("/ad.mp3", CannedReply(200, tone("ad"), "audio/mpeg"));
        // By default, the pop-up's reply lasts 7 seconds and the interstitial's reply carries an
        // audio tag.
        setReplies(imageReply("/shown.png", R"(<duration value="7"/>)"), imageReply("/inter.png", audioTag()));

        // The screen and its views exist before any test starts a station, and `startStation` then
        // hangs a tracklist on them.
        screen = PlayingView::init();
        screen->createViews();
        // The engine the screen hands interstitials to (a new screen lets the old engines go).
        delegate.myPlayer = Player::init();
    }

    void TearDown() override {
        // The shared settings are reset after each test, because the network-ad test replaces them
        // and they would otherwise carry over into later tests.
        platform::Settings::shared().replace(nlohmann::json::object());
        PlayerScreenTest::TearDown();
    }

    // A reply naming a click address, an impression image and the shown image, and `more`.
    std::string imageReply(const std::string& shown, const std::string& more) const {
        // The `ADIMAGE="false"` image is the impression that `impressions()` counts, and the
        // `ADIMAGE="true"` one is the picture shown. The check-failure test shows that a reply
        // missing the link or that marker never shows.
        return "<a href=\"http://click.test/go\"><img src=\"" + server.url("/impression.gif") +
               "\" ADIMAGE=\"false\"><img src=\"" + server.url(shown) + "\" ADIMAGE=\"true\"></a>" + more;
    }
    std::string audioTag(const std::string& path = "/ad.mp3") const {
        return "<audio src=\"" + server.url(path) + "\"/>";
    }
    // Both replies change under the lock, so a handler never reads one from an old pair and one
    // from a new pair.
    void setReplies(std::string popup, std::string inter) {
        std::lock_guard hold(replyLock);
        popupReply = std::move(popup);
        interReply = std::move(inter);
    }

    // A start of a station whose tracklist names the zones with a frequency (0: no zone).
    void startStation(int popupSeconds, int interSeconds) {
        // Each zone gets its URL with a trailing "?" and its frequency as a string. Bumping
        // `adindex` gives this start its own index before `startAdTimers` arms the cycles; the
        // engine test hands the same index to `checkInterstitial` as a `Version`.
        auto list = std::make_shared<XMLTracklist>();
        if (popupSeconds > 0) {
            list->adpopupzone = server.url("/popup") + "?";
            list->adpopupfreq = std::to_string(popupSeconds);
        }
        if (interSeconds > 0) {
            list->adinterzone = server.url("/inter") + "?";
            list->adinterfreq = std::to_string(interSeconds);
        }
        screen->currentTracklist = list;
        ++screen->adindex;
        screen->startAdTimers();
    }

    // Counts the server's recorded requests whose path matches exactly. Tests compare against a
    // count taken earlier, because requests pile up over the loop cases.
    int requestsFor(const std::string& path) const {
        int count = 0;
        for (const auto& request : server.requests()) count += request.path == path ? 1 : 0;
        return count;
    }
    // Impressions are counted on threads of their own.
    int impressions() {
        // Joins the worker threads first, so each impression fetch has reached the server before
        // the count is taken.
        EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
        return requestsFor("/impression.gif");
    }
    BusyView& overlay() { return *screen->busyView(); }
    // The overlay counts as shown only while it sits in the controller's view.
    bool overlayShown() { return overlay().superview() == controller->view(); }
    std::string shownColour() { return pictureColourAt(overlay().adView->currentPicture()); }
    // Polls, because the picture reaches the view from a fetch that runs off the main thread.
    bool waitForColour(std::uint32_t argb) {
        return waitFor([&] { return shownColour() == std::to_string(argb); });
    }

    testkit::LoopbackServer server;
    std::mutex replyLock;
    std::string popupReply;
    std::string interReply;
};

// The cycles run on the virtual clock.
class AdCyclesTest : public AdServerTest {
protected:
    // The virtual clock is switched on before the base set-up creates the screen, so every timer
    // the test arms runs on the virtual clock.
    void SetUp() override {
        RunLoop::useVirtualClock(true);
        AdServerTest::SetUp();
    }
};

TEST_F(AdCyclesTest, APopupShowsForItsSecondsThenItsCycleAsksAgain) {
    // An empty marker gives the default of 15 seconds, and `<duration value="7"/>` gives 7. Each
    // case shows the ad twice, so `shows` ends at 4.
    const struct {
        const char* duration;  // the reply's marker
        double seconds;
    } cases[] = {{"", 15}, {R"(<duration value="7"/>)", 7}};
    int shows = 0;
    for (const auto& c : cases) {
        setReplies(imageReply("/shown.png", c.duration), "");
        startStation(30, 0);
        const int asked = requestsFor("/popup");
        // The frequency is 30 s: at 29.9 s no ask has gone out yet, and the extra 0.1 s brings
        // exactly one.
        RunLoop::advance(29.9);
        EXPECT_EQ(requestsFor("/popup"), asked) << c.seconds;
        RunLoop::advance(0.1);
        ASSERT_EQ(requestsFor("/popup"), asked + 1) << c.seconds;
        ++shows;
        EXPECT_TRUE(screen->bPopup) << c.seconds;
        EXPECT_TRUE(overlayShown()) << c.seconds;
        EXPECT_FALSE(overlay().adView->isHidden()) << c.seconds;
        // The ask happens on the clock step, but the picture fetch finishes later, so the colour
        // is waited for.
        ASSERT_TRUE(waitForColour(kShownColour)) << c.seconds << ": the picture shows once it is in";
        // The 300×250 picture sits at (10, 105) in the overlay.
        EXPECT_EQ(overlay().adView->frame(), (platform::ui::Rect{10, 105, 300, 250})) << c.seconds;

        // For the 7-second case, the pop-up is still up at 6.9 s and gone at 7.0 s.
        RunLoop::advance(c.seconds - 0.1);
        EXPECT_TRUE(screen->bPopup) << c.seconds << ": a pop-up stays its seconds";
        RunLoop::advance(0.1);
        EXPECT_FALSE(screen->bPopup) << c.seconds;
        EXPECT_FALSE(overlayShown()) << c.seconds;

        // The cycle re-arms when the pop-up ends, so the next ask comes 30 s after the end, not 30
        // s after the previous ask.
        RunLoop::advance(30);
        EXPECT_EQ(requestsFor("/popup"), asked + 2) << c.seconds << ": the cycle asks again after its frequency";
        EXPECT_TRUE(screen->bPopup) << c.seconds;
        ++shows;
        // The second show uses the cached ad, so its picture is there right away without a wait.
        EXPECT_EQ(shownColour(), std::to_string(kShownColour)) << c.seconds << ": the cached ad shows at once";
        // Lets the second show run out before the next case restarts the cycle.
        RunLoop::advance(c.seconds);
    }
    // Over both cases the picture was fetched once. There were four shows and four impressions,
    // and the cache holds a single ad whose file sits in `adFolder()` with the PNG's exact bytes.
    EXPECT_EQ(requestsFor("/shown.png"), 1) << "the picture was fetched once and then taken from the cache";
    EXPECT_EQ(impressions(), shows) << "one impression for each show";
    ASSERT_EQ(screen->arrAdCache.size(), 1u);
    const auto& ad = *screen->arrAdCache[0];
    EXPECT_TRUE(ad.cached);
    EXPECT_EQ(std::filesystem::path(ad.strImagePath).parent_path(), std::filesystem::path(PlayingView::adFolder()));
    EXPECT_EQ(platform::Files::readFile(ad.strImagePath), solidPng(kShownColour));
}

// The zone is asked on a worker: while the ad server holds its answer, the main loop turns.
TEST_F(AdCyclesTest, TheMainLoopTurnsWhileAZoneIsAsked) {
    // `turned` is set only by a task on the main loop. The handler spins for up to 4 real seconds
    // waiting for it, so `turnedWhileHeld` is true only if the loop ran while the request was
    // still open.
    std::atomic<bool> turned{false};
    std::atomic<bool> turnedWhileHeld{false};
    server.handle("/popup", [&](const testkit::ReceivedRequest&, CannedReply& reply) {
        // Posted from the server's thread while the reply is still held back.
        RunLoop::post([&turned] { turned = true; });
        // Held until the main loop ran the task, or long enough to show it never did.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (!turned && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        turnedWhileHeld = turned.load();
        std::lock_guard hold(replyLock);
        reply.body = popupReply;
    });
    startStation(30, 0);
    // One 30-second step fires the pop-up check. The step has to return while the handler waits,
    // or the posted task could never run.
    RunLoop::advance(30);
    EXPECT_EQ(requestsFor("/popup"), 1);
    EXPECT_TRUE(turnedWhileHeld);
    EXPECT_TRUE(screen->bPopup);
}

// Both timers are armed and then stopped before either fires. Even after 120 virtual seconds,
// which would cover several periods, no zone is asked.
TEST_F(AdCyclesTest, ATimerArmedBeforeAStopDoesNothingAfterIt) {
    startStation(30, 20);
    screen->onStop();
    RunLoop::advance(120);
    EXPECT_EQ(requestsFor("/popup"), 0);
    EXPECT_EQ(requestsFor("/inter"), 0);
    EXPECT_FALSE(screen->bPopup || screen->bInter);
}

// Each reply lacks one thing a show needs: any content, a click link, the `ADIMAGE="true"` marker,
// or an http source for the picture.
TEST_F(AdCyclesTest, ACheckThatCannotShowAsksAgainAfterItsFrequency) {
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"empty reply", ""},
        {"no click address", "<img src=\"" + server.url("/shown.png") + "\" ADIMAGE=\"true\">"},
        {"no shown image", "<a href=\"http://click.test/\"><img src=\"" + server.url("/shown.png") + "\">"},
        {"a picture that is not on the web", R"(<a href="x"><img src="file:///etc/passwd" ADIMAGE="true">)"},
    };
    for (const auto& c : cases) {
        // The same reply goes to both zones, so both cycles go down the failure path together.
        setReplies(c.reply, c.reply);
        startStation(30, 30);
        const int popups = requestsFor("/popup");
        const int inters = requestsFor("/inter");
        // With both frequencies at 30 s, a check that cannot show re-arms itself, so 60 s brings
        // exactly two asks per zone.
        RunLoop::advance(60);
        EXPECT_EQ(requestsFor("/popup"), popups + 2) << c.name;
        EXPECT_EQ(requestsFor("/inter"), inters + 2) << c.name;
        EXPECT_FALSE(screen->bPopup || screen->bInter) << c.name;
    }
    // None of the failing replies fetched a picture or counted an impression.
    EXPECT_EQ(requestsFor("/shown.png"), 0);
    EXPECT_EQ(impressions(), 0);
}

// A zone without a usable frequency asks once a second at most: at 0 s the check would re-arm
// itself at once and fetch in a loop on the main thread.
TEST_F(AdCyclesTest, AnEmptyOrZeroFrequencyAsksOnceASecond) {
    // Empty replies never show, so every check re-arms right away at the 1-second floor.
    setReplies("", "");
    for (const char* frequency : {"", "0", "-5"}) {
        auto list = std::make_shared<XMLTracklist>();
        list->adpopupzone = server.url("/popup") + "?";
        list->adpopupfreq = frequency;
        list->adinterzone = server.url("/inter") + "?";
        list->adinterfreq = frequency;
        screen->currentTracklist = list;
        ++screen->adindex;
        const int popups = requestsFor("/popup");
        const int inters = requestsFor("/inter");
        screen->startAdTimers();
        // Nothing goes out at 0.9 s. By 3.0 s the asks at 1, 2 and 3 s have gone out, three per
        // zone, for "", "0" and "-5" alike.
        RunLoop::advance(0.9);
        EXPECT_EQ(requestsFor("/popup"), popups) << '"' << frequency << '"';
        RunLoop::advance(2.1);
        EXPECT_EQ(requestsFor("/popup"), popups + 3) << '"' << frequency << '"';
        EXPECT_EQ(requestsFor("/inter"), inters + 3) << '"' << frequency << '"';
    }
}

// Every fetch keeps its media under a new name: a start removes what no cached ad holds (an
// earlier run's media), so the folder does not grow run after run.
TEST_F(AdCyclesTest, AStartRemovesAdMediaNoCachedAdHolds) {
    // One file no cached ad points at, and one that `arrAdCache` holds through `strImagePath`.
    const std::filesystem::path folder = PlayingView::adFolder();
    ASSERT_TRUE(platform::Files::writeAtomic(folder / "earlier-run.img", "old picture"));
    ASSERT_TRUE(platform::Files::writeAtomic(folder / "held.img", "cached picture"));
    auto held = std::make_shared<CachedAd>();
    held->strImagePath = (folder / "held.img").string();
    screen->arrAdCache.push_back(held);

    // The clean-up runs as part of `startAdTimers` here: the unheld file goes and the held one
    // keeps its contents.
    startStation(30, 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "earlier-run.img"));
    EXPECT_EQ(platform::Files::readFile(folder / "held.img"), "cached picture");
}

// The interstitial is due at 10 s and the pop-up at 20 s. While `bInter` is set, the pop-up's
// check asks the zone but does not show, and it counts no impression.
TEST_F(AdCyclesTest, APopupCheckDuringAnInterstitialAsksAgainInsteadOfShowing) {
    startStation(20, 10);
    RunLoop::advance(10);
    ASSERT_EQ(requestsFor("/inter"), 1);
    EXPECT_TRUE(screen->bInter);
    ASSERT_TRUE(waitFor([&] { return screen->arrAdCache.size() == 1; }));
    RunLoop::advance(10);
    EXPECT_EQ(requestsFor("/popup"), 1);
    EXPECT_FALSE(screen->bPopup);
    EXPECT_EQ(impressions(), 1) << "only the interstitial counted";

    // The engine plays it at the track change; a tap ends it. Its next check comes late, so that the pop-up's is the
    // next one.
    screen->currentTracklist->adinterfreq = "1000";
    // Stands in for the engine reaching a track change: the overlay goes up with the cached
    // interstitial.
    delegate.myPlayer->showInterstitial();
    EXPECT_TRUE(overlayShown());
    ASSERT_TRUE(overlay().adView->tap());
    EXPECT_FALSE(screen->bInter);
    EXPECT_FALSE(overlayShown());
    // The pop-up's failed check at 20 s re-armed for 40 s, which this step reaches.
    RunLoop::advance(20);
    EXPECT_EQ(requestsFor("/popup"), 2) << "the pop-up cycle went on by itself";
    EXPECT_TRUE(screen->bPopup);
}

TEST_F(AdCyclesTest, AnInterstitialReachesTheEngineWithItsMediaAndIsTakenFromTheCacheNextTime) {
    // Interstitial only, every 10 s. Round two must show the same `CachedAd` object that round one
    // stored.
    startStation(0, 10);
    std::shared_ptr<CachedAd> first;
    for (int round = 0; round < 2; ++round) {
        RunLoop::advance(10);
        ASSERT_EQ(requestsFor("/inter"), round + 1);
        ASSERT_TRUE(waitFor([&] { return screen->arrAdCache.size() == 1; }));
        // What the engine shows at the track change.
        delegate.myPlayer->showInterstitial();
        ASSERT_TRUE(overlay().curad) << round;
        const auto ad = overlay().curad;
        if (!first) first = ad;
        EXPECT_EQ(ad, first) << round << ": the cached ad again";
        EXPECT_TRUE(ad->cached);
        EXPECT_FALSE(ad->audio.empty()) << round;
        EXPECT_EQ(shownColour(), std::to_string(kInterColour)) << round;
        // The tap marks the ad clicked and ends the interstitial, which lets the next round's
        // check run.
        ASSERT_TRUE(overlay().adView->tap()) << round;
        EXPECT_TRUE(ad->clicked);
        EXPECT_FALSE(screen->bInter) << round;
    }
    // The audio and picture were fetched once in total, while each of the two rounds counted its
    // own impression.
    EXPECT_EQ(requestsFor("/ad.mp3"), 1);
    EXPECT_EQ(requestsFor("/inter.png"), 1);
    EXPECT_EQ(impressions(), 2);
    const auto& ad = *first;
    // The audio and the image are kept under different base names, and the stored audio file holds
    // the served tone's bytes.
    EXPECT_NE(ad.strBaseAudio, ad.strBaseImage);
    EXPECT_EQ(platform::Files::readFile(ad.strAudioPath), tone("ad"));
}

TEST_F(AdCyclesTest, AnInterstitialWhoseMediaDoNotComeLeavesTheStreamAlone) {
    // The picture's path has no reply, so the media fetch fails even though the ad itself was well
    // formed.
    setReplies("", imageReply("/missing.png", audioTag()));
    startStation(0, 10);
    RunLoop::advance(10);
    // The ad was taken (its impression counts); its media fail on other threads, which may
    // already have ended the cycle by now.
    ASSERT_EQ(requestsFor("/inter"), 1);
    // The media fail on other threads, so the end of the cycle is waited for rather than checked
    // at once.
    ASSERT_TRUE(waitFor([&] { return !screen->bInter; })) << "the cycle ends without the engine";
    EXPECT_EQ(impressions(), 1);
    EXPECT_TRUE(screen->arrAdCache.empty()) << "a broken ad is not kept";
    RunLoop::advance(10);
    // A failed interstitial re-arms at its frequency like any other failed check.
    EXPECT_EQ(requestsFor("/inter"), 2) << "and asks again";
}

// The tap at 30 s re-arms the cycle, so the next ask comes at 60 s. Ending the 7-second pop-up at
// 37 s arms no second timer, so nothing new is asked by 70 s.
TEST_F(AdCyclesTest, ATappedPopupArmsItsCycleOnce) {
    startStation(30, 0);
    RunLoop::advance(30);
    ASSERT_TRUE(screen->bPopup);
    ASSERT_TRUE(overlay().adView->tap());
    EXPECT_FALSE(overlay().close->tap()) << "the close button went with the ad";
    RunLoop::advance(7);
    EXPECT_FALSE(screen->bPopup);
    RunLoop::advance(23);
    EXPECT_EQ(requestsFor("/popup"), 2);
    RunLoop::advance(10);
    EXPECT_EQ(requestsFor("/popup"), 2) << "one timer only";
}

// Forced network ads with no fill and a 1-second delay. The network pop-up (15 s, id "music") is
// shown at 10 s and ends at 11 s. It re-arms for 21 s and ends again at 22 s. The interstitial is
// preloading at 25 s and gives the stream back at 26 s. The ad server is never asked.
TEST_F(AdCyclesTest, ForcedNetworkAdsAskNoAdServerAndEndTheirCycles) {
    delegate.bForceGoogle = true;
    platform::Settings::shared().replace({{"adNetworkFill", false}, {"adNetworkDelay", 1}});
    startStation(10, 25);

    RunLoop::advance(10);
    ASSERT_TRUE(screen->bPopup);
    EXPECT_TRUE(overlayShown());
    EXPECT_TRUE(overlay().curad->googledisplay);
    EXPECT_EQ(overlay().curad->strGoogleID, "music");
    EXPECT_EQ(overlay().curad->duration, 15);
    RunLoop::advance(1);
    EXPECT_FALSE(screen->bPopup) << "a display ad that did not load ends the pop-up";
    EXPECT_FALSE(overlayShown());
    RunLoop::advance(10);
    EXPECT_TRUE(screen->bPopup) << "and its cycle goes on";
    RunLoop::advance(1);
    EXPECT_FALSE(screen->bPopup);

    RunLoop::advance(3);
    ASSERT_TRUE(screen->bInter);
    EXPECT_TRUE(overlay().preloading);
    RunLoop::advance(1);
    delegate.myPlayer->showInterstitial();
    ASSERT_TRUE(overlay().curad);
    EXPECT_TRUE(overlay().curad->googleaudio);
    EXPECT_EQ(overlay().curad->strGoogleID, "music");
    // A zero step runs the tasks that are already due without moving the clock.
    RunLoop::advance(0);
    EXPECT_FALSE(screen->bInter) << "a network audio ad that did not load gives the stream back";
    EXPECT_EQ(requestsFor("/popup") + requestsFor("/inter"), 0);
}

// The real engine on the loopback device, its clock the real one.
class AdEngineTest : public AdServerTest {};

TEST_F(AdEngineTest, AnInterstitialPlaysBetweenTwoTracksThenTheNextTrackFollows) {
    // 20000 bytes from a fixed formula, served as the audio for the "undecodable" case. The ad
    // tone must not be heard there, yet the first and next tracks still follow each other.
    std::string undecodable(20000, '\0');
    for (std::size_t i = 0; i < undecodable.size(); ++i) undecodable[i] = char((i * 7919 + i / 13) % 256);
    const struct {
        const char* name;
        std::string path;
        std::string audio;
        bool adHeard;
    } cases[] = {{"an ad tone", "/tone.mp3", tone("ad"), true},
                 {"undecodable ad audio", "/noise.mp3", undecodable, false}};
    for (const auto& c : cases) {
        server.reply(c.path, CannedReply(200, c.audio, "audio/mpeg"));
        setReplies("", imageReply("/inter.png", audioTag(c.path)));
        // Each case gets a clean recording and a fresh engine with quick timing, which also
        // becomes the one the screen hands interstitials to.
        sound.clear();
        const auto engine = Player::init();
        engine->timing = quickTiming();
        delegate.myPlayer = engine;
        const auto list = cachedTracklist(*engine, {tone("first"), tone("next")});
        list->adinterzone = server.url("/inter") + "?";
        // The 1000-second frequency keeps a timer check out of the case. Instead, the check is run
        // directly with this start's index.
        list->adinterfreq = "1000";
        screen->currentTracklist = list;
        ++screen->adindex;
        screen->checkInterstitial(Version(static_cast<unsigned>(screen->adindex)));
        ASSERT_TRUE(screen->bInter) << c.name;
        // Waits for this case's own ad by its audio URL, because the cache may still hold the
        // previous case's ad.
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(screen->arrAdCache.begin(), screen->arrAdCache.end(),
                               [&](const auto& ad) { return ad->strAudioURL == server.url(c.path); });
        })) << c.name;

        engine->startStream(list, 0);
        const auto locked = [&] { return engine->bLocked.load(); };
        // Renders audio until the engine puts the interstitial up, passing `bLocked` to
        // `renderUntil`.
        ASSERT_TRUE(renderUntil(
            sound, *engine, [&] { return overlayShown(); }, locked))
            << c.name;
        // By the time the overlay shows, the engine reports 3 free buffers.
        EXPECT_EQ(engine->info().freeCount(), 3u) << c.name << ": the queue played down first";
        EXPECT_EQ(shownColour(), std::to_string(kInterColour)) << c.name;
        ASSERT_TRUE(renderUntil(
            sound, *engine, [&] { return recentLevel(sound, kNextHz, 0.1) > 0.2; }, locked))
            << c.name;
        EXPECT_FALSE(screen->bInter) << c.name;
        EXPECT_FALSE(overlayShown()) << c.name;

        // The queue's last buffer of the first track waits behind the ad.
        const auto [firstFrom, firstUntil] = heardSpan(sound, kFirstHz, 0.1);
        const auto [adFrom, adUntil] = heardSpan(sound, kAdHz, 0.1);
        const auto [nextFrom, nextUntil] = heardSpan(sound, kNextHz, 0.1);
        ASSERT_LT(firstFrom, firstUntil) << c.name;
        EXPECT_LT(firstUntil, nextFrom) << c.name;
        if (c.adHeard) {
            EXPECT_LT(firstFrom + frames(0.5), adFrom) << c.name << ": the ad after the first track";
            EXPECT_LT(adFrom + frames(0.8), adUntil) << c.name << ": the whole ad";
            EXPECT_LT(adUntil, nextFrom) << c.name << ": the next track after the ad";
        } else {
            // When a tone is never heard, its span comes back with the start after the end.
            EXPECT_GT(adFrom, adUntil) << c.name << ": no ad tone";
        }
        // `bLinger` is cleared before the stop, and the case waits for `bPlaying` to drop, so the
        // next case starts with no stream still running.
        engine->bLinger = false;
        engine->stopStream();
        ASSERT_TRUE(waitFor([&] { return !engine->bPlaying; })) << c.name;
    }
}

}  // namespace
