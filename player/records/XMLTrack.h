#pragma once

#include "platform/io/Archive.h"
#include "player/records/Guarded.h"
#include "player/records/TrackFile.h"
#include "player/records/XMLObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::ui {
class Image;
}

// One track of a tracklist. Byte positions are in the station's continuous byte stream and are
// 64-bit: a shoutcast track file passes 2 GiB after about a day and a half.
class XMLTrack : public XMLObject {
public:
    // The class name an archive of a track carries.
    static constexpr const char* kClassName = "XMLTrack";

    XMLTrack() : XMLObject(kTypeTrack) {}

    // Takes over the other track's fields that follow the track from request to request; its
    // play state (readoff, begin, sync, resume), its file paths below the Documents folder and
    // its file handles stay this track's own.
    void copy(const XMLTrack& other);

    // The keyed archive of "recordings.dat". Only the stored fields are written; the full path
    // and the handles are rebuilt by whoever reads it back.
    void encodeWithCoder(platform::Archive& coder) const;
    static std::shared_ptr<XMLTrack> initWithCoder(const platform::Archive& coder);

    Guarded<std::string> artist{lock_};
    Guarded<std::string> title{lock_};
    Guarded<std::string> album{lock_};
    Guarded<std::string> metadata{lock_};
    Guarded<std::string> imageurl{lock_};
    Guarded<std::string> mediaurl{lock_};
    Guarded<std::string> redirect{lock_};
    Guarded<std::string> mediatype{lock_};
    Guarded<std::string> starttime{lock_};
    Guarded<std::string> guidIndex{lock_};
    Guarded<std::string> guidSong{lock_};
    Guarded<std::string> adurl{lock_};
    Guarded<std::string> addart{lock_};
    Guarded<std::string> albumfile{lock_};
    Guarded<std::string> filename{lock_};
    Guarded<std::string> basealbum{lock_};
    Guarded<std::string> basefile{lock_};

    // Created or first answered, seconds since the reference date.
    std::atomic<double> timecode{0};

    std::atomic<std::int64_t> offset{0};
    std::atomic<std::int64_t> length{0};
    std::atomic<std::int64_t> current{0};
    std::atomic<std::int64_t> readoff{0};
    std::atomic<std::int64_t> begin{0};
    std::atomic<std::int64_t> start{0};
    std::atomic<std::int64_t> woffset{0};
    std::atomic<std::int64_t> roffset{0};

    std::atomic<int> syncoff{0};
    std::atomic<int> metaint{0};
    std::atomic<int> bitrate{0};
    std::atomic<int> seconds{0};
    std::atomic<int> stationid{0};
    std::atomic<int> expdays{0};
    std::atomic<int> expplays{0};
    std::atomic<int> numplay{0};

    std::atomic<bool> clickAd{false};
    std::atomic<bool> audioAd{false};
    std::atomic<bool> reloadAd{false};
    std::atomic<bool> buffered{false};
    std::atomic<bool> cached{false};
    std::atomic<bool> covered{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> skyback{false};
    std::atomic<bool> skylive{false};
    std::atomic<bool> delayed{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> listened{false};
    std::atomic<bool> played{false};
    std::atomic<bool> flush{false};
    std::atomic<bool> notfound{false};
    std::atomic<bool> redirecting{false};
    std::atomic<bool> terminating{false};
    std::atomic<bool> redirected{false};
    std::atomic<bool> unsupported{false};
    std::atomic<bool> synced{false};
    std::atomic<bool> resuming{false};

    Guarded<std::shared_ptr<platform::ui::Image>> original{lock_};
    Guarded<std::shared_ptr<TrackFile>> rmediafile{lock_};
    Guarded<std::shared_ptr<TrackFile>> wmediafile{lock_};
};
