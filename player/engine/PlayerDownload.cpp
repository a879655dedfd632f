#include "player/engine/Player.h"

#include "platform/runtime/Log.h"
#include "player/engine/PlayerScreen.h"
#include "player/engine/PlayerTime.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <array>

namespace {

constexpr std::int64_t kWindowBytes = 98304;
constexpr int kPodcastTimeoutTicks = 20;
constexpr int kAutoshuffleTimeoutTicks = 1250;
constexpr int kStationTimeoutTicks = 125;
constexpr int kFailuresBeforeCantConnect = 5;
constexpr std::int64_t kShortTrackSeconds = 34;
constexpr std::int64_t kResumeAheadSeconds = 12;
constexpr std::int64_t kBufferedSeconds = 4;
constexpr std::int64_t kPodcastProbeBytes = 8192;

bool isComplete(const XMLTrack& track) {
    return track.length > 0 && track.current - track.offset == track.length;
}

// Where this request's window ends, counted from the track's start.
std::int64_t windowEnd(const XMLTrack& track) {
    const std::int64_t received = track.current - track.offset;
    const std::int64_t end = track.length > 0 ? track.length.load() : kWindowBytes;
    return received >= end ? received + kWindowBytes : end;
}

}  // namespace

void Player::finishTrack(XMLTrack& track, std::int64_t length) {
    track.length = length;
    track.buffered = true;
    track.cached = true;
    track.seconds = static_cast<int>(PlayerTime::seconds(length, track.bitrate));
}

bool Player::streamTick(const std::function<bool()>& done) {
    return myInfo->streamLoop.runUntil(done, timing.tick);
}

void Player::downloadLoop() {
    int failures = 0;
    while (!myInfo->bStop) downloadPass(failures);
}

void Player::downloadPass(int& failures) {
    auto& info = *myInfo;
    settleWriteTrack();
    const auto trackAtWriteIndex = [this, &info] {
        const auto list = tracklist.get();
        return list ? list->trackAt(static_cast<std::size_t>(info.writeIndex.load())) : nullptr;
    };
    do {
        streamTick([&] { return info.bStop || trackAtWriteIndex(); });
    } while (!info.bStop && !trackAtWriteIndex());
    const auto list = tracklist.get();
    if (info.bStop || !list) return;

    const bool shortTrack = shortTrackAhead(*list);
    const std::string stopGuid = list->stopGuid;
    if (const auto upcoming = trackAtWriteIndex(); upcoming && !stopGuid.empty() && upcoming->guidIndex.get() == stopGuid) {
        list->recording = false;
    }
    // At most one track ahead of playback, but for short cached tracks and while recording.
    while (!(info.readIndex + 1 >= info.writeIndex || shortTrack || list->recording || info.bStop)) {
        if (bLocked) info.signal();
        streamTick([] { return false; });
        if (info.pendingRestart != PlayerInfo::kNone) return;
    }
    const std::string url = pickRequestUrl(*list);
    const auto track = info.writeTrack.get();
    if (!track) return;
    if (list->recording && !stopGuid.empty() && stopGuid == track->guidIndex.get()) {
        list->recording = false;
        return;
    }
    if (list->skycasting && info.writeIndex <= info.readIndex) {
        const auto next = list->trackAt(static_cast<std::size_t>(info.writeIndex + 1));
        if (next && next->delayed.exchange(false)) sendEvent(PlayerEventMetadata, info.writeIndex);
    }
    if (url.empty()) {
        performOnScreen([](PlayerScreen& screen) { screen.onCantConnect(); });
        info.bStop = true;
        return;
    }
    const std::int64_t before = track->current;
    requestWindow(*list, *track, url, shortTrack);
    afterRequest(*list, *track, track->current != before, failures);
}

