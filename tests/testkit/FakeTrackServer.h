#pragma once

#include "testkit/LoopbackServer.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// One track of the fake station: its audio and what the server says about it.
struct FakeTrack {
    std::string audio;
    std::string mflid;
    std::string cacheid;
    std::string artist = {};
    std::string title = {};
    std::string metadata = {};
    std::string cover = {};
    // What "sr_length" says; the audio's size when not set (a negative value: unknown).
    std::optional<std::int64_t> length = std::nullopt;
    bool announceLength = true;  // false: no "sr_length" header at all
    std::optional<int> syncbyte = std::nullopt;
};

// The radio track service on the loopback server: one station byte stream made of the tracks'
// audio, served by Range requests in station positions. Each answer covers the track the range
// starts in (never more), with that track's "sr_" headers and the next one's "srn_" headers.
class FakeTrackServer {
public:
    enum class Mode {
        Normal,
        NotFound,  // every request: an empty 404
        Fail,      // every request: a 200 with "sr_fail"
    };

    explicit FakeTrackServer(std::vector<FakeTrack> tracks);

    std::string url() const { return server_.url("/station"); }
    // The station stream and where each track starts in it.
    const std::string& station() const { return station_; }
    std::int64_t offsetOf(std::size_t track) const { return offsets_.at(track); }
    // The Range header of every request, oldest first ("" without one).
    std::vector<std::string> ranges() const;

    void setMode(Mode mode, std::string failText = {});

private:
    void answer(const ReceivedRequest& request, CannedReply& reply);
    void describe(CannedReply& reply, std::size_t index, const std::string& prefix) const;

    const std::vector<FakeTrack> tracks_;
    std::string station_;
    std::vector<std::int64_t> offsets_;
    mutable std::mutex mutex_;
    Mode mode_ = Mode::Normal;
    std::string failText_;
    LoopbackServer server_;
};

}  // namespace testkit
