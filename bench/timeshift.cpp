// Going back in a resumed station: a saved tracklist of 20 stored tones, read back from
// "recordings.dat" by a new player screen, plays its last track; then the centre cover is
// tapped on each earlier track, timed to the first 10 ms of that track's tone. Beside it,
// `mpg123 -R` loads the same files ("LOAD <file>") one after the other. Both play through
// OpenAL Soft's wave writer into a FIFO read as it is written (WaveFifo.h), so both are timed
// alike.
//
//   build/bench/bench_timeshift

#include "WaveFifo.h"
#include "core/app/VantoroDelegate.h"
#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WallClock.h"
#include "player/engine/Player.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "player/screen/PlayingView.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTracks = 20;
constexpr int kKbps = 128;
constexpr int kStation = 4242;
constexpr double kToneSeconds = 4;
constexpr double kGiveUpSeconds = 20;
constexpr std::size_t kWindowFrames = wavefifo::kRate / 100;  // 10 ms
constexpr double kHeardLevel = 0.2;                           // the tones' peak is 0.5

// 200 Hz apart: two nulls of a 10 ms window, so one tone never passes for another.
double frequencyOf(int track) { return 400.0 + 200.0 * track; }

// Drains a wave FIFO on a thread of its own, so the writer never waits, and notes when the
// first 10 ms window holding the tone it listens for arrives.
class ToneListener {
public:
    explicit ToneListener(const std::string& fifo) : reader_(fifo), thread_([this] { drain(); }) {}
    ~ToneListener() {
        stop_ = true;
        thread_.join();
    }

    void listenFor(double frequency) {
        std::lock_guard hold(lock_);
        frequency_ = frequency;
        heard_.reset();
        window_.clear();
    }
    std::optional<Clock::time_point> heard() {
        std::lock_guard hold(lock_);
        return heard_;
    }

private:
    void drain() {
        std::vector<std::int16_t> samples;
        Clock::time_point arrived;
        while (!stop_ && reader_.isOpen()) {
            if (!reader_.read(50, samples, arrived)) continue;
            std::lock_guard hold(lock_);
            for (std::size_t at = 0; at + 1 < samples.size(); at += wavefifo::kChannels) {
                window_.push_back(float(samples[at] + samples[at + 1]) / 65536.0f);
                if (window_.size() < kWindowFrames) continue;
                if (frequency_ > 0 && !heard_ &&
                    testkit::goertzelLevel(window_, 0, window_.size(), frequency_, wavefifo::kRate) > kHeardLevel) {
                    heard_ = arrived;
                }
                window_.clear();
            }
        }
    }

    wavefifo::WaveReader reader_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    double frequency_ = 0;
    std::optional<Clock::time_point> heard_;
    std::vector<float> window_;
    std::thread thread_;
};

// Seconds from the start of `action` to the first window of the tone; -1 when it never came.
double timeToTone(ToneListener& listener, double frequency, const std::function<void()>& action) {
    listener.listenFor(frequency);
    const auto begun = Clock::now();
    action();
    platform::RunLoop::pumpUntilRealTime([&] { return listener.heard().has_value(); }, kGiveUpSeconds);
    const auto heard = listener.heard();
    return heard ? std::chrono::duration<double>(*heard - begun).count() : -1;
}

// Every earlier track, the last one first, as a listener steps back through the station.
std::vector<double> stepBack(ToneListener& listener, const std::function<void(int)>& play) {
    std::vector<double> times;
    for (int track = kTracks - 2; track >= 0; --track) {
        times.push_back(timeToTone(listener, frequencyOf(track), [&] { play(track); }));
    }
    return times;
}

// The station's tracks as the engine stores them, under the listener folder.
std::shared_ptr<XMLTracklist> storedStation(const std::vector<std::string>& tones) {
    const double now = platform::WallClock::secondsSinceReferenceDate();
    auto list = std::make_shared<XMLTracklist>();
    list->stationid = kStation;
    list->bitrate = kKbps;
    list->skycasting = true;
    list->saved = true;
    list->timecode = now;
    list->startindex = kTracks - 1;
    const std::string base = PlayingView::serviceValues().strBase;
    for (int i = 0; i < kTracks; ++i) {
        auto track = std::make_shared<XMLTrack>();
        const auto size = static_cast<std::int64_t>(tones[i].size());
        track->stationid = kStation;
        track->bitrate = kKbps;
        track->guidIndex = "tone-" + std::to_string(i);
        track->guidSong = track->guidIndex.get();
        track->basefile = "/" + std::string(Player::kListenerFolder) + "/" + std::to_string(kStation) + "/" +
                          track->guidSong.get();
        track->filename = base + "/" + track->basefile.get();
        platform::Files::writeAtomic(track->filename.get(), tones[i]);
        track->length = size;
        track->current = size;
        track->woffset = size;
        track->buffered = true;
        track->cached = true;
        track->listened = true;
        track->expdays = -1;
        track->expplays = -1;
        track->timecode = now;
        list->appendChild(track);
    }
    return list;
}

