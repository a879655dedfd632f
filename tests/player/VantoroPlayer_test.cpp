// The player command as a page calls it through the bridge: the screen it drives, its busy and
// error events, the background sound's time reports run in a real script page with the page
// library, and the copies of sounds from a developer's test server.
#include "player/VantoroPlayer.h"

#include "PlayerScreenFixture.h"

#include "core/app/VantoroDelegate.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/io/Files.h"
#include "platform/media/Video.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/web/HeadlessWebEngine.h"
#include "player/PlayerSubsystem.h"
#include "player/records/XMLNode.h"
#include "player/screen/PlayingView.h"
#include "testkit/BridgeAddress.h"
#include "testkit/AudioFixtures.h"
#include "testkit/BuildPaths.h"
#include "testkit/HarnessWebView.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using platform::RunLoop;

namespace {

constexpr const char* kStationId = "123456";
// The one shoutcast address the cases accept: plain lower-case http with nothing before it.
constexpr const char* kStream = "http://127.0.0.1:9/stream";

// The master view of an application with streaming whose page is a script harness holding the
// page library, a tablet player screen and the sound device on loopback; time is virtual, so
// a start queued by a test never runs.
class VantoroPlayerTest : public PlayerScreenTest {
protected:
    // "app/1.0" comes back as the prefix of the local server's podcast path,
    // "/app/1.0/casts/show.mp4".
    VantoroPlayerTest() : PlayerScreenTest("app/1.0") {}

    void SetUp() override {
        // Timers fire only as far as a test advances the virtual clock; advance(0) runs what is
        // already due.
        RunLoop::useVirtualClock(true);
        registerPlayerSubsystem();
        // The subsystem and the tablet screen factory are in place before the base SetUp runs.
        VantoroViewController::setPlayerScreenFactory([] {
            PlayingView::Environment tablet;
            tablet.tablet = true;
            return PlayingView::init(std::move(tablet));
        });
        PlayerScreenTest::SetUp();
        config = testkit::harnessConfig(appDirectory);
        config->hasStreaming = true;
        webView()->setConfig(config);
        // Every script the web view evaluates runs in the harness page, and one that throws fails
        // the test with its text and the script.
        webView()->headless()->setScriptSink([this](const std::string& script) {
            const auto result = page.evaluate(script);
            EXPECT_FALSE(result.threw) << result.text << "\n" << script;
        });
        // The built page library must load first, since the events and the Vantoro.AudioInfo that
        // the reports build come from it.
        const auto library = platform::Files::readFile(testkit::paths::builtBundle() / "vantoro_iphone.js");
        ASSERT_TRUE(library);
        ASSERT_FALSE(page.evaluate(*library).threw);
        // The tests reach into PlayingView's fields, so the player view must be one.
        screen = std::dynamic_pointer_cast<PlayingView>(controller->getPlayerView());
        ASSERT_TRUE(screen);
    }

    void TearDown() override {
        // Background sound and video are stopped, the static test-local cache is emptied so copies
        // do not carry into the next test, and the local server port goes back to 58888 after the
        // podcast test moved it.
        screen->stopAudio();
        if (const auto video = screen->videoPlayer.exchange(nullptr)) video->stop();
        VantoroPlayer::testLocalCached().clear();
        setLocalServerPort(58888);
        PlayerScreenTest::TearDown();
    }

    std::shared_ptr<VantoroWebView> webView() const { return controller->getWebView(); }

    // Calls the command through the bridge and runs what it posted.
    void call(const std::string& method, const std::vector<std::string>& arguments = {}, bool settle = true) {
        // The navigation to the bridge address is expected to return false; advance(0) then runs
        // what the command posted, while settle=false leaves that work queued so a test sees only
        // the state the call itself left.
        EXPECT_FALSE(webView()->headless()->simulateNavigation(testkit::bridgeAddress("VantoroPlayer", method, arguments)));
        if (settle) RunLoop::advance(0);
    }

