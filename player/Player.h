#pragma once

#include "player/Guarded.h"
#include "player/PlayerEvent.h"
#include "player/PlayerInfo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PlayerScreen;
class XMLNode;
class XMLTrack;
class XMLTracklist;
struct CachedAd;

// How long the engine waits at each step, in seconds of real time. Tests shorten them.
struct PlayerTiming {
    double tick = 0.2;           // the threads' polling step and the caching thread's longest sleep
    double starvingGrace = 5.0;  // playback stays dry this long before the download is asked again
    double parserPause = 0.3;    // once, when the parser first knows the stream's format
};

// The stream engine: plays one tracklist (or one shoutcast stream) from track files that its
// download thread writes, through a caching thread that feeds the parser and an audio thread
// that owns the output queue. The screen creates it, starts and stops it once; the controls run
// on the main thread.
class Player : public std::enable_shared_from_this<Player> {
public:
    static constexpr int kTypeShoutcast = 1;
    static constexpr const char* kListenerFolder = "00000000-0000-0000-0000-000000000000";

    static std::shared_ptr<Player> init();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The Documents folder and the listener folder below it, set by the first engine made.
    static std::string strBaseDir();
    static std::string strUIDN();
    static void resetDirectoriesForTests();

    void startStream(std::shared_ptr<XMLTracklist> list, int type);
    void stopStream();

    void switchtrack(int index);
    void adjusttrack(int seconds);
    void adjustVolume(double volume);
    void toggleMute();
    void togglePause();
    int getPlayingIndex() const;

    void setIntersitial(std::shared_ptr<CachedAd> ad);
    void showInterstitial();
    void interDone(std::shared_ptr<CachedAd> ad);

    void openwritefile(XMLTrack& track);
    void openreadfile(XMLTrack& track);
    void closewritefile(XMLTrack& track);
    void closereadfile(XMLTrack& track);

    PlayerInfo& info() { return *myInfo; }

    // Where a skip of `seconds` from `readoff` lands in the track's file: not before its start,
    // and 5 s short of the end of what was downloaded or of its length when it would pass them.
    static std::int64_t skipTarget(std::int64_t readoff, int seconds, const XMLTrack& track);

    Guarded<std::shared_ptr<XMLNode>> node{propertyLock_};
    Guarded<std::shared_ptr<XMLTracklist>> tracklist{propertyLock_};
    Guarded<std::string> station{propertyLock_};
    // Set before the start.
    PlayerTiming timing;

    std::atomic<float> fVolume{1.0f};
    std::atomic<bool> bPlaying{false};
    std::atomic<bool> bStopping{false};
    std::atomic<bool> bPaused{false};
    std::atomic<bool> bReady{false};
    std::atomic<bool> bLinger{false};
    std::atomic<bool> bLingering{false};
    std::atomic<bool> bLocked{false};
    std::atomic<bool> bInter{false};
    std::atomic<bool> bMute{false};
    std::atomic<bool> bShoutcast{false};
    std::atomic<bool> bCalling{false};
    std::atomic<bool> bError{false};

private:
    Player();

    // Download thread (files-only path).
    void streamThread();
    void resetStreamState(const XMLTracklist& list);
    void openParser(const std::string& mediaurl);
    void closeParser();
    void endStream();

    // Caching thread.
    void cachingThread();
    void waitForSignal(std::unique_lock<std::mutex>& hold);
    void cachingPass();
    void applySwitch();
    void takeInterstitialTurn();
    std::shared_ptr<XMLTrack> nextReadTrack();
    void feed(XMLTrack& track, int reads);
    void applySeek(XMLTrack& track);
    void runDry();
    void parse(const std::uint8_t* bytes, std::size_t size);

    // Parser callbacks, on the caching thread.
    void mypFileStreamProperties();
    void readyToProducePackets();
    void takeBitRate(int bitsPerSecond);
    void mypFileStreamPackets(const std::uint8_t* bytes, const std::vector<audio::PacketDescription>& packets);
    bool takeFillBuffer();
    void enqueueFillBuffer();

    // Audio thread.
    void audioThread();
    bool createQueue();
    void tickWhile(const std::function<bool()>& waiting);
    void disposeQueue();
    void finishPlayback();
    void mypAudioQueuePackets();

    void sendEvent(PlayerEvent event, int index);
    void performOnScreen(std::function<void(PlayerScreen&)> call);

    std::mutex propertyLock_;
    std::unique_ptr<PlayerInfo> myInfo;
    Guarded<std::shared_ptr<CachedAd>> nextAd_{propertyLock_};
    int parsedBitRate_ = 0;  // bit/s, as the parser last reported it
};
