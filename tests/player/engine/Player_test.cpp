/*
 * Tests the player engine through the EngineTest fixture, which renders the loopback audio only
 * when a test asks. Each buffer therefore sounds at a point the test picks, and the test measures
 * its level at one frequency with a Goertzel filter. Named tones are built once per suite, each
 * test builds a tracklist from them, and the recording screen counts the engine's calls. TearDown
 * releases any linger before stopping, because a lingering engine keeps playing after a stop.
 */
#include "player/EngineHarness.h"

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "player/engine/Player.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace enginetest;
using testkit::goertzelLevel;

namespace {

class PlayerTest : public EngineTest {
protected:
    static void SetUpTestSuite() {
        // Each name maps to (frequency, seconds) segments; "440 then 880" is 6 s of each, 12 s in
        // all.
        makeSuiteTones({{"440", {{440, 1.0}}},
                        {"660", {{660, 1.0}}},
                        {"880", {{880, 1.0}}},
                        {"660 long", {{660, 6.0}}},
                        {"440 long", {{440, 10.0}}},
                        {"440 then 880", {{440, 6.0}, {880, 6.0}}}});
    }
    void TearDown() override {
        // Must precede the stop: with bLinger set, stopStream leaves the stream playing.
        player->bLinger = false;
        player->stopStream();
        docs.finishWork();
        // Unregisters this test's screen so no later engine reports to it.
        PlayerScreen::setCurrentPlayingView(nullptr);
    }

    // Starts the tracklist and renders until its first track sounds.
    void startAndHear(const std::shared_ptr<XMLTracklist>& list, double frequency) {
        player->startStream(list, 0);
        // Counts the track as heard once the last 0.1 s holds the tone above 0.2.
        ASSERT_TRUE(renderUntil(sound, *player, [&] { return recentLevel(sound, frequency, 0.1) > 0.2; }));
    }


};

TEST_F(PlayerTest, ACachedTracklistPlaysItsTracksInOrderAndReportsEachOne) {
    const auto list = cachedTracklist(*player, {tone("440"), tone("660"), tone("880")});
    player->startStream(list, 0);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return info().readIndex >= 3; }));
    sound.render(1.0);  // what is queued plays out

    const auto mono = sound.mono();
    const auto first = testkit::firstNonSilentFrame(mono);
    const auto last = testkit::lastNonSilentFrame(mono);
    ASSERT_TRUE(first && last);
    // The three seconds, less at most one read the parser took before the queue existed at the
    // start and the part of a buffer never filled at the end.
    EXPECT_NEAR(static_cast<double>(*last - *first) / testkit::LoopbackAudio::kRate, 2.75, 0.3);
    // The same three slot windows as the end-to-end test; the two 660 Hz checks below 0.05 show
    // neither neighbouring slot carries the middle tone.
    const std::size_t window = frames(0.2);
    EXPECT_GT(goertzelLevel(mono, *first + frames(0.3), window, 440), 0.2);
    EXPECT_GT(goertzelLevel(mono, *first + frames(1.25), window, 660), 0.2);
    EXPECT_GT(goertzelLevel(mono, *first + frames(2.2), window, 880), 0.2);
    EXPECT_LT(goertzelLevel(mono, *first + frames(0.3), window, 660), 0.05);
    EXPECT_LT(goertzelLevel(mono, *first + frames(2.2), window, 660), 0.05);

    // Expects one playing event per track, in list order.
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackPlaying), (std::vector<int>{0, 1, 2}));
    // Ends on the index of the last track played.
    EXPECT_EQ(list->startindex, 2);
    for (const auto& track : list->tracks()) EXPECT_TRUE(track->listened);
    EXPECT_TRUE(player->bPlaying);

    player->stopStream();
    // Expects exactly one stationComplete for the one stop.
    ASSERT_TRUE(waitFor([&] { return !player->bPlaying && screen->calls("stationComplete") == 1; }));
    EXPECT_FALSE(player->bStopping);
    EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
    // Checks that every screen call came on the main thread.
    EXPECT_FALSE(screen->offMainThread());
}

TEST_F(PlayerTest, ATrackFileThatCannotBeOpenedIsReportedToTheScreen) {
    const auto list = cachedTracklist(*player, {tone("440")});
    // Removes the file after the list is built, so the open fails only once playback starts.
    std::filesystem::remove(list->trackAt(0)->filename.get());
    player->startStream(list, 0);
    ASSERT_TRUE(waitFor([&] { return screen->calls("onFail") > 0; }));
    EXPECT_EQ(screen->failure(), "Error playing station. Please try again later");
}

