/*
 * Serves the fake station and each track's file over the loopback server. The constructor joins
 * the tracks' audio into one station stream and records each track's start offset. Both handlers
 * cut the asked range with partOf, then pass the answer through deliver, which applies any cut and
 * tells the observer. Mode, refusal, cut and observer are guarded by mutex_ on every access, while
 * tracks_, station_ and offsets_ never change after construction.
 */
#include "testkit/FakeTrackServer.h"

#include <algorithm>
#include <charconv>

namespace testkit {
namespace {

// "bytes=A-B" or "bytes=A-"; false when it is neither.
bool parseRange(const std::string& text, std::int64_t& first, std::optional<std::int64_t>& last) {
    constexpr std::string_view prefix = "bytes=";
    if (!text.starts_with(prefix)) return false;
    const char* at = text.data() + prefix.size();
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(at, end, first);
    if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != '-') return false;
    // A trailing dash is an open range: first is set and last stays empty.
    if (parsed.ptr + 1 == end) return true;
    std::int64_t value = 0;
    if (std::from_chars(parsed.ptr + 1, end, value).ec != std::errc()) return false;
    last = value;
    return true;
}

// The part of `whole` a Range asks for, as a 206 (a 200 with all of it without a Range; a 416
// when the range is bad). `cap` ends the answer early, relative to the start of `whole`.
CannedReply partOf(const std::string& whole, const std::string& range, std::int64_t cap) {
    const auto total = static_cast<std::int64_t>(whole.size());
    // Without a Range the answer is a 200, still shortened to cap bytes.
    if (range.empty()) return CannedReply(200, whole.substr(0, static_cast<std::size_t>(cap)), "audio/mpeg");
    std::int64_t first = 0;
    std::optional<std::int64_t> last;
    // A range starting at or past the end, or ending before it starts, is refused with a 416 that
    // names the total size.
    if (!parseRange(range, first, last) || first >= total || (last && *last < first)) {
        return CannedReply(416, "").withHeader("Content-Range", "bytes */" + std::to_string(total));
    }
    // End is one past the last byte sent: a 1000-byte whole, "bytes=100-" and cap 600 give bytes
    // 100 to 599 and Content-Range "bytes 100-599/1000".
    const std::int64_t end = std::min(last.value_or(total - 1) + 1, cap);
    CannedReply reply(206, whole.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)),
                      "audio/mpeg");
    reply.withHeader("Content-Range",
                     "bytes " + std::to_string(first) + "-" + std::to_string(end - 1) + "/" + std::to_string(total));
    return reply;
}

}  // namespace

FakeTrackServer::FakeTrackServer(std::vector<FakeTrack> tracks) : tracks_(std::move(tracks)) {
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        // Offsets stay in ascending order, which answerStation's binary search relies on; tracks
        // of 300 and 500 bytes give offsets 0 and 300 and an 800-byte station.
        offsets_.push_back(static_cast<std::int64_t>(station_.size()));
        station_ += tracks_[i].audio;
        server_.handle(filePath(i), [this, i](const ReceivedRequest& request, CannedReply& reply) {
            answerFile(i, request, reply);
        });
    }
    server_.handle("/station",
                   [this](const ReceivedRequest& request, CannedReply& reply) { answerStation(request, reply); });
}

std::vector<std::string> FakeTrackServer::ranges() const {
    std::vector<std::string> ranges;
    for (const auto& asked : asked()) ranges.push_back(asked.range);
    return ranges;
}

std::vector<FakeTrackServer::Asked> FakeTrackServer::asked() const {
    std::vector<Asked> asked;
    for (const auto& request : server_.requests()) asked.push_back({request.path, request.header("Range")});
    return asked;
}

void FakeTrackServer::setMode(Mode mode, std::string failText) {
    std::lock_guard hold(mutex_);
    mode_ = mode;
    failText_ = std::move(failText);
}

void FakeTrackServer::refuseRangesFrom(std::int64_t first) {
    std::lock_guard hold(mutex_);
    refuseFrom_ = first;
}

void FakeTrackServer::cutAt(std::size_t track, Interruption how, std::int64_t trackBytes) {
    std::lock_guard hold(mutex_);
    cut_ = Cut{track, how, trackBytes};
}

void FakeTrackServer::release() {
    std::lock_guard hold(mutex_);
    cut_.reset();
}

void FakeTrackServer::observe(std::function<void(std::size_t track)> observer) {
    std::lock_guard hold(mutex_);
    observer_ = std::move(observer);
}

