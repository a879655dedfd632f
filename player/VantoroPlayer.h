#pragma once

#include "core/bridge/VantoroCommand.h"
#include "platform/runtime/RunLoop.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>

class PlayingView;
class XMLNode;

// The streaming player as page scripts reach it: starts stations, shoutcast streams and
// podcasts, drives the player screen, plays the sound pool and the background sound and
// reports the background sound's time. Almost everything goes on to the player screen; what is
// left here is reading the arguments, the busy and error events, the time reports and copying
// sounds from a developer's test server. Main thread only.
class VantoroPlayer : public VantoroCommand, public std::enable_shared_from_this<VantoroPlayer> {
public:
    ~VantoroPlayer() override;

    // Script commands.
    void show(const Arguments& arguments, const Options& options);
    void hide(const Arguments& arguments, const Options& options);
    void startStation(const Arguments& arguments, const Options& options);    // id, resume, show player
    void startShoutcast(const Arguments& arguments, const Options& options);  // address, show player
    void playPodcast(const Arguments& arguments, const Options& options);     // address or path
    void play(const Arguments& arguments, const Options& options);
    void pause(const Arguments& arguments, const Options& options);
    void stop(const Arguments& arguments, const Options& options);
    void volume(const Arguments& arguments, const Options& options);  // level
    void rewind(const Arguments& arguments, const Options& options);
    void ffwd(const Arguments& arguments, const Options& options);
    void setColors(const Arguments& arguments, const Options& options);    // back, fill, done, play
    void setPosition(const Arguments& arguments, const Options& options);  // portrait x, y, landscape x, y
    void loadSound(const Arguments& arguments, const Options& options);    // path[, polyphony]
    void playSound(const Arguments& arguments, const Options& options);    // path
    void unloadSound(const Arguments& arguments, const Options& options);  // path
    void unloadAllSounds(const Arguments& arguments, const Options& options);
    void startAudio(const Arguments& arguments, const Options& options);  // path[, loop]
    void stopAudio(const Arguments& arguments, const Options& options);
    void toggleAudio(const Arguments& arguments, const Options& options);
    void pauseAudio(const Arguments& arguments, const Options& options);
    void resumeAudio(const Arguments& arguments, const Options& options);
    void setAudioVolume(const Arguments& arguments, const Options& options);       // 0.0 - 1.0
    void setAudioCurrentTime(const Arguments& arguments, const Options& options);  // seconds
    void startUpdatingAudioTime(const Arguments& arguments, const Options& options);  // milliseconds
    void stopUpdatingAudioTime(const Arguments& arguments, const Options& options);

    // The time report's tick: the background sound's time and length into the pages.
    void updateAudioTime();

    // An application under test from a developer's server: the sound at the path is copied
    // from beside the page into the application folder, once per run and again when missing.
    void cacheSoundLocal(const std::string& path);
    // The sound paths copied so far in this process.
    static std::set<std::string>& testLocalCached();

    // A time report asked for more often than this would flood the main loop.
    static constexpr double kShortestReportSeconds = 0.020;

private:
    struct TestCopy {
        std::string source;           // beside the page on the developer's server
        std::filesystem::path local;  // in the application folder
    };
    std::optional<TestCopy> testCopyOf(const std::string& path) const;
    static std::shared_ptr<PlayingView> screen();
    std::shared_ptr<PlayingView> screenWithViews() const;
    // Nothing happens in an application without streaming; otherwise the audio session is
    // made ready for the player.
    bool prepareStreaming() const;
    static bool isBusy(const PlayingView& screen);
    static void showPlayer();
    void startNode(PlayingView& screen, std::shared_ptr<XMLNode> node, const std::string& started);
    // "Vantoro.player.audioInfo = ..." with the background sound's time and length.
    static std::string audioInfoScript(const PlayingView* screen);
    static void inject(const std::string& script);
    void stopTimer();

    platform::RunLoop::TimerId audioUpdateTimer = 0;
    std::mutex lkUpdateAudioData;
};
