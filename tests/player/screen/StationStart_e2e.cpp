// Starting a station in the running container: the page starts it through a probe command and
// hears it start, the first tone plays; a stop saves its tracklist, and a start in resume mode
// plays on from the stored files where the listener left off, asking the station for nothing
// it already holds.
#include "player/EngineHarness.h"
#include "player/PlayerScreenApplication.h"

#include "core/views/VantoroViewController.h"
#include "player/records/XMLNode.h"
#include "player/screen/PlayingView.h"
#include "testkit/FakeTrackServer.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

constexpr const char* kStationId = "4242";
// A tone's level at the screen's volume of 0.7.
constexpr double kHeardLevel = 0.1;

std::shared_ptr<XMLNode> stationNode() {
    auto node = std::make_shared<XMLNode>();
    node->nodeid = kStationId;
    return node;
}

// What the player command does for a start, as far as this test needs it.
class StationProbe : public VantoroCommand {
public:
    void start(const Arguments&, const Options&) {
        const auto shown = screen();
        shown->bResumeMode = false;
        shown->clearResume();
        shown->getBackgrounds(nullptr);
        shown->queueNextNode(stationNode());
    }
    // As after a restart: the saved tracklists are read back, then the station starts again.
    void resume(const Arguments&, const Options&) {
        const auto shown = screen();
        shown->readTracklists();
        shown->bResumeMode = true;
        shown->queueNextNode(stationNode());
    }
};

class StationStartE2E : public PlayerScreenApplication {
protected:
    static std::shared_ptr<Player> engine() { return VantoroDelegate::sharedDelegate()->myPlayer; }

    // Renders until the last 0.2 s, all after `mark`, hold a tone.
    static bool renderUntilTone(testkit::LoopbackAudio& sound, std::size_t mark) {
        return renderUntil(sound, *engine(), [&] {
            return sound.frames() > mark + frames(0.2) &&
                   (recentLevel(sound, 440) > kHeardLevel || recentLevel(sound, 660) > kHeardLevel || recentLevel(sound, 880) > kHeardLevel);
        });
    }
};

TEST_F(StationStartE2E, APageStartsAStationAndAResumedStartPlaysOnFromTheStoredFiles) {
    testkit::LoopbackAudio sound;
    const auto tones = makeTones({{"first", {{440, 3}, {660, 8}}}, {"second", {{880, 10}}}});
    testkit::FakeTrackServer tracks({{.audio = tones.at("first"), .mflid = "m1", .cacheid = "c1"},
                                     {.audio = tones.at("second"), .mflid = "m2", .cacheid = "c2"}});
    services.reply("/external/ClientServices.aspx",
                   testkit::CannedReply(200,
                                        "<DIR name=\"Play\"><NOD name=\"Loopback FM\" id=\"4242\" url=\"" + tracks.url() +
                                            "\" expdays=\"2\" expplays=\"-1\"/></DIR>",
                                        "text/xml"));
    bundle.moreInfo = {{"RadioServiceHost", "127.0.0.1:" + std::to_string(services.port())}};
    CommandRegistry::registerClass<StationProbe>("StationProbe",
                                                 {{"start", &StationProbe::start}, {"resume", &StationProbe::resume}});
    run(R"JS(
        var starts = 0;
        document.addEventListener('vantoro.player.station.start', function () { report('started', ++starts); });
        Vantoro.exec('StationProbe', 'start', []);
    )JS");

    ASSERT_FALSE(waitFor("started").is_null()) << "the page never heard the station start";
    ASSERT_NE(engine(), nullptr);
    ASSERT_TRUE(renderUntilTone(sound, sound.frames()));
    EXPECT_GT(recentLevel(sound, 440), kHeardLevel) << "the station's first tone first";
    ASSERT_TRUE(renderUntil(sound, *engine(), [&] { return recentLevel(sound, 660) > kHeardLevel; }));
    const auto list = screen()->currentTracklist;
    ASSERT_TRUE(tolbin::test::pumpUntil([&] { return list->trackAt(0)->cached.load(); }));

    // The stop: the engine ends, the screen saves what it holds.
    engine()->stopStream();
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return !engine()->bPlaying; }));
    screen()->handleStop(list);
    VantoroDelegate::sharedDelegate()->myPlayer = nullptr;
    EXPECT_TRUE(std::filesystem::exists(documents.documents() / "recordings.dat"));
    const std::size_t askedBefore = tracks.asked().size();

    const std::size_t mark = sound.frames();
    VantoroViewController::masterViewController()->internalInjectJS("Vantoro.exec('StationProbe', 'resume', []);");
    ASSERT_FALSE(waitFor("started", [](const nlohmann::json& count) { return count == 2; }).is_null());
    ASSERT_NE(engine(), nullptr);
    ASSERT_TRUE(renderUntilTone(sound, mark));
    EXPECT_GT(recentLevel(sound, 660), kHeardLevel) << "on from where the listener left off";
    EXPECT_LT(recentLevel(sound, 440), 0.05) << "not from the start of the track";

    const auto asked = tracks.asked();
    for (std::size_t index = askedBefore; index < asked.size(); ++index) {
        const std::string& range = asked[index].range;
        ASSERT_FALSE(range.empty()) << asked[index].path;
        EXPECT_GE(std::stoll(range.substr(6)), tracks.offsetOf(1)) << "a stored track asked for again: " << range;
    }
}

}  // namespace
