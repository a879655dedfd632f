// What a hostile radio server can make the player do, in figures.
//
// 1. A station start whose directory reply holds 10,000 and 100,000 nodes, from a loopback
//    server: the longest the main thread went without turning its loop (a 10 ms timer measures
//    the gaps), the time until the start's tracklist was built, the tracks it holds and the
//    process's peak memory.
// 2. A shoutcast stream that never stops sending (a tone sent again and again as fast as the
//    loopback goes), played for a few seconds: the bytes the server sent and the bytes the
//    track file holds.
//
//   build/bench/bench_player_bounds

#include "core/app/VantoroDelegate.h"
#include "platform/io/Paths.h"
#include "platform/runtime/RunLoop.h"
#include "player/engine/Player.h"
#include "player/records/XMLNode.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "player/screen/PlayingView.h"
#include "testkit/AudioFixtures.h"
#include "testkit/IcyServer.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"
#include "testkit/TestBundle.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTickSeconds = 0.01;
constexpr double kGiveUpSeconds = 600;
constexpr double kStreamSeconds = 5;

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string directoryOf(int nodes) {
    std::string body = "<DIR name=\"Play\">";
    for (int i = 0; i < nodes; ++i) {
        body += "<NOD name=\"Loopback\" id=\"123456\" url=\"http://127.0.0.1:1/track-" + std::to_string(i) +
                "\" skyback=\"1\"/>";
    }
    return body + "</DIR>";
}

void startFromDirectory(int nodes) {
    testkit::LoopbackServer service;
    service.reply("/external/ClientServices.aspx", testkit::CannedReply(200, directoryOf(nodes), "text/xml"));
    testkit::TestBundle bundle(nlohmann::json{{"RadioServiceHost", "127.0.0.1:" + std::to_string(service.port())}});
    PlayingView::resetForTests();
    const auto screen = PlayingView::init();
    screen->createViews();
    // The start fails once its tracklist is built: the tracks' addresses refuse.
    screen->myStartupTimeout = 1;

    double longestGap = 0;
    auto last = Clock::now();
    const auto timer = platform::RunLoop::every(kTickSeconds, [&] {
        longestGap = std::max(longestGap, secondsSince(last));
        last = Clock::now();
    });
    auto node = std::make_shared<XMLNode>();
    node->nodeid = "123456";
    const auto began = Clock::now();
    double built = -1;
    std::size_t tracks = 0;
    screen->queueNextNode(node);
    platform::RunLoop::pumpUntilRealTime(
        [&] {
            if (built < 0 && screen->currentTracklist && screen->currentTracklist->childCount() > 0) {
                built = secondsSince(began);
                tracks = screen->currentTracklist->childCount();
            }
            return !screen->bStarting;
        },
        kGiveUpSeconds);
    platform::RunLoop::cancel(timer);
    std::printf("directory of %d nodes: main thread held at most %.3f s; tracklist of %zu tracks after %.3f s; "
                "peak memory %.0f MB\n",
                nodes, longestGap, tracks, built, peakMegabytes());
}

void endlessShoutcast(const std::string& tone) {
    testkit::IcyServer radio({.audio = tone, .metaint = 0, .endless = true});
    auto list = std::make_shared<XMLTracklist>();
    auto track = std::make_shared<XMLTrack>();
    track->mediaurl = radio.url();
    track->bitrate = 128;
    track->length = 128 * 230400;
    track->guidSong = "endless";
    list->shoutcasting = true;
    list->appendChild(track);
    const auto player = Player::init();
    player->startStream(list, Player::kTypeShoutcast);
    platform::RunLoop::pumpUntilRealTime([] { return false; }, kStreamSeconds);
    const std::size_t sent = radio.bytesSent();
    std::error_code error;
    const auto written = fs::file_size(track->filename.get(), error);
    player->stopStream();
    platform::RunLoop::pumpUntilRealTime([&] { return !player->bPlaying; }, kGiveUpSeconds);
    std::printf("endless shoutcast, %.0f s: server sent %.1f MB, track file %.1f MB\n", kStreamSeconds,
                double(sent) / 1e6, error ? -1.0 : double(written) / 1e6);
}

}  // namespace

int main() {
    platform::RunLoop::bindMainThread();
    ::signal(SIGPIPE, SIG_IGN);
    ScratchFolder folder;
    platform::Paths::setDataRoot(folder.path() / "data");
    testkit::LoopbackAudio sound;
    VantoroDelegate delegate;

    testkit::makeMp3(folder.path() / "tone.mp3", {.tones = {{440, 1}}}, 128);
    endlessShoutcast(testkit::readBytes(folder.path() / "tone.mp3"));
    for (const int nodes : {10000, 100000}) startFromDirectory(nodes);
    return 0;
}
