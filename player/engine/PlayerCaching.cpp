#include "player/engine/Player.h"

#include "platform/runtime/RunLoop.h"
#include "player/engine/PlayerScreen.h"
#include "player/engine/PlayerTime.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

constexpr std::size_t kReadBytes = 4096;
// A switch plays on at once only with more than this many seconds on file ahead.
constexpr std::int64_t kSwitchAheadSeconds = 7;
// A skip forward stops this many seconds short of the end of what is there.
constexpr std::int64_t kSkipMarginSeconds = 5;
constexpr int kInterstitialFreeBuffers = 3;
constexpr const char* kReadFailure = "Error playing station. Please try again later";

std::chrono::duration<double> secondsOf(double seconds) {
    return std::chrono::duration<double>(seconds);
}

std::int64_t secondsAhead(const XMLTrack& track) {
    return PlayerTime::seconds(track.woffset - track.offset - track.roffset, track.bitrate);
}

}  // namespace

std::int64_t Player::skipTarget(std::int64_t readoff, int seconds, const XMLTrack& track) {
    const int kbps = track.bitrate;
    const std::int64_t downloaded = track.current - track.offset;
    const std::int64_t length = track.length;
    std::int64_t target = readoff + PlayerTime::bytes(seconds, kbps);
    if (target < 0) return 0;
    if (target > downloaded) {
        target = downloaded - PlayerTime::bytes(kSkipMarginSeconds, kbps);
    } else if (length > 0 && target > length) {
        target = length - PlayerTime::bytes(kSkipMarginSeconds, kbps);
    }
    return std::max<std::int64_t>(target, 0);
}

// Feeds the parser from the playing track's file whenever it is woken: by the queue handing a
// buffer back, by the download after each write, by the controls.
void Player::cachingThread() {
    auto& info = *myInfo;
    std::unique_lock hold(info.mutex);
    info.cachingHold = &hold;
    while (!info.bStop) {
        info.bCacherWaiting = true;
        waitForSignal(hold);
        if (info.bStop) break;
        cachingPass();
    }
    info.cachingHold = nullptr;
}

void Player::waitForSignal(std::unique_lock<std::mutex>& hold) {
    auto& info = *myInfo;
    info.cond.wait_for(hold, secondsOf(timing.tick), [&info] { return info.signalled || info.bStop; });
    info.signalled = false;
}

void Player::cachingPass() {
    auto& info = *myInfo;
    // A radio stream's first read may write whole seconds before its parser opens: read now,
    // they would be lost.
    if (!info.fileStream) return;
    // One look per pass: the download thread clears the tracklist when a recording ends, and the
    // track playing then plays out.
    const auto list = tracklist.get();
    if (!list && !info.readTrack.get()) return;
    if (list && info.pendingSwitch != PlayerInfo::kNone) applySwitch(*list);

    const int reads = static_cast<int>(info.freeCount()) - 1;
    if (reads <= 0 && info.bFormatSeen) return;
    if (bLocked) {
        takeInterstitialTurn();
        return;
    }
    const auto track = nextReadTrack(list.get());
    if (!track || !track->buffered) return;

    if (!track->rmediafile.get()) {
        if (!list) return;
        if (list->startindex != info.readIndex) track->resuming = false;
        list->startindex = info.readIndex.load();
        openreadfile(*track);
        sendEvent(PlayerEventTrackPlaying, info.readIndex);
        if (!track->rmediafile.get()) {
            performOnScreen([](PlayerScreen& screen) { screen.onFail(kReadFailure); });
            return;
        }
    }
    feed(*track, reads);
}

// Playback moves to the start of the chosen track.
void Player::applySwitch(XMLTracklist& list) {
    auto& info = *myInfo;
    if (const auto old = info.readTrack.get()) closereadfile(*old);
    dropParsed();
    info.readIndex = info.pendingSwitch.load();
    info.pendingSwitch = PlayerInfo::kNone;
    const int index = info.readIndex;
    const auto track = list.trackAt(static_cast<std::size_t>(index));
    info.readTrack = track;
    if (track) {
        track->readoff = 0;
        track->roffset = 0;
        track->delayed = false;
        track->listened = true;
        list.startindex = index;
        openreadfile(*track);
    }
    if (const auto next = list.trackAt(static_cast<std::size_t>(index) + 1)) {
        next->delayed = false;
        next->listened = true;
    }
    sendEvent(PlayerEventTrackPlaying, index);
    if (track && (secondsAhead(*track) > kSwitchAheadSeconds || track->cached)) {
        info.withQueue([this](audio::OutputQueue& queue) {
            if (bPaused) {
                queue.start();
                bPaused = false;
            } else {
                queue.flush();
            }
            // Playback that ran dry was paused by the engine: it goes on with this track.
            if (myInfo->bStarving.exchange(false)) queue.start();
        });
        sendEvent(PlayerEventTrackPlaying, index);
        performOnScreen([](PlayerScreen& screen) { screen.onBuffered(); });
    } else {
        // Silent until the download has enough ahead: what the old track left queued goes.
        info.bStarving = true;
        info.withQueue([](audio::OutputQueue& queue) {
            queue.pause();
            queue.flush();
        });
    }
}

