// The player in the running container, driven by its page through the player command: a radio
// stream and a station are heard on the loopback device with their titles reaching the page,
// the screen wears the page's colours, pause is silence, a stop in resume mode keeps the list,
// and a sound of the application plays from the pool.
#include "EngineHarness.h"
#include "PlayerScreenApplication.h"

#include "core/app/VantoroDelegate.h"
#include "player/screen/PlayingView.h"
#include "player/screen/SkyProgressView.h"
#include "testkit/AudioFixtures.h"
#include "testkit/BuildPaths.h"
#include "testkit/FakeTrackServer.h"
#include "testkit/IcyServer.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

constexpr const char* kStationId = "4242";
// A tone's level at the screen's volume of 0.7.
constexpr double kHeard = 0.1;
constexpr double kWindowSeconds = 0.02;

std::shared_ptr<Player> engine() {
    const auto* delegate = VantoroDelegate::sharedDelegate();
    return delegate ? delegate->myPlayer : nullptr;
}

// The page's reports of a kind, in order.
std::vector<nlohmann::json> reportsOf(const std::string& kind) {
    std::vector<nlohmann::json> reports;
    for (auto [at, end] = probeReports.equal_range(kind); at != end; ++at) reports.push_back(at->second);
    return reports;
}

// Whether the page's track reports are exactly these, in this order.
bool heardInOrder(const std::vector<nlohmann::json>& reports, const std::vector<std::string>& expected) {
    return reports == std::vector<nlohmann::json>(expected.begin(), expected.end());
}

// The first 20 ms window from `from` on whose level of the tone passes kHeard.
std::optional<std::size_t> firstWindowOf(const std::vector<float>& mono, double frequency, std::size_t from = 0) {
    const std::size_t window = frames(kWindowSeconds);
    for (std::size_t at = from; at + window <= mono.size(); at += window) {
        if (testkit::goertzelLevel(mono, at, window, frequency) > kHeard) return at;
    }
    return std::nullopt;
}

// Every event of the player a page can hear, reported by name.
const char* const kListen = R"JS(
    ['shoutcast.start', 'shoutcast.stop', 'shoutcast.pause', 'shoutcast.play', 'station.start', 'station.stop',
     'station.pause', 'station.play', 'station.error', 'station.busy', 'shoutcast.error', 'shoutcast.busy',
     'show', 'hide', 'sound.error'].forEach(function (name) {
        document.addEventListener('vantoro.player.' + name, function () { report('event', name); });
    });
    var last = null;
    document.addEventListener('vantoro.player.track.change', function () {
        var now = Vantoro.playingtrack.artist + '|' + Vantoro.playingtrack.title;
        if (now === last) return;
        last = now;
        report('track', now);
    });
)JS";

class PlayerCommandE2E : public PlayerScreenApplication {
protected:
    void SetUp() override {
        PlayerScreenApplication::SetUp();
        bundle.withStreaming = true;
    }

