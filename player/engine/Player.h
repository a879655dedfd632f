#pragma once

#include "platform/io/HttpStream.h"
#include "player/engine/PlayerEvent.h"
#include "player/engine/PlayerInfo.h"
#include "player/records/Guarded.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
    double failurePause = 1.25;  // after a request that brought no data; the first wait before a reconnect
    double reconnectCap = 30.0;  // the longest wait before a reconnect: each failure in a row doubles the wait
    int reconnectTries = 8;      // failed connections in a row after which the stream gives up
};

// What the engine may write. Tests make the bounds small.
struct PlayerLimits {
    // A track file holds at most this much audio at its bit rate (counted at most maxKbps).
    double trackFileSeconds = 7200;
    int maxKbps = 320;
    // Writing stops while the disk has less than this left.
    std::int64_t minFreeBytes = std::int64_t{64} << 20;
};

// The stream engine: plays one tracklist (or one shoutcast stream) from track files that its
// download thread writes, through a caching thread that feeds the parser and an audio thread
// that owns the output queue. The screen creates it, starts and stops it once; the controls run
// on the main thread.
class Player : public std::enable_shared_from_this<Player> {
public:
    static constexpr int kTypeShoutcast = 1;
    static constexpr const char* kListenerFolder = "00000000-0000-0000-0000-000000000000";
    // A length the server gave as negative: not known.
    static constexpr std::int64_t kUnknownLength = 117964800;

    static std::shared_ptr<Player> init();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The Documents folder and the listener folder below it, set by the first engine made.
    static std::string strBaseDir();
    static std::string strUIDN();
    static void resetDirectoriesForTests();

    // A paused start readies the stream but stays silent until bPaused is cleared: the screen
    // starts the next engine so while the old one plays out.
    void startStream(std::shared_ptr<XMLTracklist> list, int type, bool paused = false);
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

    // The name of a track's files in its station folder (the cover adds ".x"): its cache id
    // when that is a plain file name, else a name made from it; never a path.
    static std::string trackFileName(XMLTrack& track);
    void openwritefile(XMLTrack& track);
    void openreadfile(XMLTrack& track);
    void closewritefile(XMLTrack& track);
    // Appends to the write track's file and advances it by what the file took; false, with the
    // request ended, when it took less: a full disk, too little free space, or the file's bound.
    bool appendToWriteFile(XMLTrack& track, const std::uint8_t* bytes, std::size_t size);
    // The most bytes the track's file may hold, and whether it holds them.
    std::int64_t trackFileBound(const XMLTrack& track) const;
    bool atTrackFileBound(const XMLTrack& track) const;
    void closereadfile(XMLTrack& track);

    PlayerInfo& info() { return *myInfo; }

    // The track server's response heads: a header's value is the rest of the line that starts
    // with `key` (its colon included), ignoring case, first such line; none when missing or empty.
    static std::optional<std::string> getHeaderValue(std::string_view head, std::string_view key);
    // Its leading integer; 0 when missing, kUnknownLength when negative.
    static std::int64_t getHeaderValueInt(std::string_view head, std::string_view key);
    // The status of the head's status line; 0 without one.
    static long statusOf(std::string_view head);
    // Applies a response head to the write track and the tracklist (download thread).
    void parsesrResponse(const std::string& head);
    // One read of a shoutcast connection, walked through its byte states (download thread).
    void takeIcyBytes(const std::uint8_t* bytes, std::size_t size);
    // The station moved to a track it did not announce: the write track ends where it is.
    void addtrack(XMLTracklist& list);

    // Where a skip of `seconds` from `readoff` lands in the track's file: not before its start,
    // and 5 s short of the end of what was downloaded or of its length when it would pass them.
    static std::int64_t skipTarget(std::int64_t readoff, int seconds, const XMLTrack& track);

    Guarded<std::shared_ptr<XMLNode>> node{propertyLock_};
    Guarded<std::shared_ptr<XMLTracklist>> tracklist{propertyLock_};
    Guarded<std::string> station{propertyLock_};
    // Set before the start.
    PlayerTiming timing;
    PlayerLimits limits;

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
    std::shared_ptr<XMLTracklist> beginStream();
    void resetStreamState(const XMLTracklist& list);
    void openParser(audio::Codec hint);
    bool hasParser();
    void closeParser();
    void endStream();

    // Download loop of a tracklist.
    bool streamTick(const std::function<bool()>& done);
    void downloadLoop();
    void downloadPass(int& failures);
    void settleWriteTrack();
    bool shortTrackAhead(const XMLTracklist& list) const;
    std::string pickRequestUrl(XMLTracklist& list);
    void requestWindow(const XMLTracklist& list, XMLTrack& track, const std::string& url, bool shortTrack);
    void afterRequest(XMLTracklist& list, XMLTrack& track, bool received, int& failures);
    void mypReadStreamPackets();
    void readStreamBytes();
    void wakeForBytes(const XMLTrack& track);
    void markBuffered(XMLTrack& track, int index);
    static void finishTrack(XMLTrack& track, std::int64_t length);

    // Waits before the next connection after `failures` failed ones in a row.
    bool waitToReconnect(int failures);

    // Shoutcast download.
    void shoutcastThread();
    void listenToStation(XMLTrack& track);
    void mypReadShoutcastPackets();
    std::optional<std::size_t> takeIcyHead(const std::uint8_t* bytes, std::size_t size);
    bool writeIcyAudio(const std::uint8_t* bytes, std::size_t size);
    void parseHeaders(const std::string& head);
    void parsescResponse(const std::string& head);
    void parseMetadata(const std::string& text);

    // Response heads.
    static void takeTrackHeaders(XMLTrack& track, std::string_view head, const std::string& prefix);
    static void nameFromMetadata(XMLTrack& track, const XMLTracklist& list);
    static void takeLength(XMLTrack& track, std::string_view head);
    bool followTrackChange(std::string_view head, XMLTracklist& list);
    void announceNextTrack(std::string_view head, XMLTracklist& list, XMLTrack& track);
    static std::shared_ptr<XMLTrack> followingTrack(const XMLTracklist& list, const XMLTrack& track,
                                                    std::int64_t start);

    // Caching thread.
    void cachingThread();
    void waitForSignal(std::unique_lock<std::mutex>& hold);
    void cachingPass();
    void applySwitch(XMLTracklist& list);
    void takeInterstitialTurn();
    std::shared_ptr<XMLTrack> nextReadTrack(const XMLTracklist* list);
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
    void dropParsed();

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

    // Download thread only.
    bool hintAdts_ = false;  // once ADTS, the format hint stays so
    std::unique_ptr<platform::HttpStream> request_;
    std::atomic<int> requestGeneration_{0};
    bool headParsed_ = false;
    std::string lastUrl_;
    // The byte range the request asked for, in the positions of its Range header, and where its
    // bytes must end in the station stream; none without a Range.
    std::optional<std::pair<std::int64_t, std::int64_t>> askedRange_;
    std::optional<std::int64_t> requestEnd_;
    bool requestFailed_ = false;  // the request ended in a failure, with or without bytes
    std::int64_t writtenSinceSpaceCheck_ = -1;  // -1: not checked yet
    bool freeSpaceLeft(std::size_t size);
    bool rangeAnswered(const std::string& head) const;
    static std::optional<std::pair<std::int64_t, std::int64_t>> contentRange(const std::string& head);
    void narrowRequestEnd(const std::string& head);
    void refuseAnswer(XMLTrack& track, const char* why);
};