    // The names of the page's events since the last call.
    std::vector<std::string> newEvents() {
        // Only events after the last read are returned, and seen moves to the end, so each event
        // is reported once and a bare call discards the pending ones.
        std::vector<std::string> names;
        for (std::size_t i = seen; i < page.events().size(); ++i) names.push_back(page.events()[i].name);
        seen = page.events().size();
        return names;
    }

    int audioInfoScripts() const {
        const auto& scripts = webView()->headless()->evaluatedScripts();
        // Each time report assigns a new AudioInfo, so counting those scripts counts the reports.
        return int(std::count_if(scripts.begin(), scripts.end(), [](const std::string& script) {
            return script.starts_with("Vantoro.player.audioInfo = new Vantoro.AudioInfo(");
        }));
    }

    // The AudioInfo that the latest report left in the page.
    nlohmann::json audioInfo() { return page.global("Vantoro")["player"]["audioInfo"]; }

    void writeTone(const std::string& name, double seconds) {
        // Folders in the name, such as "sounds/", are made first; the file is a 440 Hz WAV of the
        // given length.
        std::filesystem::create_directories((appDirectory / name).parent_path());
        testkit::writeSoundFile(appDirectory / name, testkit::SoundFormat::Wav, {.tones = {{440, seconds}}});
    }