    std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& name : reportsOf("event")) names.push_back(name.get<std::string>());
        return names;
    }

    bool heard(const std::string& event) {
        return !waitFor("event", [&](const nlohmann::json&) {
                    const auto all = events();
                    return std::find(all.begin(), all.end(), event) != all.end();
                }).is_null();
    }

    // The screen's images, as the container's own bundle ships them.
    void shipScreenImages() {
        for (const auto& entry : std::filesystem::directory_iterator(testkit::paths::builtBundle())) {
            if (entry.path().extension() != ".png") continue;
            std::filesystem::copy_file(entry.path(), documents.root() / "bundle" / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
};

TEST_F(PlayerCommandE2E, APageStartsARadioStreamHearsItsTitlesAndColoursTheScreen) {
    testkit::LoopbackAudio sound;
    const std::vector<std::string> titles = {"Loopback One", "Loopback Two"};
    const auto tones = makeTones({{"440", {{440, 8.0}}}});
    testkit::IcyServer server({.audio = tones.at("440"), .metaint = 16000, .titles = titles});
    shipScreenImages();
    run(std::string(kListen) + R"JS(
        Vantoro.exec('VantoroPlayer', 'setColors', ['#FF0000', '#00FF00', '#0000FF', '#FFFF00']);
        Vantoro.exec('VantoroPlayer', 'startShoutcast', [')JS" + server.url() + R"JS(', 'true']);
    )JS");

    ASSERT_TRUE(heard("shoutcast.start")) << ::testing::PrintToString(events());
    ASSERT_TRUE(engine());
    const std::size_t mark = sound.frames();
    ASSERT_TRUE(renderUntil(sound, *engine(), [&] { return sound.frames() > mark + frames(0.2) && recentLevel(sound, 440) > kHeard; }));
    renderFor(sound, *engine(), 1.0);
    const auto mono = sound.mono();
    const auto from = testkit::firstNonSilentFrame(mono);
    ASSERT_TRUE(from);
    EXPECT_GT(testkit::goertzelLevel(mono, *from, mono.size() - *from, 440), kHeard) << "the tone all along after the start";
    EXPECT_GE(mono.size() - *from, frames(1.0));
    // The titles in turn as their parts of the stream are heard. The first may come before the
    // new engine has taken over, which the page is not told of.
    const auto titlesInOrder = [&] {
        return heardInOrder(reportsOf("track"), {titles[0] + "|", titles[1] + "|"}) ||
               heardInOrder(reportsOf("track"), {titles[1] + "|"});
    };
    ASSERT_TRUE(tolbin::test::pumpUntil(titlesInOrder)) << ::testing::PrintToString(reportsOf("track"));

    // The player screen in front, its bar in the page's colours: the back colour beyond what
    // was buffered of the half-hour stream.
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return screen()->alpha() == 1; }));
    const auto bar = screen()->myProgress->frame();
    const auto [x, y] = inWindow(bar.x + bar.width - 3, bar.y + bar.height / 2);
    const auto shot = testkit::artefactsFolder() / "player-colours.png";
    EXPECT_TRUE(testkit::pumpUntilShotShows(
        toplevel(), shot, x, y, [](testkit::Rgb seen) { return seen.r > 200 && seen.g < 60 && seen.b < 60; }))
        << "the bar's back colour is the page's red";
}

