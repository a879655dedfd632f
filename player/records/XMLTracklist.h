#pragma once

#include "platform/io/Archive.h"
#include "player/records/AdZones.h"
#include "player/records/Guarded.h"
#include "player/records/XMLObject.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class Image;
}
class XMLTrack;

// A station's, podcast's or shoutcast's list of tracks (its children), with its mode flags and
// ad zones. The engine threads insert tracks while the screen reads them.
class XMLTracklist : public XMLObject, public AdZones {
public:
    // The class name an archive of a tracklist carries.
    static constexpr const char* kClassName = "XMLTracklist";

    XMLTracklist() : XMLObject(kTypeTracklist), AdZones(lock_) {}

    // Null past the end.
    std::shared_ptr<XMLTrack> trackAt(std::size_t index) const;
    // A copy of the track list as it is now.
    std::vector<std::shared_ptr<XMLTrack>> tracks() const;

    // Takes over the other list's fields that describe the station and its mode; its tracks, ad
    // zones and ad state stay this list's own.
    void copy(const XMLTracklist& other);

    // The keyed archive of "recordings.dat", tracks included under "children". A list read
    // back is offline: it plays from its files.
    void encodeWithCoder(platform::Archive& coder) const;
    static std::shared_ptr<XMLTracklist> initWithCoder(const platform::Archive& coder);

    Guarded<std::string> station{lock_};
    Guarded<std::string> imageurl{lock_};
    Guarded<std::string> livemediaurl{lock_};
    Guarded<std::string> stopGuid{lock_};
    Guarded<std::string> session{lock_};
    Guarded<std::string> banner{lock_};
    Guarded<std::string> albumfile{lock_};
    Guarded<std::string> basealbum{lock_};

    std::atomic<int> stationid{0};
    // kbit/s; 0 counts as 128.
    std::atomic<int> bitrate{0};
    std::atomic<int> startindex{0};
    std::atomic<int> expdays{0};
    std::atomic<int> expplays{0};
    std::atomic<int> bannerfreq{0};
    std::atomic<int> interfreq{0};
    std::atomic<int> adindex{0};

    std::atomic<bool> autoplay{false};
    std::atomic<bool> continuing{false};
    std::atomic<bool> shuffleable{false};
    std::atomic<bool> deleteable{false};
    std::atomic<bool> podcasting{false};
    std::atomic<bool> shoutcasting{false};
    std::atomic<bool> skycasting{false};
    std::atomic<bool> skybacking{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> offline{false};
    std::atomic<bool> cached{false};
    std::atomic<bool> live{false};
    std::atomic<bool> saved{false};
    std::atomic<bool> throwaway{false};
    std::atomic<bool> shuffled{false};
    std::atomic<bool> autohide{false};
    std::atomic<bool> autoshuffle{false};
    std::atomic<bool> users{false};
    std::atomic<bool> video{false};

    Guarded<std::shared_ptr<platform::ui::Image>> original{lock_};
    // Created, seconds since the reference date.
    std::atomic<double> timecode{0};
};
