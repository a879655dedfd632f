// Time from the start of a stream to its first audible sample, for a station of the fake track
// service and for a shoutcast stream, through the stream engine and through `mpg123 -o openal`
// on the same address. Both play through OpenAL Soft's wave writer into a FIFO that this
// process reads as it is written (the writer keeps real time), so both are timed alike.
//
//   build/bench/bench_first_audio [rounds]

#include "WaveFifo.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Paths.h"
#include "platform/runtime/RunLoop.h"
#include "platform/web/HeadlessWebEngine.h"
#include "player/PlayerSubsystem.h"
#include "player/engine/Player.h"
#include "player/records/XMLNode.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "player/screen/PlayingView.h"
#include "testkit/ApplicationScreen.h"
#include "testkit/AudioFixtures.h"
#include "testkit/FakeTrackServer.h"
#include "testkit/IcyServer.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKbps = 128;
constexpr double kGiveUpSeconds = 20;
constexpr int kAudibleLevel = 328;  // 1 % of full scale

double secondsSinceEpoch(Clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// The child: the engine plays the address (type 0 a station, 1 a shoutcast stream) until killed;
// it prints the moment it starts the stream.
int playWithEngine(const std::string& url, int type) {
    platform::RunLoop::bindMainThread();
    ScratchFolder folder;
    platform::Paths::setDataRoot(folder.path());
    const auto player = Player::init();
    const auto list = std::make_shared<XMLTracklist>();
    list->bitrate = kKbps;
    list->shoutcasting = type == Player::kTypeShoutcast;
    const auto track = std::make_shared<XMLTrack>();
    track->guidSong = "bench";
    track->bitrate = kKbps;
    track->mediaurl = url;
    list->appendChild(track);
    std::printf("%.6f\n", secondsSinceEpoch(Clock::now()));
    std::fflush(stdout);
    player->startStream(list, type);
    platform::RunLoop::pumpUntilRealTime([] { return false; }, kGiveUpSeconds * 2);
    return 0;
}

// The child: the player screen starts the station the directory on `host` names, as the player
// command does, from queueNextNode to the engine's sound; it prints the moment it queues it.
int startWithScreen(const std::string& host) {
    platform::RunLoop::bindMainThread();
    ScratchFolder folder;
    platform::Paths::setDataRoot(folder.path());
    std::ofstream(folder.path() / "Info.json") << "{\"RadioServiceHost\": \"" << host << "\"}";
    platform::Bundle::setMainResources(folder.path());
    VantoroDelegate delegate;
    const auto screen = PlayingView::init();
    const auto node = std::make_shared<XMLNode>();
    node->nodeid = "42";
    std::printf("%.6f\n", secondsSinceEpoch(Clock::now()));
    std::fflush(stdout);
    screen->queueNextNode(node);
    platform::RunLoop::pumpUntilRealTime([] { return false; }, kGiveUpSeconds * 2);
    return 0;
}

// The child: a page's call of the player command, as the bridge receives it, starts the station
// the directory on `host` names; it prints the moment of the call.
int startFromPage(const std::string& host) {
    platform::RunLoop::bindMainThread();
    ScratchFolder folder;
    platform::Paths::setDataRoot(folder.path());
    std::ofstream(folder.path() / "Info.json") << "{\"RadioServiceHost\": \"" << host << "\"}";
    platform::Bundle::setMainResources(folder.path());
    VantoroDelegate delegate;
    registerPlayerSubsystem();
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<VantoroViewController> controller;
    testkit::showApplicationScreen(folder.path() / "app", window, controller);
    controller->getWebView()->config()->hasStreaming = true;
    std::printf("%.6f\n", secondsSinceEpoch(Clock::now()));
    std::fflush(stdout);
    controller->getWebView()->headless()->simulateNavigation("vantoro://VantoroPlayer.startStation/42/false/false");
    platform::RunLoop::pumpUntilRealTime([] { return false; }, kGiveUpSeconds * 2);
    return 0;
}

// Watches the wave writer's FIFO for the first audible sample.
class WaveWatcher {
public:
    explicit WaveWatcher(const std::string& fifo) : reader_(fifo) {}

    // When the first audible sample arrived; none within the limit.
    std::optional<Clock::time_point> firstAudible() {
        const auto deadline = Clock::now() + std::chrono::duration<double>(kGiveUpSeconds);
        std::vector<std::int16_t> samples;
        Clock::time_point arrived;
        while (reader_.isOpen() && Clock::now() < deadline) {
            if (!reader_.read(100, samples, arrived)) continue;
            for (const std::int16_t sample : samples) {
                if (std::abs(sample) > kAudibleLevel) return arrived;
            }
        }
        return std::nullopt;
    }

private:
    wavefifo::WaveReader reader_;
};

struct Figures {
    double fromStart = -1;  // from the stream's start (ours) or the process's (mpg123)
    double fromSpawn = -1;
};

// Runs one child with the wave writer on the FIFO and times its first audible sample.
Figures timeChild(const std::vector<std::string>& arguments, const std::string& fifo, bool printsStart) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    WaveWatcher watcher(fifo);
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const auto spawned = Clock::now();
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    Figures figures;
    if (failed == 0) {
        const auto audible = watcher.firstAudible();
        if (audible) {
            figures.fromSpawn = std::chrono::duration<double>(*audible - spawned).count();
            figures.fromStart = figures.fromSpawn;
            char line[64] = {};
            if (printsStart && ::read(out[0], line, sizeof line - 1) > 0) {
                figures.fromStart = secondsSinceEpoch(*audible) - std::atof(line);
            }
        }
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    } else {
        std::fprintf(stderr, "%s could not be started\n", argv[0]);
    }
    ::close(out[0]);
    return figures;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const char* name, const std::string& url, int type, int rounds, const std::string& fifo) {
    std::vector<double> ours;
    std::vector<double> oursFromSpawn;
    std::vector<double> reference;
    for (int round = 0; round < rounds; ++round) {
        const auto engine = timeChild({"/proc/self/exe", "--engine", url, std::to_string(type)}, fifo, true);
        const auto player = timeChild({"mpg123", "-q", "-o", "openal", url}, fifo, false);
        std::printf("  %s round %d: engine %.3f s (%.3f s from its process start), mpg123 %.3f s\n", name, round + 1,
                    engine.fromStart, engine.fromSpawn, player.fromSpawn);
        if (engine.fromStart >= 0) ours.push_back(engine.fromStart);
        if (engine.fromSpawn >= 0) oursFromSpawn.push_back(engine.fromSpawn);
        if (player.fromSpawn >= 0) reference.push_back(player.fromSpawn);
    }
    std::printf("%s: engine %.3f s from startStream (goal <= 1 s), %.3f s from its process start; "
                "mpg123 -o openal %.3f s from its process start (medians; -1: no sound)\n",
                name, median(ours), median(oursFromSpawn), median(reference));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--engine") == 0) return playWithEngine(argv[2], std::atoi(argv[3]));
    // A full start through the player screen.
    if (argc == 3 && std::strcmp(argv[1], "--queue") == 0) return startWithScreen(argv[2]);
    // The same through the page's player command.
    if (argc == 3 && std::strcmp(argv[1], "--page") == 0) return startFromPage(argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ::signal(SIGPIPE, SIG_IGN);

    ScratchFolder folder;
    const auto mp3 = [&](const char* name, double frequency) {
        testkit::makeMp3(folder.path() / name, {.tones = {{frequency, 20}}, .channels = 2}, kKbps);
        return testkit::readBytes(folder.path() / name);
    };
    const std::string first = mp3("first.mp3", 440);
    const std::string second = mp3("second.mp3", 660);
    testkit::FakeTrackServer station({{.audio = first, .mflid = "m1", .cacheid = "c1"},
                                      {.audio = second, .mflid = "m2", .cacheid = "c2"}});
    testkit::IcyServer radio({.audio = first + second, .metaint = 8192, .bitrate = kKbps});

    const std::string fifo = (folder.path() / "sound.fifo").string();
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        std::perror("mkfifo");
        return 1;
    }
    wavefifo::useWaveWriter(folder.path(), fifo);
    std::printf("first_audio: start to first audible sample through OpenAL Soft's wave writer, %d rounds\n", rounds);
    measure("station", station.url(), 0, rounds, fifo);
    measure("shoutcast", radio.url(), Player::kTypeShoutcast, rounds, fifo);

    // The same station started by the player screen from the directory's reply.
    testkit::LoopbackServer directory;
    directory.reply("/external/ClientServices.aspx",
                    testkit::CannedReply(200, "<DIR name=\"Play\"><NOD name=\"Bench FM\" id=\"42\" url=\"" + station.url() +
                                                  "\"/></DIR>", "text/xml"));
    const std::string host = "127.0.0.1:" + std::to_string(directory.port());
    for (const char* mode : {"--queue", "--page"}) {
        const char* name = std::strcmp(mode, "--queue") == 0 ? "queueNextNode" : "the page's startStation";
        std::vector<double> started;
        for (int round = 0; round < rounds; ++round) {
            const auto screen = timeChild({"/proc/self/exe", mode, host}, fifo, true);
            std::printf("  %s round %d: %.3f s (%.3f s from its process start)\n", name, round + 1, screen.fromStart,
                        screen.fromSpawn);
            if (screen.fromStart >= 0) started.push_back(screen.fromStart);
        }
        std::printf("%s: %.3f s from the start request to the first audible sample (median, goal <= 1 s; "
                    "-1: no sound)\n", name, median(started));
    }
    return 0;
}
