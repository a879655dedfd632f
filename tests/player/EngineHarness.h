#pragma once

#include "platform/runtime/RunLoop.h"
#include "player/ads/BusyView.h"
#include "player/engine/Player.h"
#include "player/engine/PlayerScreen.h"
#include "player/records/CachedAd.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Shared by the engine's tests: a screen that records what the engine tells it, tracks written
// into their files as a download would write them, and rendering that keeps pace with the engine.
namespace enginetest {

constexpr int kStation = 42;
constexpr int kKbps = 128;
// Waits for other threads; generous, since sanitizer builds run slowly.
constexpr double kWaitSeconds = 60;

// Tones in 128 kbit/s MP3 by name, made once for a suite (lame takes a while per file).
inline std::map<std::string, std::string> makeTones(
    const std::vector<std::pair<std::string, std::vector<testkit::Tone>>>& specs) {
    ScratchFolder folder;
    std::map<std::string, std::string> made;
    for (const auto& [name, spec] : specs) {
        testkit::makeMp3(folder.path() / name, {.tones = spec}, kKbps);
        made[name] = testkit::readBytes(folder.path() / name);
    }
    return made;
}

inline bool waitFor(const std::function<bool()>& done) {
    return platform::RunLoop::pumpUntilRealTime(done, kWaitSeconds);
}

inline PlayerTiming quickTiming() {
    return {.tick = 0.02, .starvingGrace = 0.05, .parserPause = 0.01, .failurePause = 0.05, .reconnectCap = 0.2};
}

class RecordingBusyView : public BusyView {
public:
    void inter(std::shared_ptr<CachedAd> ad) override { record("inter", std::move(ad)); }
    void googleaudio(std::shared_ptr<CachedAd> ad) override { record("googleaudio", std::move(ad)); }

    std::string shown() {
        std::lock_guard hold(lock_);
        return shown_;
    }
    std::shared_ptr<CachedAd> ad() {
        std::lock_guard hold(lock_);
        return ad_;
    }

private:
    void record(const char* how, std::shared_ptr<CachedAd> ad) {
        std::lock_guard hold(lock_);
        shown_ = how;
        ad_ = std::move(ad);
    }
    std::mutex lock_;
    std::string shown_;
    std::shared_ptr<CachedAd> ad_;
};

// Counts every call; the calls the engine performs on the main thread check they got there.
class RecordingScreen : public PlayerScreen {
public:
    void processEvent(PlayerEvent event, int index) override {
        std::lock_guard hold(lock_);
        events_.emplace_back(event, index);
        if (forward) forward(event, index);
    }
    bool isHiding() override { return hiding; }

    void onBuffered() override { count("onBuffered"); }
    void onStarving() override { count("onStarving"); }
    void onCantConnect() override { count("onCantConnect"); }
    void onUnsupported() override { count("onUnsupported"); }
    void onFail(const std::string& message) override {
        count("onFail");
        std::lock_guard hold(lock_);
        failure_ = message;
    }
    void onSkipDone() override { count("onSkipDone"); }
    void stationComplete() override { count("stationComplete"); }
    void shoutcastComplete() override { count("shoutcastComplete"); }
    void showBusy(bool show, std::shared_ptr<CachedAd> ad) override {
        count(show ? "showBusy" : "hideBusy");
        EXPECT_EQ(ad, nullptr);
        if (onShowBusy) onShowBusy();
    }
    std::shared_ptr<BusyView> busyView() override { return busy; }
    void interDone(std::shared_ptr<CachedAd> ad) override {
        count("interDone");
        std::lock_guard hold(lock_);
        doneAd_ = std::move(ad);
    }

    int calls(const std::string& name) {
        std::lock_guard hold(lock_);
        return calls_[name];
    }
    std::vector<std::pair<int, int>> events() {
        std::lock_guard hold(lock_);
        return events_;
    }
    std::vector<int> indexesOf(PlayerEvent event) {
        std::vector<int> indexes;
        for (const auto& [code, index] : events()) {
            if (code == event) indexes.push_back(index);
        }
        return indexes;
    }
    std::string failure() {
        std::lock_guard hold(lock_);
        return failure_;
    }
    std::shared_ptr<CachedAd> doneAd() {
        std::lock_guard hold(lock_);
        return doneAd_;
    }
    bool offMainThread() const { return offMainThread_; }