TEST_F(PlayerCommandE2E, APageStartsAStationPausesItAndAStopInResumeModeKeepsItsList) {
    testkit::LoopbackAudio sound;
    const auto tones = makeTones({{"first", {{440, 2.0}}}, {"second", {{660, 2.0}}}, {"third", {{880, 10}}}});
    testkit::FakeTrackServer tracks({{.audio = tones.at("first"), .mflid = "m1", .cacheid = "c1", .artist = "Ann", .title = "One"},
                                     {.audio = tones.at("second"), .mflid = "m2", .cacheid = "c2", .artist = "Bob", .title = "Two"},
                                     {.audio = tones.at("third"), .mflid = "m3", .cacheid = "c3", .artist = "Cy", .title = "Three"}});
    services.reply("/external/ClientServices.aspx",
                   testkit::CannedReply(200,
                                        "<DIR name=\"Play\"><NOD name=\"Loopback FM\" id=\"" + std::string(kStationId) +
                                            "\" url=\"" + tracks.url() + "\" expdays=\"2\" expplays=\"-1\"/></DIR>",
                                        "text/xml"));
    bundle.moreInfo = {{"RadioServiceHost", "127.0.0.1:" + std::to_string(services.port())}};
    run(std::string(kListen) + R"JS(
        Vantoro.exec('VantoroPlayer', 'startStation', [')JS" + kStationId + R"JS(', 'true', 'true']);
    )JS");

    ASSERT_TRUE(heard("station.start")) << ::testing::PrintToString(events());
    ASSERT_TRUE(engine());
    // The screen tells the page the playing track on its once-a-second refresh, a real-time
    // figure, while the loopback device renders faster than real time: refreshed at every step,
    // the page is told of each track however fast or slowly the machine renders.
    ASSERT_TRUE(renderUntil(sound, *engine(), [&] {
        screen()->refresh();
        const auto start = firstWindowOf(sound.mono(), 880);
        return start && sound.frames() > *start + frames(0.2);
    }));
    const auto mono = sound.mono();
    const auto first = firstWindowOf(mono, 440);
    const auto second = firstWindowOf(mono, 660);
    const auto third = firstWindowOf(mono, 880);
    ASSERT_TRUE(first && second && third);
    // The station joins its first track a little after it began; the next is heard whole.
    EXPECT_NEAR(double(*second - *first) / testkit::LoopbackAudio::kRate, 1.85, 0.15) << "the first track";
    EXPECT_NEAR(double(*third - *second) / testkit::LoopbackAudio::kRate, 2.0, 0.1) << "then the second whole";
    // As for the stream: the first track's change may come before the new engine took over.
    const auto tracksInOrder = [] {
        return heardInOrder(reportsOf("track"), {"Ann|One", "Bob|Two", "Cy|Three"}) ||
               heardInOrder(reportsOf("track"), {"Bob|Two", "Cy|Three"});
    };
    ASSERT_TRUE(tolbin::test::pumpUntil(tracksInOrder)) << ::testing::PrintToString(reportsOf("track"));

    // Paused, the device hears nothing of the station.
    VantoroViewController::masterViewController()->internalInjectJS("Vantoro.exec('VantoroPlayer', 'pause', []);");
    ASSERT_TRUE(heard("station.pause")) << ::testing::PrintToString(events());
    renderFor(sound, *engine(), 0.5, [] { return true; });
    EXPECT_LT(recentRms(sound, 0.3), 0.001) << "silence while paused";

    // Pause again: play and pause are one toggle, so the station plays on.
    VantoroViewController::masterViewController()->internalInjectJS("Vantoro.exec('VantoroPlayer', 'pause', []);");
    ASSERT_TRUE(heard("station.play")) << ::testing::PrintToString(events());
    ASSERT_TRUE(renderUntil(sound, *engine(), [&] { return recentLevel(sound, 880) > kHeard; }));

    // A stop in resume mode: the page hears it end and the screen go, the list is kept.
    VantoroViewController::masterViewController()->internalInjectJS("Vantoro.exec('VantoroPlayer', 'stop', []);");
    ASSERT_TRUE(heard("station.stop")) << ::testing::PrintToString(events());
    ASSERT_TRUE(heard("hide")) << ::testing::PrintToString(events());
    EXPECT_TRUE(std::filesystem::exists(documents.documents() / "recordings.dat"));
    EXPECT_EQ(screen()->lastPlaying(), "");
}

TEST_F(PlayerCommandE2E, AStationStoppedFromThePageLetsGoOfItsConnection) {
    // Longer than the engine takes in before the stop: the server is still sending.
    const auto tones = makeTones({{"440", {{440, 120.0}}}});
    testkit::IcyServer server({.audio = tones.at("440"), .metaint = 16000});
    run(std::string(kListen) + R"JS(
        Vantoro.exec('VantoroPlayer', 'startShoutcast', [')JS" + server.url() + R"JS(', 'true']);
    )JS");
    ASSERT_TRUE(heard("shoutcast.start")) << ::testing::PrintToString(events());
    ASSERT_TRUE(tolbin::test::pumpUntil([&] { return server.openConnections() == 1; }));

    VantoroViewController::masterViewController()->internalInjectJS("Vantoro.exec('VantoroPlayer', 'stop', []);");
    // The engine's download loop lets go within its ticks, and the stream tells the page of its end
    // once it has let go; a loop that read on would never end. The second is counted from that
    // end, not from the stop, whose way through the page takes longer on a loaded machine.
    ASSERT_TRUE(heard("shoutcast.stop")) << ::testing::PrintToString(events());
    EXPECT_TRUE(tolbin::test::pumpUntil([&] { return server.openConnections() == 0; }, std::chrono::seconds(1)))
        << "the station's connection is still open after the stop";
}