TEST_F(PlayerTest, TogglePauseDoesNothingWithoutAQueueOrWhileLockedCallingOrStarving) {
    // No stream has started, so the toggle is ignored.
    player->togglePause();
    EXPECT_FALSE(player->bPaused) << "without a queue";

    const auto list = cachedTracklist(*player, {tone("440 long")});
    startAndHear(list, 440);
    const auto renderAndHear = [&] {
        renderFor(sound, *player, 0.2, [&] { return player->bPaused || player->bLocked; });
        return recentRms(sound, 0.1) > 0.1;
    };
    // Each flag in turn blocks the toggle; once cleared, audio must still sound, so the flag did
    // not stop playback.
    for (auto* flag : {&player->bLocked, &player->bCalling, &info().bStarving}) {
        *flag = true;
        player->togglePause();
        EXPECT_FALSE(player->bPaused);
        *flag = false;
        EXPECT_TRUE(renderAndHear()) << "still playing";
    }
    player->togglePause();
    EXPECT_TRUE(player->bPaused);
    EXPECT_FALSE(renderAndHear()) << "paused";
    player->togglePause();
    EXPECT_FALSE(player->bPaused);
    EXPECT_TRUE(renderAndHear()) << "playing again";
}

TEST_F(PlayerTest, VolumeAndMuteChangeTheRenderedLevelOnceAudioRuns) {
    // Before playback runs, volume and mute changes are ignored: fVolume stays 1.0 and bMute stays
    // false.
    player->adjustVolume(0.2);
    player->toggleMute();
    EXPECT_EQ(player->fVolume, 1.0f) << "before playback runs";
    EXPECT_FALSE(player->bMute);

    const auto list = cachedTracklist(*player, {tone("440 long")});
    startAndHear(list, 440);
    renderFor(sound, *player, 0.2);
    // Serves as the reference level at volume 1.0 for the ratios below.
    const double full = recentLevel(sound, 440);

    player->adjustVolume(0.5);
    EXPECT_EQ(player->fVolume, 0.5f);
    renderFor(sound, *player, 0.3);
    // Expects the level to scale with the volume: if full is 0.6, 0.5 volume should read about
    // 0.3, within 0.05 of the ratio.
    EXPECT_NEAR(recentLevel(sound, 440) / full, 0.5, 0.05);

    player->toggleMute();
    EXPECT_TRUE(player->bMute);
    renderFor(sound, *player, 0.3);
    // Mute must bring the output under 0.001 RMS, not just lower it.
    EXPECT_LT(recentRms(sound), 0.001);

    player->toggleMute();
    renderFor(sound, *player, 0.3);
    // Unmuting returns to the 0.5 set before the mute, not to 1.0.
    EXPECT_NEAR(recentLevel(sound, 440) / full, 0.5, 0.05) << "back to the volume set";

    player->stopStream();
    // Volume changes are ignored again after the stop.
    player->adjustVolume(0.9);
    EXPECT_EQ(player->fVolume, 0.5f) << "after the stop";
}

TEST_F(PlayerTest, SkipsMoveInsideTheTrackAndTellTheScreen) {
    const auto list = cachedTracklist(*player, {tone("440 then 880")});
    startAndHear(list, 440);

    // 30 s on passes the 12 s downloaded: playback lands 5 s before their end, in the 880 Hz half.
    // Applied as the queue asks for more.
    player->adjusttrack(30);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return screen->calls("onSkipDone") == 1; }));
    // Goes back to -1 once the queued seek has been applied.
    EXPECT_EQ(info().pendingSeek, -1);
    // Clears the capture so that only audio read after the skip is measured.
    sound.clear();
    renderFor(sound, *player, 0.6);
    EXPECT_GT(recentLevel(sound, 880), 0.2);
    EXPECT_LT(peakLevel(sound, 440), 0.1) << "nothing read before the skip sounds after it";

    // Thirty seconds back from about 7 s goes below zero, and playback lands at the start, in the
    // 440 Hz half.
    player->adjusttrack(-30);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return screen->calls("onSkipDone") == 2; }));
    renderFor(sound, *player, 0.6);
    EXPECT_GT(recentLevel(sound, 440), 0.2) << "back at the start";
}