std::vector<double> timeEngine(const std::vector<std::string>& tones, const fs::path& folder, const std::string& fifo) {
    platform::Paths::setDataRoot(folder / "data");
    VantoroDelegate delegate;
    // One screen stops the station and keeps it; the screen of the next run resumes it.
    PlayingView::init()->handleStop(storedStation(tones));
    PlayingView::resetForTests();
    const auto screen = PlayingView::init();
    if (screen->allTracklists.empty()) return {};
    const auto resumed = screen->allTracklists.front();
    screen->allTracklists.clear();

    ToneListener listener(fifo);
    const auto player = Player::init();
    delegate.myPlayer = player;
    screen->currentTracklist = resumed;
    screen->currentIndex = resumed->startindex;
    const double first = timeToTone(listener, frequencyOf(kTracks - 1), [&] { player->startStream(resumed, 0); });
    std::printf("  engine: the resumed list's last track after %.3f s\n", first);
    const auto times = stepBack(listener, [&](int track) {
        screen->currentIndex = track;
        screen->onCenter();
    });
    player->stopStream();
    platform::RunLoop::pumpUntilRealTime([&] { return !player->bPlaying; }, kGiveUpSeconds);
    delegate.myPlayer.reset();
    return times;
}

// mpg123 in remote mode on its own FIFO, told what to load through its standard input.
std::vector<double> timeMpg123(const std::vector<fs::path>& files, const fs::path& folder, const std::string& fifo) {
    const std::string conf = "ALSOFT_CONF=" + wavefifo::writeConf(folder, fifo, "mpg123.conf").string();
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::string_view(*entry).starts_with("ALSOFT_CONF=")) continue;
        environment.push_back(*entry);
    }
    environment.push_back(const_cast<char*>(conf.c_str()));
    environment.push_back(nullptr);

    ToneListener listener(fifo);
    int input[2];
    if (::pipe(input) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"mpg123", "-R", "-o", "openal", nullptr};
    pid_t child = 0;
    const int failed =
        posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (failed != 0) {
        std::fprintf(stderr, "mpg123 could not be started\n");
        ::close(input[1]);
        return {};
    }
    const auto send = [&](const std::string& line) {
        const std::string text = line + "\n";
        if (::write(input[1], text.data(), text.size()) != ssize_t(text.size())) std::perror("mpg123 command");
    };
    const auto load = [&](int track) { send("LOAD " + files[track].string()); };
    const double first = timeToTone(listener, frequencyOf(kTracks - 1), [&] { load(kTracks - 1); });
    std::printf("  mpg123: the last track after %.3f s\n", first);
    const auto times = stepBack(listener, load);
    send("QUIT");
    ::close(input[1]);
    ::waitpid(child, nullptr, 0);
    return times;
}

struct Summary {
    double median = -1;
    double worst = -1;
};

Summary summarise(std::vector<double> times) {
    if (times.empty() || std::any_of(times.begin(), times.end(), [](double t) { return t < 0; })) return {};
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

}  // namespace

int main() {
    platform::RunLoop::bindMainThread();
    ::signal(SIGPIPE, SIG_IGN);
    ScratchFolder folder;
    std::vector<std::string> tones;
    std::vector<fs::path> files;
    for (int i = 0; i < kTracks; ++i) {
        files.push_back(folder.path() / ("tone-" + std::to_string(i) + ".mp3"));
        testkit::makeMp3(files.back(), {.tones = {{frequencyOf(i), kToneSeconds}}, .channels = 2}, kKbps);
        tones.push_back(testkit::readBytes(files.back()));
    }
    const std::string engineFifo = (folder.path() / "engine.fifo").string();
    const std::string mpg123Fifo = (folder.path() / "mpg123.fifo").string();
    if (::mkfifo(engineFifo.c_str(), 0600) != 0 || ::mkfifo(mpg123Fifo.c_str(), 0600) != 0) {
        std::perror("mkfifo");
        return 1;
    }
    wavefifo::useWaveWriter(folder.path(), engineFifo);

    std::printf("timeshift: %d stored tracks, each earlier one played to the first 10 ms of its tone\n", kTracks);
    const auto reference = summarise(timeMpg123(files, folder.path(), mpg123Fifo));
    const auto ours = summarise(timeEngine(tones, folder.path(), engineFifo));
    std::printf("timeshift: onCenter median %.3f s, worst %.3f s; mpg123 -R LOAD median %.3f s, worst %.3f s "
                "(goal: median <= 2x mpg123's; -1: a tone never came)\n",
                ours.median, ours.worst, reference.median, reference.worst);
    return 0;
}
