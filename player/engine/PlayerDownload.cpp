#include "player/engine/Player.h"

#include "platform/runtime/Log.h"
#include "player/engine/PlayerScreen.h"
#include "player/engine/PlayerTime.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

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

// The first pause, doubled with each further failure in a row, at most the cap; a hostile or
// broken server gets a few connections a minute. False when the stop came meanwhile, or when
// the tries are used up: the screen then hears that the connection is lost, and the download ends.
bool Player::waitToReconnect(int failures) {
    auto& info = *myInfo;
    if (failures > timing.reconnectTries) {
        platform::logError("Player: %d failed connections in a row; the station is given up", failures - 1);
        performOnScreen([](PlayerScreen& screen) { screen.onCantConnect(); });
        info.bStop = true;
        return false;
    }
    double wait = timing.failurePause;
    for (int doubled = 1; doubled < failures && wait < timing.reconnectCap; ++doubled) wait *= 2;
    wait = std::min(wait, timing.reconnectCap);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
    // In ticks: a stop sends the loop no task that would wake it.
    while (!info.bStop && std::chrono::steady_clock::now() < until) streamTick([&info] { return info.bStop.load(); });
    return !info.bStop;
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
    askedRange_ = std::nullopt;
    requestEnd_ = std::nullopt;
    requestFailed_ = false;
    if (!track.unsupported) {
        const std::string redirect = track.redirect;
        if (redirect.empty()) {
            askedRange_ = {track.current.load(), *last};
        } else if (!list.autoshuffle) {
            askedRange_ = {track.current - track.offset, end - 1};
        }
        if (askedRange_) {
            request.headers.push_back({"Range", "bytes=" + std::to_string(askedRange_->first) + "-" +
                                                    std::to_string(askedRange_->second)});
            requestEnd_ = *last + 1;
        }
        track.begin = track.current.load();
    }
    lastUrl_ = url;
    headParsed_ = false;
    // Playback that ran dry while the last request waited asked for a fresh one: this is it.
    info.bAbortChunk = false;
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
    if (!received || requestFailed_) {
        ++failures;
        if (!waitToReconnect(failures)) return;
        if (failures > kFailuresBeforeCantConnect && info.bStarving) {
            performOnScreen([](PlayerScreen& screen) { screen.onCantConnect(); });
        }
    } else {
        failures = 0;
    }
    if (atTrackFileBound(track) && !isComplete(track)) {
        // The track ends where its file's bound is; the station goes on with the next one.
        platform::logError("Player: a track's file holds its bound of %lld bytes; the track ends there",
                           static_cast<long long>(trackFileBound(track)));
        finishTrack(track, track.current - track.offset);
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
        const std::string head = request_->head();
        if (!rangeAnswered(head)) {
            if (const auto track = info.writeTrack.get()) refuseAnswer(*track, "its range is not the one asked for");
            return;
        }
        narrowRequestEnd(head);
        parsesrResponse(head);
    }
    if (request_->available() > 0) readStreamBytes();
    if (request_->failed()) {
        info.bEnded = true;
        requestFailed_ = true;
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
        std::size_t count = request_->read(bytes.data(), bytes.size());
        if (count == 0) return;
        info.ticks = 0;
        // Only the bytes of the window asked for are kept; with them the request is over.
        const bool windowFull = requestEnd_ && track->current + std::int64_t(count) >= *requestEnd_;
        if (windowFull) count = static_cast<std::size_t>(std::max<std::int64_t>(0, *requestEnd_ - track->current));
        if (count > 0 && !appendToWriteFile(*track, bytes.data(), count)) return;
        if (windowFull) info.bEnded = true;
        // A podcast's first bytes may be a page rather than audio: nobody is woken for them.
        if (info.bPodcast && !info.bFormatSeen && track->current < kPodcastProbeBytes) continue;
        wakeForBytes(*track);
        markBuffered(*track, info.writeIndex);
    }
}

// A reply to a Range request answers that range: a 206 whose Content-Range starts where the
// request did and ends within it, or a 200 (the whole body) to a range from the start. Anything
// else would write other bytes in the place of the asked ones.
bool Player::rangeAnswered(const std::string& head) const {
    if (!askedRange_) return true;
    const long status = statusOf(head);
    if (status == 200) return askedRange_->first == 0;
    if (status != 206) return true;
    const auto range = contentRange(head);
    return range && range->first == askedRange_->first && range->first <= range->second &&
           range->second <= askedRange_->second;
}

// The first and last byte of a 206's "Content-Range: bytes first-last/total".
std::optional<std::pair<std::int64_t, std::int64_t>> Player::contentRange(const std::string& head) {
    const auto value = getHeaderValue(head, "Content-Range:");
    constexpr std::string_view kUnit = "bytes ";
    if (!value || !value->starts_with(kUnit)) return std::nullopt;
    const char* end = value->data() + value->size();
    std::int64_t first = -1;
    std::int64_t last = -1;
    const auto firstRead = std::from_chars(value->data() + kUnit.size(), end, first);
    if (firstRead.ec != std::errc() || firstRead.ptr == end || *firstRead.ptr != '-') return std::nullopt;
    if (std::from_chars(firstRead.ptr + 1, end, last).ec != std::errc()) return std::nullopt;
    return std::pair{first, last};
}

// What an answered range holds short of the asked one is not kept either.
void Player::narrowRequestEnd(const std::string& head) {
    if (!askedRange_ || !requestEnd_ || statusOf(head) != 206) return;
    if (const auto range = contentRange(head)) *requestEnd_ -= askedRange_->second - range->second;
}

// The track's server answers with what it was not asked for: the track ends where it is, the
// screen hears that the connection is lost, and nothing more is asked of that server.
void Player::refuseAnswer(XMLTrack& track, const char* why) {
    auto& info = *myInfo;
    platform::logError("Player: an answer for a track refused: %s", why);
    closewritefile(track);
    if (track.current > track.offset) finishTrack(track, track.current - track.offset);
    performOnScreen([](PlayerScreen& screen) { screen.onCantConnect(); });
    info.bEnded = true;
    info.bStop = true;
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