TEST_F(PlayerTest, ASwitchToACachedTrackPlaysAtOnceAndToOneWithLittleAheadGoesSilent) {
    const auto list = cachedTracklist(*player, {tone("440 long"), tone("880")});
    // Three of its six seconds downloaded: not enough ahead to play on.
    auto partial = stationTrack("partial", static_cast<std::int64_t>(tone("660 long").size()));
    // Downloads half of a six-second tone, which is 3 s.
    download(*player, *partial, tone("660 long").substr(0, tone("660 long").size() / 2));
    list->appendChild(partial);
    startAndHear(list, 440);

    // Index 1 is the cached 880 Hz track, so the switch needs no download.
    player->switchtrack(1);
    ASSERT_TRUE(waitFor([&] { return screen->calls("onBuffered") == 1; }));
    sound.clear();
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return recentLevel(sound, 880, 0.1) > 0.2; }));
    EXPECT_LT(peakLevel(sound, 440), 0.1) << "once switched, nothing read of the old track sounds";
    EXPECT_EQ(player->getPlayingIndex(), 1);
    // Expects index 1 to be reported twice after the switch.
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackPlaying), (std::vector<int>{0, 1, 1}));
    EXPECT_FALSE(info().bStarving);

    // Switching to the half-downloaded track starves playback and asks the download to restart
    // there.
    player->switchtrack(2);
    ASSERT_TRUE(waitFor([&] { return info().bStarving.load(); }));
    EXPECT_EQ(info().pendingRestart, 2) << "the download is asked to move there";
    renderFor(sound, *player, 0.5, [] { return true; });
    // Checks that nothing sounds while the player starves.
    EXPECT_LT(recentRms(sound, 0.4), 0.001);
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackPlaying), (std::vector<int>{0, 1, 1, 2}));
    // The starving switch brings no second onBuffered.
    EXPECT_EQ(screen->calls("onBuffered"), 1);

    // Back to a cached track: playback goes on.
    player->switchtrack(0);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return recentLevel(sound, 440, 0.1) > 0.2; }));
    EXPECT_FALSE(info().bStarving);
}

TEST_F(PlayerTest, PlaybackThatCatchesUpWithTheDownloadPausesAndAfterTheGraceAsksForItAgain) {
    auto list = std::make_shared<XMLTracklist>();
    list->cached = true;
    auto partial = stationTrack("partial", static_cast<std::int64_t>(tone("660 long").size()));
    // Downloads only a third of the six-second tone, about 2 s, so playback soon catches up.
    download(*player, *partial, tone("660 long").substr(0, tone("660 long").size() / 3));
    list->appendChild(partial);
    player->startStream(list, 0);

    ASSERT_TRUE(renderUntil(sound, *player, [&] { return screen->calls("onStarving") > 0; },
                            [&] { return info().bStarving.load(); }));
    EXPECT_TRUE(info().bStarving);
    EXPECT_TRUE(info().bAbortChunk);
    const auto first = testkit::firstNonSilentFrame(sound.mono());
    ASSERT_TRUE(first) << "what was there played";
    EXPECT_GT(testkit::goertzelLevel(sound.mono(), *first + frames(0.1), frames(0.3), 660), 0.2);
    sound.clear();
    sound.render(0.5);
    // Expects silence while the download is dry, yet bPlaying stays true.
    EXPECT_LT(testkit::rms(sound.mono(), 0, sound.frames()), 0.001) << "paused while dry";
    EXPECT_TRUE(player->bPlaying);
}

TEST_F(PlayerTest, ASwitchDuringTheGraceReturnsAtOnce) {
    // Makes the grace so long that it cannot run out during the test.
    player->timing.starvingGrace = 3600;
    auto list = std::make_shared<XMLTracklist>();
    list->cached = true;
    auto partial = stationTrack("partial", static_cast<std::int64_t>(tone("660 long").size()));
    download(*player, *partial, tone("660 long").substr(0, tone("660 long").size() / 3));
    list->appendChild(partial);
    // Appends a fully cached 880 Hz track, taken from a second list, after the partial one.
    list->appendChild(cachedTracklist(*player, {tone("880")})->trackAt(0));
    player->startStream(list, 0);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return info().bStarving.load(); }));

    // During the grace the switch is only stored, not taken, and no onStarving is sent.
    player->switchtrack(1);
    EXPECT_EQ(info().pendingSwitch, 1) << "taken once the grace is over";
    EXPECT_EQ(screen->calls("onStarving"), 0);
    EXPECT_FALSE(info().bAbortChunk);
    // The stop ends the grace, so every thread ends.
    player->stopStream();
    EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
    EXPECT_EQ(screen->calls("onStarving"), 0);
}