// With an interstitial due nothing is fed; once the queue has played down to its last buffer
// it pauses and the screen shows the ad.
void Player::takeInterstitialTurn() {
    auto& info = *myInfo;
    if (info.freeCount() != kInterstitialFreeBuffers || bInter) return;
    bInter = true;
    info.withQueue([](audio::OutputQueue& queue) { queue.pause(); });
    platform::RunLoop::post([self = shared_from_this()] { self->showInterstitial(); });
}

// The track to read from: the playing one until its file has been read to its length, then the
// next one. Null when there is none yet, or when an interstitial comes first. Without a
// tracklist (a recording ended) there is no next one.
std::shared_ptr<XMLTrack> Player::nextReadTrack(const XMLTracklist* list) {
    auto& info = *myInfo;
    auto track = info.readTrack.get();
    if (track && track->length > 0 && track->readoff >= track->length) {
        closereadfile(*track);
        info.readTrack = nullptr;
        track = nullptr;
        ++info.readIndex;
        const auto screen = PlayerScreen::currentPlayingView();
        if (nextAd_.get() && screen && !screen->isHiding()) {
            bLocked = true;
            return nullptr;
        }
    }
    const auto index = static_cast<std::size_t>(info.readIndex.load());
    if (!list) return track;
    if (!track) {
        track = list->trackAt(index);
        if (track) {
            info.readTrack = track;
            track->delayed = false;
            track->listened = true;
            if (track->skylive) sendEvent(PlayerEventMetadata, info.readIndex);
        }
    }
    if (const auto next = list->trackAt(index + 1)) {
        next->delayed = false;
        next->listened = true;
    }
    return track;
}

void Player::feed(XMLTrack& track, int reads) {
    auto& info = *myInfo;
    std::array<std::uint8_t, kReadBytes> bytes{};
    while (info.pendingSwitch == PlayerInfo::kNone && !info.bStop) {
        if (info.pendingSeek != PlayerInfo::kNone) applySeek(track);
        std::size_t got = 0;
        {
            std::lock_guard hold(info.fileLock);
            if (const auto file = track.rmediafile.get()) got = file->read(bytes.data(), bytes.size());
        }
        if (got > 0) {
            track.readoff += static_cast<std::int64_t>(got);
            parse(bytes.data(), got);
            --reads;
        } else {
            runDry();
        }
        track.roffset = track.readoff.load();
        if (got == 0 || reads < 1 || track.readoff >= track.length) break;
    }
}

void Player::applySeek(XMLTrack& track) {
    auto& info = *myInfo;
    track.readoff = skipTarget(track.readoff, info.pendingSeek, track);
    {
        std::lock_guard hold(info.fileLock);
        if (const auto file = track.rmediafile.get()) file->seek(track.readoff);
    }
    dropParsed();
    info.withQueue([](audio::OutputQueue& queue) { queue.flush(); });
    info.pendingSeek = PlayerInfo::kNone;
    performOnScreen([](PlayerScreen& screen) { screen.onSkipDone(); });
}

// Playback caught up with the download: it pauses, and when the download has not caught up
// again within the grace, the download is asked to start its request again.
void Player::runDry() {
    auto& info = *myInfo;
    if (info.bStop) return;
    info.withQueue([](audio::OutputQueue& queue) { queue.pause(); });
    info.bStarving = true;
    // Released meanwhile, so the download and the controls are never held up.
    info.cond.wait_for(*info.cachingHold, secondsOf(timing.starvingGrace),
                       [&info] { return !info.bStarving || info.bStop; });
    if (!info.bStarving || info.bStop) return;
    info.bAbortChunk = true;
    performOnScreen([](PlayerScreen& screen) { screen.onStarving(); });
}

void Player::parse(const std::uint8_t* bytes, std::size_t size) {
    auto& info = *myInfo;
    if (!info.fileStream) return;
    info.insideParser = true;
    info.fileStream->push(bytes, size);
    info.insideParser = false;
    info.cond.notify_all();
}
