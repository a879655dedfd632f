#pragma once

#include "testkit/LoopbackServer.h"

#include <cstdint>
#include <functional>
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
// starts in (never more), with that track's "sr_" headers and the next one's "srn_" headers; a
// request without a Range gets the whole station. Each track is also a file of its own
// (fileUrl), served by ranges inside the file.
class FakeTrackServer {
public:
    enum class Mode {
        Normal,
        NotFound,  // every request: an empty 404
        Fail,      // every request: a 200 with "sr_fail"
        Redirect,  // the station answers with an empty 302 to the track's file, with its headers
    };
    enum class Interruption {
        Stall,  // the answer stops sending and holds the connection open
        Drop,   // the connection closes with the answer unfinished
    };
    // One request as the server saw it.
    struct Asked {
        std::string path;
        std::string range;  // "" without one
    };

    explicit FakeTrackServer(std::vector<FakeTrack> tracks);

    std::string url() const { return server_.url("/station"); }
    std::string fileUrl(std::size_t track) const { return server_.url(filePath(track)); }
    // The station stream and where each track starts in it.
    const std::string& station() const { return station_; }
    std::int64_t offsetOf(std::size_t track) const { return offsets_.at(track); }
    // The Range header of every request, oldest first ("" without one).
    std::vector<std::string> ranges() const;
    std::vector<Asked> asked() const;

    void setMode(Mode mode, std::string failText = {});
    // The files refuse (416) every range that starts at `first` or later; a request without a
    // Range still gets the whole file.
    void refuseRangesFrom(std::int64_t first);
    // Until release(), every answer about `track` (station or file) stops where it reaches
    // `trackBytes` bytes into the track.
    void cutAt(std::size_t track, Interruption how, std::int64_t trackBytes);
    void release();
    // Sees, on the server's thread, the index of each track asked for, before it is answered.
    void observe(std::function<void(std::size_t track)> observer);

private:
    struct Cut {
        std::size_t track;
        Interruption how;
        std::int64_t trackBytes;
    };

    static std::string filePath(std::size_t track) { return "/file/" + std::to_string(track); }
    void answerStation(const ReceivedRequest& request, CannedReply& reply);
    void answerFile(std::size_t index, const ReceivedRequest& request, CannedReply& reply);
    void describe(CannedReply& reply, std::size_t index, const std::string& prefix) const;
    // Tells the observer and applies the cut of this track to an answer from `trackPosition` on.
    void deliver(std::size_t index, std::int64_t trackPosition, CannedReply& reply);

    const std::vector<FakeTrack> tracks_;
    std::string station_;
    std::vector<std::int64_t> offsets_;
    mutable std::mutex mutex_;
    Mode mode_ = Mode::Normal;
    std::string failText_;
    std::optional<std::int64_t> refuseFrom_;
    std::optional<Cut> cut_;
    std::function<void(std::size_t)> observer_;
    LoopbackServer server_;
};

}  // namespace testkit