// A finished track closes and the next one is due; a switch of track restarts the download there.
void Player::settleWriteTrack() {
    auto& info = *myInfo;
    const auto track = info.writeTrack.get();
    if (info.pendingRestart == PlayerInfo::kNone) {
        if (!track || !isComplete(*track)) return;
        closewritefile(*track);
        finishTrack(*track, track->length);
        info.writeTrack = nullptr;
        ++info.writeIndex;
        sendEvent(PlayerEventTrackDownloaded, info.writeIndex);
        return;
    }
    if (track) closewritefile(*track);
    info.writeTrack = nullptr;
    info.writeIndex = info.pendingRestart.exchange(PlayerInfo::kNone);
}

bool Player::shortTrackAhead(const XMLTracklist& list) const {
    const int index = myInfo->writeIndex;
    const auto before = index > 0 ? list.trackAt(static_cast<std::size_t>(index - 1)) : nullptr;
    return before && before->seconds <= kShortTrackSeconds && before->cached;
}

// The address of this pass's request; empty when the track has none. A track already on file
// is skipped (the write track is then cleared).
std::string Player::pickRequestUrl(XMLTracklist& list) {
    auto& info = *myInfo;
    if (const auto track = info.writeTrack.get()) {
        if (track->redirect.get().empty()) return lastUrl_;
        track->redirecting = false;
        return track->redirect;
    }
    const auto track = list.trackAt(static_cast<std::size_t>(info.writeIndex.load()));
    info.writeTrack = track;
    std::string url = track->redirect;
    if (!url.empty()) {
        track->redirecting = false;
    } else if (url = track->mediaurl.get(); url.empty() && info.writeIndex > 0) {
        if (const auto previous = list.trackAt(static_cast<std::size_t>(info.writeIndex - 1))) {
            url = previous->mediaurl;
            track->mediaurl = url;
            track->bitrate = previous->bitrate.load();
        }
    }
    hintAdts_ = hintAdts_ || url.ends_with(".aacp");
    if (!hasParser()) openParser(hintAdts_ ? audio::Codec::Adts : audio::Codec::Mpeg);
    if (track->cached) {
        info.writeTrack = nullptr;
        ++info.writeIndex;
        while (!info.bCacherWaiting && !info.bStop) streamTick([&info] { return info.bCacherWaiting || info.bStop; });
        info.signal();
        return {};
    }
    return url;
}

void Player::requestWindow(const XMLTracklist& list, XMLTrack& track, const std::string& url, bool shortTrack) {
    auto& info = *myInfo;
    if (!(list.recording && !track.listened && info.writeIndex > info.readIndex)) track.listened = true;
    track.delayed = false;
    const std::int64_t end = windowEnd(track);
    const auto last = PlayerTime::position(track.offset, end - 1);
    if (!last) {
        // Its length reaches past any byte of the stream: nothing of it is asked for.
        VTLog("Player: track refused, its length %lld is out of range", static_cast<long long>(track.length.load()));
        return;
    }
    // The ticks below count the silence; a window of a long track may take long, and the next
    // request goes on from where this one ended.
    platform::HttpStream::Request request{.url = url, .timeoutSeconds = 0, .totalLimitSeconds = 0};
    if (!track.unsupported) {
        const std::string redirect = track.redirect;
        if (redirect.empty()) {
            request.headers.push_back({"Range", "bytes=" + std::to_string(track.current) + "-" +
                                                    std::to_string(*last)});
        } else if (!list.autoshuffle) {
            request.headers.push_back({"Range", "bytes=" + std::to_string(track.current - track.offset) + "-" +
                                                    std::to_string(end - 1)});
        }
        track.begin = track.current.load();
    }
    lastUrl_ = url;
    headParsed_ = false;
    const int generation = ++requestGeneration_;
    request_ = platform::HttpStream::open(request, [this, generation] {
        myInfo->streamLoop.post([this, generation] {
            if (generation == requestGeneration_) mypReadStreamPackets();
        });
    });
    info.bEnded = !request_;
    info.ticks = 0;
    const int timeout = info.bPodcast ? kPodcastTimeoutTicks
                        : list.autoshuffle ? kAutoshuffleTimeoutTicks
                                           : kStationTimeoutTicks;
    const auto over = [&] {
        const bool behind = info.readIndex + 1 < info.writeIndex && !list.recording && !shortTrack;
        const std::int64_t received = track.current - track.offset;
        return behind || isComplete(track) || (track.length > 0 && received == end) || info.bStop ||
               info.ticks >= timeout || info.bAbortChunk || info.bEnded || track.redirecting ||
               info.pendingRestart != PlayerInfo::kNone;
    };
    while (!over()) {
        streamTick(over);
        ++info.ticks;
    }
    info.ticks = 0;
    info.bAbortChunk = false;
    ++requestGeneration_;
    request_.reset();
}