// Runs with googleaudio false and true.
class InterstitialTest : public PlayerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InterstitialTest, WaitsForThreeFreeBuffersThenTheScreenShowsItAndTheNextTrackFollows) {
    const bool networkAd = GetParam();
    auto ad = std::make_shared<CachedAd>();
    ad->googleaudio = networkAd;
    std::size_t freeWhenShown = 0;
    // Records the free buffer count at the moment showBusy is called; the test expects 3.
    screen->onShowBusy = [&] { freeWhenShown = info().freeCount(); };
    const auto list = cachedTracklist(*player, {tone("440"), tone("880")});
    player->setIntersitial(ad);
    player->startStream(list, 0);

    ASSERT_TRUE(renderUntil(sound, *player, [&] { return screen->busy->ad() != nullptr; },
                            [&] { return player->bLocked.load(); }));
    EXPECT_EQ(freeWhenShown, 3u);
    EXPECT_TRUE(player->bInter);
    EXPECT_EQ(screen->calls("showBusy"), 1);
    // The kind shown follows the ad's googleaudio flag.
    EXPECT_EQ(screen->busy->shown(), networkAd ? "googleaudio" : "inter");
    EXPECT_EQ(screen->busy->ad(), ad);
    // The index has already moved to the next track while the ad shows.
    EXPECT_EQ(player->getPlayingIndex(), 1);
    sound.clear();
    renderFor(sound, *player, 0.5, [] { return true; });
    // Checks that the next track stays below 0.02 until the ad is done.
    EXPECT_LT(recentLevel(sound, 880, 0.5), 0.02) << "the next track waits for the ad";

    // interDone clears bLocked and bInter, then the 880 Hz track plays and adds no extra playing
    // event.
    player->interDone(ad);
    EXPECT_EQ(screen->doneAd(), ad);
    EXPECT_FALSE(player->bLocked);
    EXPECT_FALSE(player->bInter);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return recentLevel(sound, 880, 0.1) > 0.2; }));
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackPlaying), (std::vector<int>{0, 1}));
    EXPECT_FALSE(screen->offMainThread());
}

INSTANTIATE_TEST_SUITE_P(AdKinds, InterstitialTest, ::testing::Bool());

TEST_F(PlayerTest, NoInterstitialWhileTheScreenIsHidden) {
    // While the screen is hidden, the ad is skipped: the next track plays with no lock and no
    // showBusy call.
    screen->hiding = true;
    player->setIntersitial(std::make_shared<CachedAd>());
    const auto list = cachedTracklist(*player, {tone("440"), tone("880")});
    player->startStream(list, 0);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return recentLevel(sound, 880, 0.1) > 0.2; }));
    EXPECT_FALSE(player->bLocked);
    EXPECT_EQ(screen->calls("showBusy"), 0);
}

TEST_F(PlayerTest, ALingeringEngineKeepsPlayingAfterTheStopUntilReleasedAndASecondStopDoesNothing) {
    const auto list = cachedTracklist(*player, {tone("440 long")});
    startAndHear(list, 440);
    // Set before the stop so that the stop lingers instead of ending playback.
    player->bLinger = true;
    player->stopStream();
    bool ran = false;
    platform::RunLoop::post([&] { ran = true; });
    player->stopStream();
    EXPECT_FALSE(ran) << "the second stop does not even turn the main loop";
    // Playback stays on while the stop lingers: bPlaying and bStopping are both true.
    ASSERT_TRUE(waitFor([&] { return player->bLingering.load(); }));
    sound.clear();
    sound.render(0.2);
    EXPECT_GT(recentLevel(sound, 440), 0.2) << "what is queued plays on";
    EXPECT_TRUE(player->bPlaying);
    EXPECT_TRUE(player->bStopping);

    // Clearing the linger lets the pending stop finish.
    player->bLinger = false;
    ASSERT_TRUE(waitFor([&] { return !player->bPlaying; }));
    EXPECT_FALSE(player->bLingering);
    EXPECT_FALSE(player->bStopping);
    EXPECT_TRUE(info().bAudioDone);
    EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds)) << "the three threads end";
    sound.clear();
    sound.render(0.2);
    EXPECT_LT(recentRms(sound), 0.001);
    // Both stops together end the station only once.
    EXPECT_EQ(screen->calls("stationComplete"), 1);
}

}  // namespace
