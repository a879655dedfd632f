/*
 * Reads the head of an HTTP reply on the download thread and applies it to the tracklist.
 * parsesrResponse is the entry point: it takes the status from statusOf, finds headers by line
 * with getHeaderValue, and fills the write track's length, metadata, redirect and Shoutcast
 * fields. When the reply names another track id than the write track's, followTrackChange does one
 * of three things: it moves writing to the announced next track, ends a recording, or splits the
 * track with addtrack and sets pendingRestart. announceNextTrack then inserts a track for the srn_
 * headers.
 */
#include "player/engine/Player.h"

#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/WallClock.h"
#include "platform/script/AsciiText.h"
#include "player/engine/PlayerScreen.h"
#include "player/engine/PlayerTime.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <charconv>

namespace {

// Leading blanks, a sign and digits, as far as they go; 0 when there are none.
std::int64_t leadingInteger(std::string_view text) {
    text = platform::trimmed(text);
    // The '+' is stripped by hand because std::from_chars takes a '-' but not a '+'; text with no
    // digits leaves value at 0, so "" or "abc" gives 0, and "128kbps" gives 128.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

// A header name counts only at the start of a line, so a value that merely contains it (a
// title "Room 404", "Content-Location:" for "Location:") is never taken for it.
std::optional<std::string> Player::getHeaderValue(std::string_view head, std::string_view key) {
    std::size_t lineStart = 0;
    while (lineStart < head.size()) {
        // Matching ignores case and the first matching line wins, so a repeated header yields its
        // first value; the key carries its own colon.
        if (platform::startsWithIgnoringCase(head.substr(lineStart), key)) {
            const auto valueStart = lineStart + key.size();
            const auto lineEnd = head.find("\r\n", valueStart);
            // A value with no CRLF after it counts as absent, as does a value of only blanks.
            if (lineEnd == std::string_view::npos) return std::nullopt;
            const auto value = platform::trimmed(head.substr(valueStart, lineEnd - valueStart));
            if (value.empty()) return std::nullopt;
            return std::string(value);
        }
        const auto next = head.find("\r\n", lineStart);
        if (next == std::string_view::npos) break;
        lineStart = next + 2;
    }
    return std::nullopt;
}

std::int64_t Player::getHeaderValueInt(std::string_view head, std::string_view key) {
    const auto value = getHeaderValue(head, key);
    // An absent header gives 0, while a negative one such as "-1" gives kUnknownLength, so callers
    // can tell "not sent" from "sent as unknown".
    if (!value) return 0;
    const auto number = leadingInteger(*value);
    return number < 0 ? kUnknownLength : number;
}

long Player::statusOf(std::string_view head) {
    const auto lineEnd = head.find("\r\n");
    const auto line = head.substr(0, lineEnd);
    // Only a first line starting with "HTTP/" counts: "HTTP/1.1 206 Partial Content" gives 206,
    // while "ICY 200 OK" gives 0, which matches none of the status checks.
    if (!line.starts_with("HTTP/")) return 0;
    const auto blank = line.find(' ');
    return blank == std::string_view::npos ? 0 : static_cast<long>(leadingInteger(line.substr(blank + 1)));
}

// Fills a track's metadata from the headers named with `prefix` ("sr_" for the track being
// answered, "srn_" for the one the server announces next).
void Player::takeTrackHeaders(XMLTrack& track, std::string_view head, const std::string& prefix) {
    const auto text = [&](const char* name) {
        return getHeaderValue(head, prefix + name).value_or("");
    };
    track.timecode = platform::WallClock::secondsSinceReferenceDate();
    track.mediatype = getHeaderValue(head, "Content-Type:").value_or("");
    track.metadata = text("metadata:");
    track.artist = text("artist:");
    track.album = text("album:");
    track.title = text("title:");
    track.starttime = text("starttime:");
    track.imageurl = text("coverart:");
    track.guidIndex = text("mflid:");
    track.guidSong = text("cacheid:");
    // The station's own length wins over the range's total, which is the whole station's.
    track.length = getHeaderValueInt(head, prefix + "length:");
    // syncoff and synced change only when syncbyte is sent; a negative value comes back as
    // kUnknownLength, and synced stays false.
    if (getHeaderValue(head, prefix + "syncbyte:")) {
        track.syncoff = static_cast<int>(getHeaderValueInt(head, prefix + "syncbyte:"));
        track.synced = track.syncoff != kUnknownLength;
    }
}

void Player::nameFromMetadata(XMLTrack& track, const XMLTracklist& list) {
    const std::string metadata = track.metadata;
    // Only a bare metadata line, with neither artist nor title, names the track; the station name
    // becomes the artist.
    if (metadata.empty() || !track.artist.get().empty() || !track.title.get().empty()) return;
    track.artist = list.station.get();
    track.title = metadata;
}

void Player::parsesrResponse(const std::string& head) {
    auto& info = *myInfo;
    const long status = statusOf(head);
    const auto writeTrack = info.writeTrack.get();
    // A 404 only marks the write track; nothing else in the reply is applied.
    if (status == 404) {
        if (writeTrack) writeTrack->notfound = true;
        return;
    }
    if (const auto failure = getHeaderValue(head, "sr_fail:")) {
        performOnScreen([message = *failure](PlayerScreen& screen) { screen.onFail(message); });
        return;
    }
    const auto list = tracklist.get();
    if (!writeTrack || !list) return;
    // On false, the tracklist has been cleared and the head is dropped.
    if (!followTrackChange(head, *list)) return;
    // Read again because followTrackChange may have made the next track the write track.
    const auto answered = info.writeTrack.get();
    auto& track = *answered;

    takeLength(track, head);
    if (!track.guidIndex.get().empty()) {
        // A track whose id is known keeps its metadata; only a skycast without a redirect takes a
        // fresh sr_length.
        if (list->skycasting && track.redirect.get().empty() && getHeaderValue(head, "sr_length:")) {
            track.length = getHeaderValueInt(head, "sr_length:");
        }
    } else {
        // takeTrackHeaders sets the length from sr_length, or to 0 when it is absent, so the
        // length takeLength just found is set aside first.
        const std::int64_t answeredLength = track.length;
        takeTrackHeaders(track, head, "sr_");
        // A podcast or a redirected file is its own size when the service names no length.
        if ((list->podcasting || !track.redirect.get().empty()) && !getHeaderValue(head, "sr_length:")) {
            track.length = answeredLength;
        }
        // The first track a reply names becomes the stop id when the list has none, so
        // downloadPass ends recording when that id comes round again.
        if (list->stopGuid.get().empty()) list->stopGuid = track.guidIndex.get();
    }
    if (list->podcasting || list->skycasting) {
        const auto location = getHeaderValue(head, "Location:");
        if (location && platform::isWebAddress(*location)) track.redirect = *location;
    }
    announceNextTrack(head, *list, track);
    // afterRequest cuts an unsupported track's length to the bytes it holds.
    if (list->podcasting && status == 416) track.unsupported = true;
    // A non-audio Content-Type zeroes the length, so takeLength reads it again from the redirected
    // reply. Setting redirecting ends the current request's wait and byte reading, and the next
    // pass asks the redirect address.
    if (!track.redirect.get().empty() && (status == 301 || status == 302)) {
        const auto type = getHeaderValue(head, "Content-Type:");
        if (type && *type != "audio/aac" && *type != "audio/mpeg") {
            track.length = 0;
        } else if (getHeaderValue(head, "Content-Length:") && track.length == 0) {
            track.length = getHeaderValueInt(head, "Content-Length:");
        }
        track.redirecting = true;
    }
    nameFromMetadata(track, *list);
    if (list->shoutcasting) {
        // Both are 0 when their icy headers are missing.
        track.metaint = static_cast<int>(getHeaderValueInt(head, "icy-metaint:"));
        track.bitrate = static_cast<int>(getHeaderValueInt(head, "icy-br:"));
    }
}

void Player::takeLength(XMLTrack& track, std::string_view head) {
    if (track.length != 0) return;
    const auto range = getHeaderValue(head, "Content-Range:");
    if (range && range->find('/') != std::string::npos) {
        const auto total = leadingInteger(std::string_view(*range).substr(range->find('/') + 1));
        track.length = total < 0 ? kUnknownLength : total;
    } else if (getHeaderValue(head, "Content-Length:")) {
        track.length = getHeaderValueInt(head, "Content-Length:");
    }
}

// The station moved on to another track than the one being written: to the announced next one,
// or to one the engine did not know. False when nothing is left to apply the head to.
bool Player::followTrackChange(std::string_view head, XMLTracklist& list) {
    auto& info = *myInfo;
    const auto track = info.writeTrack.get();
    // The write track is non-null here; parsesrResponse checks it before the call.
    const auto mflid = getHeaderValue(head, "sr_mflid: ");
    const std::string guid = track->guidIndex;
    // No id in the reply, no id on the track, or the same id: the head belongs to the write track.
    if (!mflid || guid.empty() || *mflid == guid) return true;
    const auto next = list.trackAt(static_cast<std::size_t>(info.writeIndex + 1));
    if (next && next->guidIndex.get() == *mflid) {
        // The current track ends with what it received; the bytes that follow go to the next track
        // once it is the write track.
        finishTrack(*track, track->current - track->offset);
        sendEvent(PlayerEventTrackDownloaded, info.writeIndex);
        closewritefile(*track);
        // Announced before its predecessor's length was known, it starts where that one ended.
        if (next->current == next->offset) next->current = next->offset = track->current.load();
        info.writeTrack = next;
        return true;
    }
    // Only a track that announceNextTrack marked terminating, because the stop id was announced,
    // ends a recording here.
    if (list.recording && track->terminating) {
        sendEvent(PlayerEventRecordingEnded, info.writeIndex);
        list.recording = false;
        // No tracklist: every thread reads that as "no further tracks".
        tracklist = nullptr;
        info.writeTrack = nullptr;
        return false;
    }
    // An unknown id: addtrack splits a new track off at the current byte. pendingRestart ends the
    // current request's wait, and it makes settleWriteTrack on the next pass restart writing from
    // that index.
    addtrack(list);
    info.pendingRestart = info.writeIndex.load();
    sendEvent(PlayerEventTrackInserted, info.writeIndex);
    return true;
}

void Player::announceNextTrack(std::string_view head, XMLTracklist& list, XMLTrack& track) {
    auto& info = *myInfo;
    const auto mflid = getHeaderValue(head, "srn_mflid:");
    if (!mflid) return;
    const auto index = static_cast<std::size_t>(info.writeIndex + 1);
    // The announced track belongs just after the write track; when it is already there nothing
    // changes, so a repeated srn_ header inserts it only once.
    if (const auto next = list.trackAt(index); next && next->guidIndex.get() == *mflid) return;
    const std::string stopGuid = list.stopGuid;
    // When the stop id is announced during a recording, the current track is only marked
    // terminating and nothing is inserted.
    if (!stopGuid.empty() && list.recording && !track.terminating && *mflid == stopGuid) {
        track.terminating = true;
        return;
    }
    // The next track starts where this one ends; with no value for that position, no track is
    // inserted.
    const auto start = PlayerTime::position(track.offset, track.length);
    if (!start) {
        VTLog("Player: next track refused, the length %lld is out of range", static_cast<long long>(track.length.load()));
        return;
    }
    auto next = followingTrack(list, track, *start);
    takeTrackHeaders(*next, head, "srn_");
    nameFromMetadata(*next, list);
    // It is delayed while playback is behind writing; downloadPass sends its metadata event once
    // writing is no further ahead than reading.
    next->delayed = info.readIndex < info.writeIndex;
    list.insertChild(next, index);
    sendEvent(PlayerEventTrackInserted, info.writeIndex);
}

// A track that starts at `start`, where `track` ends, on the same address, not yet answered for.
std::shared_ptr<XMLTrack> Player::followingTrack(const XMLTracklist& list, const XMLTrack& track, std::int64_t start) {
    auto next = std::make_shared<XMLTrack>();
    next->stationid = list.stationid.load();
    next->expdays = list.expdays.load();
    next->expplays = list.expplays.load();
    next->mediaurl = track.mediaurl.get();
    next->bitrate = track.bitrate.load();
    next->timecode = platform::WallClock::secondsSinceReferenceDate();
    // While recording, a following track starts as not listened.
    next->listened = !list.recording;
    next->current = next->offset = start;
    return next;
}

void Player::addtrack(XMLTracklist& list) {
    auto& info = *myInfo;
    auto track = info.writeTrack.get();
    finishTrack(*track, track->current - track->offset);
    sendEvent(PlayerEventTrackDownloaded, info.writeIndex);
    closewritefile(*track);
    // A track that received nothing is removed and the index stepped back, so the new track takes
    // its place. With writeIndex 3, an empty track gives an insert at 3, while one with bytes
    // gives an insert at 4.
    if (track->current == track->offset) {
        list.removeChild(track);
        --info.writeIndex;
        sendEvent(PlayerEventTrackInserted, info.writeIndex);
    }
    // Its length is what it holds: it ends where its download stopped.
    auto next = followingTrack(list, *track, track->current);
    next->delayed = true;
    info.writeTrack = next;
    ++info.writeIndex;
    list.insertChild(next, static_cast<std::size_t>(info.writeIndex.load()));
}