// The page stops a stream whose station has answered but holds its audio. The start waits in
// the main loop, inside the call that began it, so the test's own loop sees nothing until that
// call returns: the stop comes from a timer, which runs inside the wait as the page's calls do.
TEST_F(PlayerCommandE2E, AStopDuringAStartEndsTheStartAndItsConnection) {
    const auto tones = makeTones({{"440", {{440, 8.0}}}});
    testkit::IcyServer server({.audio = tones.at("440"), .metaint = 16000, .heldBeforeAudio = true});
    bool stopAsked = false;
    const auto stopOnceConnected = platform::RunLoop::every(0.01, [&] {
        if (stopAsked || server.connections() == 0) return;
        stopAsked = true;
        VantoroViewController::masterViewController()->internalInjectJS("Vantoro.exec('VantoroPlayer', 'stop', []);");
    });
    run(std::string(kListen) + R"JS(
        Vantoro.exec('VantoroPlayer', 'startShoutcast', [')JS" + server.url() + R"JS(', 'true']);
    )JS");

    const bool stopHeard = heard("shoutcast.stop");
    platform::RunLoop::cancel(stopOnceConnected);
    ASSERT_TRUE(stopHeard) << ::testing::PrintToString(events());
    EXPECT_TRUE(stopAsked);
    EXPECT_TRUE(tolbin::test::pumpUntil([&] { return server.openConnections() == 0 && !screen()->bStarting; }));
    server.releaseNext();
    EXPECT_EQ(engine(), nullptr);
    const auto all = events();
    EXPECT_EQ(std::count(all.begin(), all.end(), "shoutcast.start"), 0) << ::testing::PrintToString(all);
    EXPECT_EQ(std::count(all.begin(), all.end(), "shoutcast.error"), 0) << ::testing::PrintToString(all);
}

TEST_F(PlayerCommandE2E, ASoundOfTheApplicationPlaysFromThePool) {
    testkit::LoopbackAudio sound;
    ScratchFolder folder;
    testkit::writeSoundFile(folder.path() / "beep.wav", testkit::SoundFormat::Wav, {.tones = {{660, 0.5}}});
    bundle.packageFiles["sounds/beep.wav"] = testkit::readBytes(folder.path() / "beep.wav");
    run(std::string(kListen) + R"JS(
        Vantoro.exec('VantoroPlayer', 'loadSound', ['sounds/beep.wav', '2']);
        Vantoro.exec('VantoroPlayer', 'playSound', ['sounds/beep.wav']);
        report('asked', true);
    )JS");
    ASSERT_FALSE(waitFor("asked").is_null());
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return screen()->mySoundPool["sounds/beep.wav"].size() == 2; }));
    // Renders until the sound is over, turning the main loop between steps.
    ASSERT_TRUE(tolbin::test::pumpUntil([&] {
        sound.render(kWindowSeconds);
        const auto mono = sound.mono();
        const auto last = testkit::lastNonSilentFrame(mono);
        return last && mono.size() > *last + frames(0.2);
    }));
    const auto mono = sound.mono();
    const auto from = testkit::firstNonSilentFrame(mono);
    ASSERT_TRUE(from);
    EXPECT_GT(testkit::goertzelLevel(mono, *from, frames(0.4), 660), 0.2);
    EXPECT_NEAR(double(*testkit::lastNonSilentFrame(mono) - *from) / testkit::LoopbackAudio::kRate, 0.5, 0.03);
    EXPECT_TRUE(events().empty()) << ::testing::PrintToString(events());
}

}  // namespace
