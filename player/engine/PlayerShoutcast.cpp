#include "player/engine/Player.h"

#include "core/bridge/PercentText.h"
#include "platform/runtime/Log.h"
#include "platform/script/AsciiText.h"
#include "player/engine/PlayerScreen.h"
#include "player/engine/PlayerTime.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

namespace {

enum IcyState { kIcyHead = 0, kIcyAudio = 1, kIcyMetaLength = 2, kIcyMeta = 3 };

constexpr std::int64_t kGrowthSecondsFactor = 115200;  // bytes per kbit/s in 15 minutes
constexpr std::string_view kIcy = "ICY";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// The integer right after `key` (up to the line's end), 0 when the key is missing.
int integerAfter(std::string_view head, std::string_view key) {
    const auto at = head.find(key);
    if (at == std::string_view::npos) return 0;
    auto rest = head.substr(at + key.size());
    rest = platform::trimmed(rest.substr(0, rest.find("\r\n")));
    int value = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), value);
    return value;
}

}  // namespace

// The download thread of a shoutcast stream: one connection at a time to the stream's
// address, reconnecting whenever it ends; the audio of every connection goes on in one file.
// Connections that end soon after they opened are tried again after a growing wait, and a
// station that keeps failing ends with the screen's lost-connection alert.
void Player::shoutcastThread() {
    auto& info = *myInfo;
    const auto list = beginStream();
    if (!list) return;
    int failures = 0;
    while (!info.bStop) {
        if (!info.writeTrack.get()) info.writeTrack = list->trackAt(static_cast<std::size_t>(info.writeIndex.load()));
        const auto track = info.writeTrack.get();
        if (!track) {
            streamTick([&info] { return info.bStop.load(); });
            continue;
        }
        const auto opened = std::chrono::steady_clock::now();
        listenToStation(*track);
        if (info.bStop) break;
        if (atTrackFileBound(*track)) {
            // Playback goes on from the file; the station is not asked for more.
            platform::logError("Player: the stream's file holds its bound of %lld bytes; no more is fetched",
                               static_cast<long long>(trackFileBound(*track)));
            while (!info.bStop) streamTick([&info] { return info.bStop.load(); });
            break;
        }
        const double lived = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
        failures = lived >= timing.reconnectCap ? 1 : failures + 1;
        if (!waitToReconnect(failures)) break;
    }
    endStream();
}

// One connection, from its opening to its end (or the stop).
void Player::listenToStation(XMLTrack& track) {
    auto& info = *myInfo;
    const std::string url = track.redirecting ? track.redirect : track.mediaurl;
    info.icyState = kIcyHead;
    info.scratchFill = 0;
    const int generation = ++requestGeneration_;
    request_ = platform::HttpStream::open(
        // A station plays for as long as it lasts.
        {.url = url,
         .headers = {{"Icy-MetaData", "1 "}, {"User-Agent", "WinampMPEG/5.35"}},
         .followRedirects = true,
         .totalLimitSeconds = 0},
        [this, generation] {
            myInfo->streamLoop.post([this, generation] {
                if (generation == requestGeneration_) mypReadShoutcastPackets();
            });
        });
    info.bEnded = !request_;
    if (request_) {
        while (!info.bStop && !info.bEnded && !info.bHeadersDone) {
            streamTick([&info] { return info.bStop || info.bEnded || info.bHeadersDone; });
        }
        hintAdts_ = hintAdts_ || info.bAdts;
        if (!hasParser()) openParser(hintAdts_ ? audio::Codec::Adts : audio::Codec::Mpeg);
    }
    while (!info.bStop && !info.bEnded) streamTick([&info] { return info.bStop || info.bEnded; });
    ++requestGeneration_;
    request_.reset();
}

void Player::mypReadShoutcastPackets() {
    auto& info = *myInfo;
    if (info.bStop || info.bEnded || !request_) return;
    std::array<std::uint8_t, platform::HttpStream::kMaxRead> bytes{};
    while (!info.bEnded) {
        const std::size_t count = request_->read(bytes.data(), bytes.size());
        if (count == 0) break;
        takeIcyBytes(bytes.data(), count);
    }
    if (request_->failed() || request_->ended()) {
        info.bEnded = true;
        info.icyState = kIcyHead;
    }
}

