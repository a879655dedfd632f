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
    if (parsed.ptr + 1 == end) return true;
    std::int64_t value = 0;
    if (std::from_chars(parsed.ptr + 1, end, value).ec != std::errc()) return false;
    last = value;
    return true;
}

}  // namespace

FakeTrackServer::FakeTrackServer(std::vector<FakeTrack> tracks) : tracks_(std::move(tracks)) {
    for (const auto& track : tracks_) {
        offsets_.push_back(static_cast<std::int64_t>(station_.size()));
        station_ += track.audio;
    }
    server_.handle("/station", [this](const ReceivedRequest& request, CannedReply& reply) { answer(request, reply); });
}

std::vector<std::string> FakeTrackServer::ranges() const {
    std::vector<std::string> ranges;
    for (const auto& request : server_.requests()) ranges.push_back(request.header("Range"));
    return ranges;
}

void FakeTrackServer::setMode(Mode mode, std::string failText) {
    std::lock_guard hold(mutex_);
    mode_ = mode;
    failText_ = std::move(failText);
}

void FakeTrackServer::answer(const ReceivedRequest& request, CannedReply& reply) {
    {
        std::lock_guard hold(mutex_);
        if (mode_ == Mode::NotFound) {
            reply = CannedReply(404, "");
            return;
        }
        if (mode_ == Mode::Fail) {
            reply = CannedReply(200, "").withHeader("sr_fail", failText_);
            return;
        }
    }
    std::int64_t first = 0;
    std::optional<std::int64_t> last;
    const auto total = static_cast<std::int64_t>(station_.size());
    if (!parseRange(request.header("Range"), first, last) || first >= total || (last && *last < first)) {
        reply = CannedReply(416, "");
        return;
    }
    const auto index = static_cast<std::size_t>(std::upper_bound(offsets_.begin(), offsets_.end(), first) -
                                                offsets_.begin() - 1);
    const std::int64_t trackEnd = offsets_[index] + static_cast<std::int64_t>(tracks_[index].audio.size());
    const std::int64_t end = std::min(last.value_or(total - 1) + 1, trackEnd);
    reply = CannedReply(206, station_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)),
                        "audio/mpeg");
    reply.withHeader("Content-Range",
                     "bytes " + std::to_string(first) + "-" + std::to_string(end - 1) + "/" + std::to_string(total));
    describe(reply, index, "sr_");
    if (index + 1 < tracks_.size()) describe(reply, index + 1, "srn_");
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