    std::atomic<bool> hiding{false};
    std::shared_ptr<RecordingBusyView> busy = std::make_shared<RecordingBusyView>();
    std::function<void()> onShowBusy;
    // Set before the start: sees every event on the engine's thread.
    std::function<void(PlayerEvent, int)> forward;

private:
    void count(const std::string& name) {
        if (!platform::RunLoop::isMainThread()) offMainThread_ = true;
        std::lock_guard hold(lock_);
        ++calls_[name];
    }
    std::mutex lock_;
    std::map<std::string, int> calls_;
    std::vector<std::pair<int, int>> events_;
    std::string failure_;
    std::shared_ptr<CachedAd> doneAd_;
    std::atomic<bool> offMainThread_{false};
};

// A track of the station with its cache id and 128 kbit/s, nothing downloaded yet.
inline std::shared_ptr<XMLTrack> stationTrack(const std::string& guidSong, std::int64_t length) {
    auto track = std::make_shared<XMLTrack>();
    track->stationid = kStation;
    track->guidSong = guidSong;
    track->bitrate = kKbps;
    track->length = length;
    track->mediaurl = "http://tracks.example/" + guidSong + ".mp3";
    return track;
}

// Stands in for the download thread: appends bytes to the track's file through the engine and
// moves `current` and `woffset` on, marking the track buffered and, when whole, cached.
inline void download(Player& player, XMLTrack& track, const std::string& bytes) {
    player.openwritefile(track);
    {
        std::lock_guard hold(player.info().fileLock);
        const auto file = track.wmediafile.get();
        ASSERT_TRUE(file && file->write(bytes.data(), bytes.size()) == bytes.size());
    }
    track.current += static_cast<std::int64_t>(bytes.size());
    track.woffset = track.current.load();
    track.buffered = true;
    if (track.length > 0 && track.current - track.offset >= track.length) track.cached = true;
    player.closewritefile(track);
}

// A shoutcast tracklist of one stream at the address.
inline std::shared_ptr<XMLTracklist> shoutcastTracklist(const std::string& url, const std::string& guidSong) {
    auto list = std::make_shared<XMLTracklist>();
    list->stationid = kStation;
    list->shoutcasting = true;
    auto track = std::make_shared<XMLTrack>();
    track->stationid = kStation;
    track->guidSong = guidSong;
    track->mediaurl = url;
    list->appendChild(track);
    return list;
}

// A cached tracklist of the given MP3s, each one track, written to their files.
inline std::shared_ptr<XMLTracklist> cachedTracklist(Player& player, const std::vector<std::string>& mp3s) {
    auto list = std::make_shared<XMLTracklist>();
    list->stationid = kStation;
    list->bitrate = kKbps;
    list->cached = true;
    for (std::size_t i = 0; i < mp3s.size(); ++i) {
        auto track = stationTrack("song-" + std::to_string(i), static_cast<std::int64_t>(mp3s[i].size()));
        download(player, *track, mp3s[i]);
        list->appendChild(track);
    }
    return list;
}

// Waits until the engine has taken back every buffer played so far and filled the queue again
// (three buffers queued), or `idle` or `done` says there is nothing more to wait for; the main
// loop turns meanwhile, so what the engine posted there has run.
inline bool waitForEngine(const testkit::LoopbackAudio& sound, Player& player, const std::function<bool()>& idle,
                          const std::function<bool()>& done = [] { return false; }) {
    auto& info = player.info();
    // Markers behind what the queue and the engine posted before them.
    auto mainDone = std::make_shared<std::atomic<bool>>(false);
    auto audioDone = std::make_shared<std::atomic<bool>>(false);
    platform::RunLoop::post([mainDone] { *mainDone = true; });
    info.audioLoop.post([audioDone] { *audioDone = true; });
    const auto fed = [&] { return done() || (*mainDone && (idle() || (*audioDone && info.queuedCount() >= 3))); };
    if (waitFor(fed)) return true;
    // What the engine was doing, for a run that cannot be repeated.
    std::cerr << "playback stalled: queued " << info.queuedCount() << ", free " << info.freeCount() << ", packets "
              << info.packetCount << ", queue ready " << info.bQueueReady << ", primed " << info.bPrimed
              << ", starving " << info.bStarving << ", stream done " << info.bStreamDone << ", frames rendered "
              << sound.frames() << "\n";
    return false;
}

// Renders the loopback device in small steps until `done`, each once the engine has caught up.
inline bool renderUntil(testkit::LoopbackAudio& sound, Player& player, const std::function<bool()>& done,
                        const std::function<bool()>& idle = [] { return false; }) {
    while (!done()) {
        if (!waitForEngine(sound, player, idle, done)) return false;
        sound.renderFrames(testkit::LoopbackAudio::kStepFrames);
    }
    return true;
}

// Renders `seconds` in pace with the engine.
inline void renderFor(testkit::LoopbackAudio& sound, Player& player, double seconds,
                      const std::function<bool()>& idle = [] { return false; }) {
    const std::size_t until = sound.frames() + static_cast<std::size_t>(seconds * testkit::LoopbackAudio::kRate);
    renderUntil(sound, player, [&] { return sound.frames() >= until; }, idle);
}

inline std::size_t frames(double seconds) {
    return static_cast<std::size_t>(seconds * testkit::LoopbackAudio::kRate);
}

// The level of a tone in the last `seconds` rendered.
inline double recentLevel(const testkit::LoopbackAudio& sound, double frequency, double seconds = 0.2) {
    const auto mono = sound.mono();
    const std::size_t count = std::min(mono.size(), frames(seconds));
    return testkit::goertzelLevel(mono, mono.size() - count, count, frequency);
}

// The highest level of a tone in any 20 ms of all that was rendered.
inline double peakLevel(const testkit::LoopbackAudio& sound, double frequency) {
    const auto mono = sound.mono();
    const std::size_t window = frames(0.02);
    double peak = 0;
    for (std::size_t at = 0; at + window <= mono.size(); at += window) {
        peak = std::max(peak, testkit::goertzelLevel(mono, at, window, frequency));
    }
    return peak;
}

// The first and the last 20 ms window of all that was rendered in which the tone reaches the
// level, as frames; first > last when it never does.
inline std::pair<std::size_t, std::size_t> heardSpan(const testkit::LoopbackAudio& sound, double frequency,
                                                     double level) {
    const auto mono = sound.mono();
    const std::size_t window = frames(0.02);
    std::size_t first = mono.size();
    std::size_t last = 0;
    for (std::size_t at = 0; at + window <= mono.size(); at += window) {
        if (testkit::goertzelLevel(mono, at, window, frequency) < level) continue;
        first = std::min(first, at);
        last = at;
    }
    return {first, last};
}

inline double recentRms(const testkit::LoopbackAudio& sound, double seconds = 0.2) {
    const auto mono = sound.mono();
    const std::size_t count = std::min(mono.size(), frames(seconds));
    return testkit::rms(mono, mono.size() - count, count);
}

// Tones made once for a suite, in its SetUpTestSuite through makeSuiteTones, for its tests.
class ToneSuite : public ::testing::Test {
protected:
    static void makeSuiteTones(const std::vector<std::pair<std::string, std::vector<testkit::Tone>>>& specs) {
        tones_ = new std::map<std::string, std::string>(makeTones(specs));
    }
    static void TearDownTestSuite() {
        delete tones_;
        tones_ = nullptr;
    }
    static const std::string& tone(const std::string& name) { return tones_->at(name); }

private:
    static inline std::map<std::string, std::string>* tones_ = nullptr;
};

// Stops an engine that plays, without the linger a station change would give it, and waits
// until its thread is done.
inline void stopEngine(Player& engine) {
    if (!engine.bPlaying) return;
    engine.bLinger = false;
    engine.stopStream();
    EXPECT_TRUE(waitFor([&] { return !engine.bPlaying; }));
}

// A fresh engine on the loopback device for each test, reporting to a recording screen, with
// the suite's tones.
class EngineTest : public ToneSuite {
protected:
    void SetUp() override {
        Player::resetDirectoriesForTests();
        player = Player::init();
        PlayerScreen::setCurrentPlayingView(screen);
        player->timing = quickTiming();
    }

    PlayerInfo& info() { return player->info(); }

    testkit::TempDocuments docs;
    testkit::LoopbackAudio sound;
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
    std::shared_ptr<Player> player;
};

}  // namespace enginetest