// Walks one read through the byte states: head, audio, metadata length, metadata.
void Player::takeIcyBytes(const std::uint8_t* bytes, std::size_t size) {
    auto& info = *myInfo;
    std::size_t at = 0;
    if (info.icyState == kIcyHead) {
        const auto audioStart = takeIcyHead(bytes, size);
        if (!audioStart) return;
        at = *audioStart;
    }
    while (at < size) {
        const std::size_t left = size - at;
        switch (info.icyState) {
        case kIcyAudio: {
            // Without an interval every byte is audio.
            const std::size_t count =
                info.metaInterval > 0 ? std::min(left, static_cast<std::size_t>(info.icyRemaining)) : left;
            // A full disk ends the connection: the rest of this read is never written.
            if (!writeIcyAudio(bytes + at, count)) return;
            at += count;
            if (info.metaInterval > 0) {
                info.icyRemaining -= static_cast<int>(count);
                if (info.icyRemaining == 0) info.icyState = kIcyMetaLength;
            }
            break;
        }
        case kIcyMetaLength:
            info.icyRemaining = bytes[at++] * 16;
            info.icyState = kIcyMeta;
            if (info.icyRemaining == 0) {
                info.icyRemaining = info.metaInterval.load();
                info.icyState = kIcyAudio;
            }
            break;
        case kIcyMeta: {
            const std::size_t count = std::min(left, static_cast<std::size_t>(info.icyRemaining));
            std::copy_n(bytes + at, count, info.scratch.begin() + static_cast<std::ptrdiff_t>(info.scratchFill));
            info.scratchFill += count;
            info.icyRemaining -= static_cast<int>(count);
            at += count;
            if (info.icyRemaining == 0) {
                parseMetadata(std::string(reinterpret_cast<const char*>(info.scratch.data()), info.scratchFill));
                info.icyRemaining = info.metaInterval.load();
                info.icyState = kIcyAudio;
                info.scratchFill = 0;
                sendEvent(PlayerEventMetadata, info.writeIndex);
            }
            break;
        }
        default:
            return;
        }
    }
}

// Collects the head; where this read's audio starts once it is complete.
std::optional<std::size_t> Player::takeIcyHead(const std::uint8_t* bytes, std::size_t size) {
    auto& info = *myInfo;
    const std::size_t before = info.scratchFill;
    const std::size_t taken = std::min(size, PlayerInfo::kScratchBytes - before);
    std::copy_n(bytes, taken, info.scratch.begin() + static_cast<std::ptrdiff_t>(before));
    info.scratchFill += taken;
    const std::string_view collected(reinterpret_cast<const char*>(info.scratch.data()), info.scratchFill);
    if (collected.size() < kIcy.size() && kIcy.starts_with(collected)) return std::nullopt;
    if (!collected.starts_with(kIcy)) {
        // An HTTP answer: its head came apart from the body, every byte of which is audio.
        parsescResponse(request_ ? request_->head() : std::string());
        info.scratchFill = 0;
        info.icyState = kIcyAudio;
        info.bHeadersDone = true;
        return std::size_t{0};
    }
    const auto end = collected.find(kHeadEnd);
    if (end == std::string_view::npos) return std::nullopt;
    parseHeaders(std::string(collected.substr(0, end)));
    info.scratchFill = 0;
    info.icyState = kIcyAudio;
    info.bHeadersDone = true;
    return end + kHeadEnd.size() - before;
}

bool Player::writeIcyAudio(const std::uint8_t* bytes, std::size_t size) {
    auto& info = *myInfo;
    const auto track = info.writeTrack.get();
    if (!track || size == 0) return true;
    if (!track->wmediafile.get()) openwritefile(*track);
    const bool written = appendToWriteFile(*track, bytes, size);
    if (track->length < track->current) {
        track->length += static_cast<std::int64_t>(PlayerTime::kbpsOrDefault(track->bitrate)) * kGrowthSecondsFactor;
    }
    if (!written) return false;
    // Playback that ran dry resumes as a tracklist's does, else a live stream stayed paused.
    wakeForBytes(*track);
    markBuffered(*track, info.writeIndex);
    return true;
}

void Player::parseHeaders(const std::string& head) {
    auto& info = *myInfo;
    info.metaInterval = integerAfter(head, "icy-metaint:");
    info.icyRemaining = info.metaInterval.load();
    const int kbps = integerAfter(head, "icy-br:");
    info.kbps = PlayerTime::kbpsOrDefault(kbps);
    if (const auto track = info.writeTrack.get()) track->bitrate = info.kbps.load();
    info.bAdts = head.find("audio/aacp") != std::string::npos;
}

void Player::parsescResponse(const std::string& head) {
    parseHeaders(platform::lowerCase(head));
}

void Player::parseMetadata(const std::string& text) {
    if (replaceInvalidUtf8(text) != text) return;
    constexpr std::string_view key = "StreamTitle=";
    const auto start = text.find(key);
    if (start == std::string::npos) return;
    const auto end = text.find(';', start + key.size());
    if (end == std::string::npos) return;
    std::string title = text.substr(start + key.size(), end - start - key.size());
    std::erase(title, '\'');
    if (const auto track = myInfo->writeTrack.get()) track->artist = title;
}