    std::shared_ptr<AppConfig> config;
    testkit::ScriptHarness page;
    std::size_t seen = 0;
};

// A call without its arguments reads them as empty texts: the errors a page can act on, and
// nothing else.
TEST_F(VantoroPlayerTest, CallsWithoutArgumentsGiveTheirErrorsOrNothing) {
    struct Case {
        const char* method;
        std::vector<std::string> events;
    };
    // The three starts report their error event, the two audio setters still report their set
    // event, and the rest stay silent.
    const Case cases[] = {
        {"startStation", {"vantoro.player.station.error"}},
        {"startShoutcast", {"vantoro.player.shoutcast.error"}},
        {"playPodcast", {"vantoro.player.podcast.error"}},
        {"setAudioVolume", {"vantoro.player.audio.volume.set"}},
        {"setAudioCurrentTime", {"vantoro.player.audio.currenttime.set"}},
        {"setColors", {}},
        {"setPosition", {}},
        {"volume", {}},
        {"unloadSound", {}},
        {"unloadAllSounds", {}},
        {"stopAudio", {}},
        {"toggleAudio", {}},
        {"pauseAudio", {}},
        {"resumeAudio", {}},
        {"stopUpdatingAudioTime", {}},
        {"stop", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        call(c.method);
        EXPECT_EQ(newEvents(), c.events);
    }
    // None of the empty calls queued a node for the screen.
    EXPECT_TRUE(screen->myNodeQueue.empty());
    EXPECT_EQ(screen->lastPlaying(), "") << "a stop forgets what the podcast call named";
}

TEST_F(VantoroPlayerTest, AStationStartsOnTheScreenAndTheSecondCallOnlyShowsIt) {
    struct Case {
        std::string resume;
        bool resumeMode;
    };
    // Each case clears the last playing name, the queue and bStarting so the start is taken
    // afresh; its posted work is left unrun (settle false).
    for (const auto& c : {Case{"true", true}, Case{"false", false}}) {
        SCOPED_TRACE(c.resume);
        screen->setLastPlaying("");
        screen->myNodeQueue.clear();
        screen->bStarting = false;
        call("startStation", {kStationId, c.resume, "false"}, false);
        ASSERT_EQ(screen->myNodeQueue.size(), 1u);
        EXPECT_EQ(screen->myNodeQueue.front()->nodeid.get(), kStationId);
        EXPECT_EQ(screen->myNodeQueue.front()->nodeshout.get(), "");
        // The second argument, "true" or "false", sets resume mode.
        EXPECT_EQ(screen->bResumeMode, c.resumeMode);
        EXPECT_EQ(screen->lastPlaying(), kStationId);
        EXPECT_FALSE(webView()->isHidden()) << "the page stays in front";
    }

    // The same station again, while its start still runs: no busy event, no second start.
    call("startStation", {kStationId, "false", "true"}, false);
    // With its third argument "true", the repeated call hides the page and shows the screen, but
    // the queue keeps its one node.
    EXPECT_EQ(screen->myNodeQueue.size(), 1u);
    EXPECT_TRUE(webView()->isHidden());
    EXPECT_FALSE(screen->isHidden());
    EXPECT_TRUE(newEvents().empty());
}

TEST_F(VantoroPlayerTest, AShoutcastStartsOnlyFromAPlainWebAddress) {
    struct Case {
        std::string address;
        bool starts;
    };
    const Case cases[] = {
        {"", false},
        {"ftp://127.0.0.1/stream", false},
        {"https://127.0.0.1/stream", false},
        {"HTTP://127.0.0.1/stream", false},
        {" http://127.0.0.1/stream", false},
        {kStream, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        call("startShoutcast", {c.address, "true"}, false);
        EXPECT_EQ(screen->myNodeQueue.size(), c.starts ? 1u : 0u);
        EXPECT_EQ(webView()->isHidden(), c.starts) << "shown only for a start";
        // A refusal's error event is posted, so it appears only after advance(0).
        if (c.starts) continue;
        RunLoop::advance(0);
        EXPECT_EQ(newEvents(), std::vector<std::string>{"vantoro.player.shoutcast.error"});
    }
    ASSERT_EQ(screen->myNodeQueue.size(), 1u);
    EXPECT_EQ(screen->myNodeQueue.front()->nodeshout.get(), kStream);
    EXPECT_EQ(screen->myNodeQueue.front()->nodeid.get(), "");
    EXPECT_EQ(screen->lastPlaying(), kStream);

    // The address playing already: the resume mode goes, nothing starts.
    screen->bStarting = false;
    // bStarting is cleared so the call gets past the busy check to the case of the address already
    // playing.
    screen->bResumeMode = true;
    call("startShoutcast", {kStream, "true"}, false);
    EXPECT_FALSE(screen->bResumeMode);
    EXPECT_EQ(screen->myNodeQueue.size(), 1u);
}

TEST_F(VantoroPlayerTest, StartsWhileTheScreenIsBusyOnlyTellThePage) {
    writeTone("loop.wav", 2.0);
    // The three states that make the screen busy: a start under way, a background sound in
    // adPlayer, and a video in videoPlayer.
    const std::vector<std::pair<std::string, std::function<void()>>> busyStates = {
        {"a start under way", [this] { screen->bStarting = true; }},
        {"a background sound", [this] { screen->startAudio("loop.wav", true); }},
        {"a video", [this] { screen->videoPlayer.store(platform::media::Video::create("http://127.0.0.1:9/clip.mp4")); }},
    };
    for (const auto& [name, makeBusy] : busyStates) {
        SCOPED_TRACE(name);
        makeBusy();
        ASSERT_TRUE(screen->bStarting || screen->adPlayer.load() || screen->videoPlayer.load());
        // Work posted while the screen was made busy is run and its events are dropped, so only
        // the two busy events are compared.
        RunLoop::advance(0);
        newEvents();
        call("startStation", {kStationId, "true", "true"});
        call("startShoutcast", {kStream, "true"});
        EXPECT_EQ(newEvents(), (std::vector<std::string>{"vantoro.player.station.busy", "vantoro.player.shoutcast.busy"}));
        EXPECT_TRUE(screen->myNodeQueue.empty());
        EXPECT_FALSE(webView()->isHidden());
        // Each state is undone so that the next case is busy only through its own state.
        screen->bStarting = false;
        screen->stopAudio();
        if (const auto video = screen->videoPlayer.exchange(nullptr)) video->stop();
    }
}

TEST_F(VantoroPlayerTest, WithoutStreamingStartsDoNothing) {
    // With streaming off, even invalid starts give no event, name nothing and leave the page in
    // front.
    config->hasStreaming = false;
    call("startStation", {kStationId, "true", "true"});
    call("startStation", {"", "true", "true"});
    call("startShoutcast", {kStream, "true"});
    call("startShoutcast", {"ftp://x", "true"});
    EXPECT_TRUE(newEvents().empty());
    EXPECT_TRUE(screen->myNodeQueue.empty());
    EXPECT_EQ(screen->lastPlaying(), "");
    EXPECT_FALSE(webView()->isHidden());
}

TEST_F(VantoroPlayerTest, ShowAndHideSwapThePageAndThePlayer) {
    call("show");
    EXPECT_TRUE(webView()->isHidden());
    EXPECT_FALSE(screen->isHidden());
    call("hide");
    EXPECT_FALSE(webView()->isHidden());
    RunLoop::advance(1.0);  // the player screen fades out
    EXPECT_TRUE(screen->isHidden());
    EXPECT_EQ(newEvents(), (std::vector<std::string>{"vantoro.player.show", "vantoro.player.hide"}));
}

TEST_F(VantoroPlayerTest, ColoursAndPositionsReachTheScreen) {
    // Before any start: the screen makes its views, so the colours are kept for later.
    call("setColors", {"", "", "", ""});
    ASSERT_TRUE(screen->myProgress);
    const auto done = screen->myProgress->doneColor();
    // The four arguments are the back, tint, done and mark colours; surrounding spaces are
    // trimmed, as " #708090 " shows.
    call("setColors", {"#102030", "#405060", "", " #708090 "});
    EXPECT_EQ(screen->myProgress->backColor(), PlayingView::makeColor("#102030"));
    EXPECT_EQ(screen->myProgress->tintColor(), PlayingView::makeColor("#405060"));
    EXPECT_EQ(screen->myProgress->doneColor(), done) << "an empty colour is left as it was";
    EXPECT_EQ(screen->myProgress->markColor(), PlayingView::makeColor("#708090"));

    // Portrait takes the first two numbers and landscape the last two; "x" does not parse and
    // gives 0.
    call("setPosition", {"10.5", "20", "-3", "x"});
    EXPECT_EQ(screen->portraitPosition, (platform::ui::Point{10.5, 20}));
    EXPECT_EQ(screen->landscapePosition, (platform::ui::Point{-3, 0}));
}

TEST_F(VantoroPlayerTest, APolyphonyBelowOneLoadsOnePlayer) {
    writeTone("hit.wav", 0.2);
    struct Case {
        std::vector<std::string> arguments;
        std::size_t players;
    };
    // The count is the second argument, or 1 when it is missing, zero, negative or not a number;
    // each load sets the pool's size, so 3 is followed by 1 rather than 4.
    const Case cases[] = {
        {{"hit.wav"}, 1}, {{"hit.wav", "3"}, 3}, {{"hit.wav", "0"}, 1}, {{"hit.wav", "-3"}, 1}, {{"hit.wav", "many"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        call("loadSound", c.arguments);
        EXPECT_EQ(screen->mySoundPool["hit.wav"].size(), c.players);
    }
    call("unloadSound", {"hit.wav"});
    // Unloading removes the name from the pool entirely, and none of these calls gives a page
    // event.
    EXPECT_FALSE(screen->mySoundPool.contains("hit.wav"));
    EXPECT_TRUE(newEvents().empty());
}

TEST_F(VantoroPlayerTest, TheBackgroundSoundIsNamedLastPlayingUntilItStops) {
    writeTone("loop.wav", 2.0);
    call("startAudio", {"loop.wav"});
    EXPECT_EQ(screen->lastPlaying(), "loop.wav");
    ASSERT_TRUE(screen->adPlayer.load());
    // numberOfLoops is 0 without the loop argument and -1 with "true".
    EXPECT_FALSE(screen->adPlayer.load()->numberOfLoops()) << "no loop without the argument";
    call("startAudio", {"loop.wav", "true"});
    EXPECT_EQ(screen->adPlayer.load()->numberOfLoops(), -1);
    call("stopAudio");
    EXPECT_EQ(screen->lastPlaying(), "");
    EXPECT_FALSE(screen->adPlayer.load());
    // The second start stops the first sound before starting again, so the events run start, stop,
    // start, stop.
    EXPECT_EQ(newEvents(), (std::vector<std::string>{"vantoro.player.audio.start", "vantoro.player.audio.stop",
                                                     "vantoro.player.audio.start", "vantoro.player.audio.stop"}));
}

// The page's listener reads the new time when the event comes.
TEST_F(VantoroPlayerTest, SettingTheTimeTellsThePageTheSoundsTimeAndLength) {
    writeTone("loop.wav", 3.0);
    ASSERT_FALSE(page.evaluate(R"JS(
        var heard = null;
        document.addEventListener('vantoro.player.audio.currenttime.set', function () {
            heard = [Vantoro.player.audioInfo.currentTime, Vantoro.player.audioInfo.length];
        });
    )JS").threw);
    call("setAudioCurrentTime", {"1.5"});
    // Without a sound the page hears 0 and 0, yet the screen keeps 1.5 as its time.
    EXPECT_EQ(page.global("heard"), (nlohmann::json{0, 0})) << "no sound yet";
    EXPECT_FLOAT_EQ(screen->audioCurrentTime, 1.5f);

    call("startAudio", {"loop.wav"});
    call("setAudioCurrentTime", {"2.25"});
    const auto heard = page.global("heard");
    // With the three-second sound started, the page's listener sees the set time 2.25 and the
    // length 3.0.
    EXPECT_NEAR(heard[0].get<double>(), 2.25, 0.01);
    EXPECT_NEAR(heard[1].get<double>(), 3.0, 0.01);

    call("setAudioVolume", {"0.25"});
    // The volume argument reaches the background sound's player.
    EXPECT_FLOAT_EQ(screen->adPlayer.load()->volume(), 0.25f);
}

TEST_F(VantoroPlayerTest, TimeReportsComeAtTheAskedIntervalUntilStopped) {
    writeTone("loop.wav", 3.0);
    screen->setAudioCurrentTime(1.5f);
    call("startAudio", {"loop.wav"});
    call("startUpdatingAudioTime", {"500"});
    RunLoop::advance(1.0);
    // At 500 ms, one virtual second gives two reports.
    EXPECT_EQ(audioInfoScripts(), 2);
    EXPECT_NEAR(audioInfo()["currentTime"].get<double>(), 1.5, 0.05) << "the device rendered nothing meanwhile";
    EXPECT_NEAR(audioInfo()["length"].get<double>(), 3.0, 0.01);

    // A new call replaces the timer instead of adding a second one.
    call("startUpdatingAudioTime", {"250"});
    RunLoop::advance(1.0);
    // At 250 ms the next second gives four more, six in all; two timers side by side would have
    // given eight.
    EXPECT_EQ(audioInfoScripts(), 2 + 4);

    // Below 20 ms the reports come every 20 ms.
    for (const char* tooShort : {"0", "5", "-100"}) {
        SCOPED_TRACE(tooShort);
        const int before = audioInfoScripts();
        call("startUpdatingAudioTime", {tooShort});
        // A little past the tenth tick, which sums of 0.02 s reach only roughly.
        RunLoop::advance(0.21);
        // Each of 0, 5 and -100 gives ten reports in 0.21 s, one every 20 ms.
        EXPECT_EQ(audioInfoScripts() - before, 10);
    }

    call("stopUpdatingAudioTime");
    const int stopped = audioInfoScripts();
    RunLoop::advance(2.0);
    // After stopUpdatingAudioTime, two more seconds add no report.
    EXPECT_EQ(audioInfoScripts(), stopped);

    // Without a background sound the report is zero and zero.
    call("stopAudio");
    call("startUpdatingAudioTime", {"100"});
    RunLoop::advance(0.1);
    // One 100 ms interval of virtual time is enough for the first report after stopAudio.
    EXPECT_EQ(audioInfo(), (nlohmann::json{{"currentTime", 0}, {"length", 0}}));
}

// Without a station playing, the skips only give their first-use hint, once for both.
TEST_F(VantoroPlayerTest, TheSkipsReachTheScreen) {
    // bWarnSkip false means the hint has not been seen; rewind shows it, and dismissing it sets
    // bWarnSkip.
    screen->bWarnSkip = false;
    call("rewind");
    ASSERT_EQ(platform::ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(platform::ui::AlertView::visibleAlerts().front()->title(), "Skipping in Track");
    platform::ui::AlertView::visibleAlerts().front()->dismissWithClickedButtonIndex(0);
    EXPECT_TRUE(screen->bWarnSkip);
    call("ffwd");
    // ffwd then shows no second hint.
    EXPECT_TRUE(platform::ui::AlertView::visibleAlerts().empty());
}

// A podcast in the application folder plays from the local server, on its configured port.
TEST_F(VantoroPlayerTest, ALocalPodcastPlaysFromTheLocalServer) {
    testkit::LoopbackServer local;
    // The podcast server is pointed at the test's loopback server, and TearDown restores the port.
    setLocalServerPort(local.port());
    std::filesystem::create_directories(appDirectory / "casts");
    ASSERT_TRUE(platform::Files::writeAtomic(appDirectory / "casts" / "show.mp4", "not really a video"));
    ASSERT_TRUE(platform::Files::writeAtomic(documents.root() / "Documents" / "outside.mp4", "elsewhere"));

    // A missing file, a path leaving the application folder and a folder are each refused with the
    // error event, are still named as last playing, and fetch nothing.
    for (const char* refused : {"casts/missing.mp4", "../outside.mp4", "casts"}) {
        SCOPED_TRACE(refused);
        call("playPodcast", {refused});
        EXPECT_EQ(newEvents(), std::vector<std::string>{"vantoro.player.podcast.error"});
        EXPECT_EQ(screen->lastPlaying(), refused);
    }
    EXPECT_TRUE(local.requests().empty());

    call("playPodcast", {"casts/show.mp4"});
    EXPECT_EQ(screen->lastPlaying(), "casts/show.mp4");
    // The podcast's name is the file's name without its extension.
    EXPECT_EQ(screen->podcastName, "show");
    // The local server answers on a real thread, so real time is pumped, for up to 30 s.
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return !local.requests().empty(); }, 30));
    // The path is the fixture's "app/1.0" followed by the podcast's own path.
    EXPECT_EQ(local.requests().front().path, "/app/1.0/casts/show.mp4");
}

// The developer's test server holds the application's files beside its page.
class TestCopyTest : public VantoroPlayerTest {
protected:
    void SetUp() override {
        VantoroPlayerTest::SetUp();
        // Marks the run as a developer's test, which the copies need; served.wav is what the
        // server replies with for sounds/hit.wav, and the page sits under /dev/app/ so the sound's
        // path resolves beside it.
        delegate.isTestLocal = true;
        testkit::writeSoundFile(documents.root() / "served.wav", testkit::SoundFormat::Wav, {.tones = {{440, 0.2}}});
        server.reply("/dev/app/sounds/hit.wav", testkit::CannedReply(200, testkit::readBytes(documents.root() / "served.wav"), "audio/wav"));
        webView()->loadURL(server.url("/dev/app/index.html"));
        ASSERT_EQ(webView()->currentURL(), server.url("/dev/app/index.html"));
    }

    int copies() const {
        // Counts only the requests for hit.wav, that is, the copies made.
        const auto requests = server.requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [](const auto& request) { return request.path == "/dev/app/sounds/hit.wav"; }));
    }

    testkit::LoopbackServer server;
};

TEST_F(TestCopyTest, ASoundIsCopiedOncePerRunAndAgainWhenMissing) {
    // The first load fetches hit.wav, writes it under the application folder and loads the pool
    // from that copy.
    call("loadSound", {"sounds/hit.wav"});
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(testkit::readBytes(appDirectory / "sounds" / "hit.wav"), testkit::readBytes(documents.root() / "served.wav"));
    EXPECT_EQ(screen->mySoundPool["sounds/hit.wav"].size(), 1u) << "the pool loads the copy";

    call("playSound", {"sounds/hit.wav"});
    call("startAudio", {"sounds/hit.wav"});
    // Playing and starting the same sound reuse the copy already made in this run.
    EXPECT_EQ(copies(), 1);

    call("stopAudio");
    std::filesystem::remove(appDirectory / "sounds" / "hit.wav");
    call("playSound", {"sounds/hit.wav"});
    // With the copy deleted, the next play fetches it once more and writes it back.
    EXPECT_EQ(copies(), 2);
    EXPECT_TRUE(std::filesystem::exists(appDirectory / "sounds" / "hit.wav"));
    // Only startAudio and stopAudio give events; loading and playing a sound give none.
    EXPECT_EQ(newEvents(), (std::vector<std::string>{"vantoro.player.audio.start", "vantoro.player.audio.stop"}));
}

TEST_F(TestCopyTest, AFileAlreadyThereIsFetchedOnceToBeSureItIsCurrent) {
    std::filesystem::create_directories(appDirectory / "sounds");
    ASSERT_TRUE(platform::Files::writeAtomic(appDirectory / "sounds" / "hit.wav", "old"));
    // An existing file is still fetched on the first load and replaced with the served bytes; the
    // second load fetches nothing.
    call("loadSound", {"sounds/hit.wav"});
    call("loadSound", {"sounds/hit.wav"});
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(testkit::readBytes(appDirectory / "sounds" / "hit.wav"), testkit::readBytes(documents.root() / "served.wav"));
}

TEST_F(TestCopyTest, PathsOutsideTheApplicationAreRefusedWithALogLine) {
    // Three ways out: a parent step, a step back through a folder, and an absolute path; each one
    // is logged and never requested.
    for (const std::string path : {"../escape.wav", "sounds/../../escape.wav", "/tmp/escape.wav"}) {
        SCOPED_TRACE(path);
        testkit::LogCapture log;
        call("loadSound", {path});
        EXPECT_TRUE(log.contains("Test copy of " + path + " refused")) << ::testing::PrintToString(log.lines());
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(appDirectory.parent_path() / "escape.wav"));
}

TEST_F(TestCopyTest, NothingIsCopiedOutsideADevelopersTest) {
    // Outside a developer's test no copy is tried, and the missing file gives the sound error
    // event.
    delegate.isTestLocal = false;
    call("loadSound", {"sounds/hit.wav"});
    EXPECT_EQ(copies(), 0);
    EXPECT_EQ(newEvents(), std::vector<std::string>{"vantoro.player.sound.error"});
}

TEST_F(TestCopyTest, AMissingSourceLeavesNoFileAndIsTriedAgain) {
    // The server has no reply set for none.wav, so each load asks again and no file is left
    // behind.
    call("loadSound", {"sounds/none.wav"});
    call("loadSound", {"sounds/none.wav"});
    const auto requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& request) { return request.path == "/dev/app/sounds/none.wav"; }),
              2);
    EXPECT_FALSE(std::filesystem::exists(appDirectory / "sounds" / "none.wav"));
}

}  // namespace
