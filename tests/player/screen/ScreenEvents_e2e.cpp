// The player screen in the running container: a real radio stream's metadata events reach the
// page as track changes, in order, and the screen shows the title; a podcast video plays full
// screen, is heard, and the page hears it start and stop.
#include "player/EngineHarness.h"
#include "player/PlayerScreenApplication.h"

#include "core/views/VantoroViewController.h"
#include "platform/media/Video.h"
#include "platform/ui/GtkBackend.h"
#include "player/screen/PlayingView.h"
#include "testkit/BuildPaths.h"
#include "testkit/DrawnShots.h"
#include "testkit/IcyServer.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace enginetest;

namespace {

// Solid glyphs, so that the middle of the metadata line is surely drawn in the text colour.
const std::vector<std::string> kTitles = {"\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588 One",
                                          "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588 Two"};

// What the probe command set up for the test; main thread only.
std::shared_ptr<Player> radio;
std::shared_ptr<XMLTracklist> radioList;

// The player command's part, as far as this needs it: a radio stream on the screen, pushed.
class RadioScreenProbe : public VantoroCommand {
public:
    void listen(const Arguments&, const Options&) {
        const auto shown = screen();
        shown->getBackgrounds(nullptr);
        shown->createViews();
        VantoroDelegate::sharedDelegate()->myPlayer = radio;
        shown->currentTracklist = radioList;
        shown->currentIndex = 0;
        radio->startStream(radioList, Player::kTypeShoutcast);
        VantoroViewController::masterViewController()->pushPlayerView();
    }
};

// The player command's podcast video, as far as the screen needs it.
class VideoProbe : public VantoroCommand {
public:
    void play(const Arguments& arguments, const Options&) { screen()->playVideo(arguments.at(0)); }
};

// The movie player's full-screen windows GTK shows now.
int videoWindows() {
    int shown = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        const char* title = gtk_window_get_title(window);
        if (title && std::string(title) == "Video" && gtk_widget_get_visible(GTK_WIDGET(window))) ++shown;
    }
    g_list_free(windows);
    return shown;
}

class ScreenEventsE2E : public PlayerScreenApplication {
protected:
    void TearDown() override {
        PlayerScreenApplication::TearDown();
        radio.reset();
        radioList.reset();
    }

};

TEST_F(ScreenEventsE2E, ARadioStreamsTitlesReachThePageInOrderAndShowOnTheScreen) {
    testkit::LoopbackAudio sound;  // titles come with the download: nothing needs to be heard
    radio = Player::init();
    radio->timing = quickTiming();
    const auto tones = makeTones({{"440", {{440, 8.0}}}});
    testkit::IcyServer server(
        {.audio = tones.at("440"), .metaint = 16000, .titles = kTitles, .heldAfterEachTitle = true});
    radioList = shoutcastTracklist(server.url(), "radio");
    radioList->trackAt(0)->listened = true;
    CommandRegistry::registerClass<RadioScreenProbe>("RadioScreenProbe", {{"listen", &RadioScreenProbe::listen}});

    // The screen's images, as the container's own bundle ships them.
    for (const auto& entry : std::filesystem::directory_iterator(testkit::paths::builtBundle())) {
        if (entry.path().extension() != ".png") continue;
        std::filesystem::copy_file(entry.path(), documents.root() / "bundle" / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    run(R"JS(
        var last = null;
        document.addEventListener('vantoro.player.track.change', function () {
            var title = Vantoro.playingtrack.artist;
            if (title === last) return;
            last = title;
            report('title', title);
        });
        Vantoro.exec('RadioScreenProbe', 'listen', []);
    )JS");
    // The stream goes on to its next title only once the page has heard the one before.
    for (std::size_t index = 0; index < kTitles.size(); ++index) {
        const auto heard = waitFor("title", [&](const nlohmann::json& title) { return title == kTitles[index]; });
        ASSERT_FALSE(heard.is_null()) << "the page never heard " << kTitles[index];
        server.releaseNext();
    }
    std::vector<std::string> heard;
    for (const auto& [kind, title] : probeReports) {
        if (kind == "title") heard.push_back(title.get<std::string>());
    }
    EXPECT_EQ(heard, kTitles) << "each title once, in order";

    // Shown over the page: the dark background, the placeholder cover of a track without one
    // (light in its middle) and the title in white on the metadata line.
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return screen()->alpha() == 1; }));
    const auto light = [](testkit::Rgb seen) { return seen.r > 200 && seen.g > 200 && seen.b > 200; };
    const auto dark = [](testkit::Rgb seen) { return seen.r < 90 && seen.g < 90 && seen.b < 90; };
    const auto shot = testkit::artefactsFolder() / "player-metadata.png";
    // The page behind is light: a dark placeholder edge tells that the screen is drawn.
    const auto [besideX, besideY] = inWindow(80 + 10, 124 + 10);
    EXPECT_TRUE(testkit::pumpUntilDrawnShotShows(toplevel(), shot, besideX, besideY, dark)) << "the placeholder's edge";
    const auto [coverX, coverY] = inWindow(80 + 80, 124 + 80);
    EXPECT_TRUE(light(testkit::pixelAt(shot, coverX, coverY))) << "the placeholder's middle";
    const auto [textX, textY] = inWindow(160, 378 + 3 + 10);
    EXPECT_TRUE(light(testkit::pixelAt(shot, textX, textY))) << "the metadata line reads " << screen()->myMetadata->text();
    const auto [emptyX, emptyY] = inWindow(20, 378 + 3 + 10);
    EXPECT_TRUE(dark(testkit::pixelAt(shot, emptyX, emptyY))) << "the background beside the title";
}