void FakeTrackServer::answerStation(const ReceivedRequest& request, CannedReply& reply) {
    Mode mode = Mode::Normal;
    {
        std::lock_guard hold(mutex_);
        mode = mode_;
        if (mode == Mode::NotFound) {
            reply = CannedReply(404, "");
            return;
        }
        if (mode == Mode::Fail) {
            reply = CannedReply(200, "").withHeader("sr_fail", failText_);
            return;
        }
    }
    std::int64_t first = 0;
    std::optional<std::int64_t> last;
    // The parse result is ignored: a missing or unreadable Range leaves first at 0, so the answer
    // is about track 0.
    parseRange(request.header("Range"), first, last);
    // upper_bound minus one picks the last track starting at or before first, and clamping a
    // negative first to 0 keeps the index from wrapping; offsets 0, 300, 800 and first 450 give
    // track 1.
    const auto index = static_cast<std::size_t>(
        std::upper_bound(offsets_.begin(), offsets_.end(), std::max<std::int64_t>(first, 0)) - offsets_.begin() - 1);
    if (mode == Mode::Redirect) {
        reply = CannedReply(302, "", "audio/mpeg").withHeader("Location", fileUrl(index));
    } else {
        const std::int64_t trackEnd = offsets_[index] + static_cast<std::int64_t>(tracks_[index].audio.size());
        const auto range = request.header("Range");
        // A ranged answer is capped at its track's end, so it never spans two tracks: with those
        // offsets and 1000 bytes in all, "bytes=450-" yields bytes 450 to 799.
        reply = partOf(station_, range, range.empty() ? static_cast<std::int64_t>(station_.size()) : trackEnd);
        // A refused range gets no track headers, no cut and no observer call.
        if (reply.status == 416) return;
    }
    describe(reply, index, "sr_");
    if (index + 1 < tracks_.size()) describe(reply, index + 1, "srn_");
    deliver(index, first - offsets_[index], reply);
}

void FakeTrackServer::answerFile(std::size_t index, const ReceivedRequest& request, CannedReply& reply) {
    const std::string& audio = tracks_[index].audio;
    const auto range = request.header("Range");
    std::int64_t first = 0;
    std::optional<std::int64_t> last;
    const bool ranged = parseRange(range, first, last);
    bool refused = false;
    {
        std::lock_guard hold(mutex_);
        refused = ranged && refuseFrom_ && first >= *refuseFrom_;
    }
    reply = refused ? CannedReply(416, "").withHeader("Content-Range", "bytes */" + std::to_string(audio.size()))
                    : partOf(audio, range, static_cast<std::int64_t>(audio.size()));
    deliver(index, first, reply);
}

void FakeTrackServer::deliver(std::size_t index, std::int64_t trackPosition, CannedReply& reply) {
    std::function<void(std::size_t)> observer;
    {
        std::lock_guard hold(mutex_);
        // The observer is copied under the lock and called after it is released, so an observer
        // that calls setMode, cutAt or release does not deadlock on the mutex.
        observer = observer_;
        // Empty bodies, such as a redirect's, are never cut.
        if (cut_ && cut_->track == index && !reply.body.empty()) {
            // Bytes left before the cut point, clamped at zero: a cut at 200 track bytes leaves 50
            // of an answer starting at 150, and none of one starting at 250.
            const auto bytes = static_cast<std::size_t>(std::max<std::int64_t>(cut_->trackBytes - trackPosition, 0));
            if (cut_->how == Interruption::Stall) {
                reply.stallingAfter(bytes);
            } else {
                reply.droppingAfter(bytes);
            }
        }
    }
    if (observer) observer(index);
}

void FakeTrackServer::describe(CannedReply& reply, std::size_t index, const std::string& prefix) const {
    const FakeTrack& track = tracks_[index];
    const auto add = [&](const char* name, const std::string& value) {
        if (!value.empty()) reply.withHeader(prefix + name, value);
    };
    add("mflid", track.mflid);
    add("cacheid", track.cacheid);
    add("artist", track.artist);
    add("title", track.title);
    add("metadata", track.metadata);
    add("coverart", track.cover);
    if (track.announceLength) add("length", std::to_string(track.length.value_or(static_cast<std::int64_t>(track.audio.size()))));
    if (track.syncbyte) add("syncbyte", std::to_string(*track.syncbyte));
}

}  // namespace testkit