void Player::afterRequest(XMLTracklist& list, XMLTrack& track, bool received, int& failures) {
    auto& info = *myInfo;
    if (!received) {
        if (info.bStarving || info.writeIndex == info.readIndex) ++failures;
        info.streamLoop.runUntil([&info] { return info.bStop.load(); }, timing.failurePause);
        if (failures > kFailuresBeforeCantConnect && info.bStarving) {
            performOnScreen([](PlayerScreen& screen) { screen.onCantConnect(); });
        }
    } else {
        failures = 0;
    }
    if (track.unsupported && track.current > 0 && track.current < track.length) {
        track.length = track.current.load();
        performOnScreen([](PlayerScreen& screen) { screen.onUnsupported(); });
    }
    if (list.autoshuffle && received) {
        finishTrack(track, track.current - track.offset);
        closewritefile(track);
        info.writeTrack = nullptr;
        ++info.writeIndex;
        sendEvent(PlayerEventTrackDownloaded, info.writeIndex);
    }
}

// The request's news, on the download thread: the head once complete (also of a reply without
// body), then the bytes, then its end.
void Player::mypReadStreamPackets() {
    auto& info = *myInfo;
    if (info.bStop || info.bEnded || !request_) return;
    if (!headParsed_ && request_->headComplete()) {
        headParsed_ = true;
        parsesrResponse(request_->head());
    }
    if (request_->available() > 0) readStreamBytes();
    if (request_->failed()) {
        info.bEnded = true;
    } else if (request_->ended() && !info.bPodcast && request_->available() == 0) {
        info.bEnded = true;
    }
}

void Player::readStreamBytes() {
    auto& info = *myInfo;
    const auto track = info.writeTrack.get();
    if (!track) return;
    if (!track->wmediafile.get()) openwritefile(*track);
    std::array<std::uint8_t, platform::HttpStream::kMaxRead> bytes{};
    while (!track->redirecting) {
        const std::size_t count = request_->read(bytes.data(), bytes.size());
        if (count == 0) return;
        info.ticks = 0;
        if (!appendToWriteFile(*track, bytes.data(), count)) return;
        // A podcast's first bytes may be a page rather than audio: nobody is woken for them.
        if (info.bPodcast && !info.bFormatSeen && track->current < kPodcastProbeBytes) continue;
        wakeForBytes(*track);
        markBuffered(*track, info.writeIndex);
    }
}

void Player::wakeForBytes(const XMLTrack& track) {
    auto& info = *myInfo;
    if (!info.bStarving) {
        info.signal();
        return;
    }
    const std::int64_t ahead = PlayerTime::seconds(track.woffset - track.offset - track.roffset, track.bitrate);
    if (ahead < kResumeAheadSeconds && track.offset + track.length != track.woffset) return;
    info.withQueue([](audio::OutputQueue& queue) { queue.start(); });
    performOnScreen([](PlayerScreen& screen) { screen.onBuffered(); });
    info.bStarving = false;
    info.signal();
}

void Player::markBuffered(XMLTrack& track, int index) {
    if (track.buffered || PlayerTime::seconds(track.current - track.offset, track.bitrate) < kBufferedSeconds) return;
    track.buffered = true;
    sendEvent(PlayerEventTrackBuffered, index);
}