TEST_F(ScreenEventsE2E, APodcastVideoPlaysFullScreenAndThePageHearsItStartAndStop) {
    testkit::LoopbackAudio sound;
    ScratchFolder folder;
    testkit::makeVideoClip(folder.path() / "clip.mp4", 2.0, 440.0);
    testkit::LoopbackServer podcasts;
    podcasts.reply("/show/episode.mp4", testkit::CannedReply(200, testkit::readBytes(folder.path() / "clip.mp4"), "video/mp4"));
    CommandRegistry::registerClass<VideoProbe>("VideoProbe", {{"play", &VideoProbe::play}});
    run(R"JS(
        ['start', 'stop', 'busy'].forEach(function (name) {
            document.addEventListener('vantoro.player.podcast.' + name, function () { report('podcast', name); });
        });
        Vantoro.exec('VideoProbe', 'play', [')JS" +
        podcasts.url("/show/episode.mp4") + R"JS(']);
    )JS");
    ASSERT_FALSE(waitFor("podcast").is_null()) << "the page never heard of the video";
    EXPECT_EQ(probeReports.find("podcast")->second, "start");
    const auto video = screen()->videoPlayer.load();
    ASSERT_TRUE(video);
    EXPECT_EQ(screen()->podcastName, "episode");
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return videoWindows() == 1; })) << "the picture is shown full screen";

    // The device renders as fast as the video hands it sound, until the page hears the end.
    const auto stopped = [] { return probeReports.count("podcast") >= 2; };
    while (!stopped()) {
        ASSERT_TRUE(tolbin::test::pumpUntil([&] { return stopped() || video->soundFramesWritten() > sound.frames(); }))
            << "the video never ended";
        if (!stopped()) sound.renderFrames(testkit::LoopbackAudio::kStepFrames);
    }
    std::vector<std::string> heard;
    for (auto [at, end] = probeReports.equal_range("podcast"); at != end; ++at) heard.push_back(at->second.get<std::string>());
    EXPECT_EQ(heard, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(videoWindows(), 0) << "the picture goes with the end";
    const auto mono = sound.mono();
    const auto from = testkit::firstNonSilentFrame(mono);
    ASSERT_TRUE(from);
    EXPECT_GT(testkit::goertzelLevel(mono, *from, std::size_t(testkit::LoopbackAudio::kRate), 440.0), 0.05);
}

}  // namespace
