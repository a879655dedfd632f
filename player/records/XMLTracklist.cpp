/*
 * Maps a tracklist's members to archive keys and uses those tables to copy one tracklist into
 * another and to write and read a tracklist with its tracks. Two static field tables drive
 * everything: the archived table names keys for encodeWithCoder and initWithCoder, and the copied
 * table lists the members copy takes over. Encoding writes the archived fields and then one child
 * archive per track under "children". Decoding builds a fresh list, reads the same fields, appends
 * each decoded track in order and marks the list offline.
 */
#include "player/records/XMLTracklist.h"

#include "player/records/RecordFields.h"
#include "player/records/XMLTrack.h"

namespace {

// The key the track archives sit under; encodeWithCoder and initWithCoder must agree on it.
constexpr const char* kChildrenKey = "children";

// Only members named here survive an archive round trip. The urls, session, album files, expiry
// counts, autoplay and the other flags not listed are not written, so a list read back starts with
// their defaults.
const RecordFields<XMLTracklist>& tracklistArchivedFields() {
    // A function-local static, built once on first use, so both the encoding and the decoding path
    // read the same table.
    static const RecordFields<XMLTracklist> fields{
        .texts = {{"station", &XMLTracklist::station},
                  {"stopguid", &XMLTracklist::stopGuid},
                  {"adbannerzone", &XMLTracklist::adbannerzone},
                  {"adbannerwidth", &XMLTracklist::adbannerwidth},
                  {"adbannerheight", &XMLTracklist::adbannerheight},
                  {"adbannerfreq", &XMLTracklist::adbannerfreq},
                  {"adprerollzone", &XMLTracklist::adprerollzone},
                  {"adprerollwidth", &XMLTracklist::adprerollwidth},
                  {"adprerollheight", &XMLTracklist::adprerollheight},
                  {"adprerollfreq", &XMLTracklist::adprerollfreq},
                  {"adpopupzone", &XMLTracklist::adpopupzone},
                  {"adpopupwidth", &XMLTracklist::adpopupwidth},
                  {"adpopupheight", &XMLTracklist::adpopupheight},
                  {"adpopupfreq", &XMLTracklist::adpopupfreq},
                  {"adinterzone", &XMLTracklist::adinterzone},
                  {"adinterwidth", &XMLTracklist::adinterwidth},
                  {"adinterheight", &XMLTracklist::adinterheight},
                  {"adinterfreq", &XMLTracklist::adinterfreq},
                  {"adsignupzone", &XMLTracklist::adsignupzone},
                  {"adsignupwidth", &XMLTracklist::adsignupwidth},
                  {"adsignupheight", &XMLTracklist::adsignupheight},
                  {"adsignupfreq", &XMLTracklist::adsignupfreq}},
        .positions = {},
        .numbers = {{"stationid", &XMLTracklist::stationid},
                    {"bitrate", &XMLTracklist::bitrate},
                    {"startindex", &XMLTracklist::startindex}},
        .flags = {{"shuffleable", &XMLTracklist::shuffleable},
                  {"deleteable", &XMLTracklist::deleteable},
                  {"podcasting", &XMLTracklist::podcasting},
                  {"shoutcasting", &XMLTracklist::shoutcasting},
                  {"skycasting", &XMLTracklist::skycasting},
                  {"recording", &XMLTracklist::recording},
                  {"saved", &XMLTracklist::saved},
                  {"autohide", &XMLTracklist::autohide},
                  {"autoshuffle", &XMLTracklist::autoshuffle},
                  {"video", &XMLTracklist::video}},
        .times = {{"timecode", &XMLTracklist::timecode}},
        .images = {},
    };
    return fields;
}

// Used only by copy, where members are paired between two objects, so the keys stay empty. Ad
// zones, banner, bannerfreq, interfreq, adindex, cached, live and saved are left out and keep this
// list's values.
const RecordFields<XMLTracklist>& tracklistCopiedFields() {
    static const RecordFields<XMLTracklist> fields{
        .texts = {{"", &XMLTracklist::station},  {"", &XMLTracklist::imageurl},
                  {"", &XMLTracklist::livemediaurl}, {"", &XMLTracklist::stopGuid},
                  {"", &XMLTracklist::session},  {"", &XMLTracklist::albumfile},
                  {"", &XMLTracklist::basealbum}},
        .positions = {},
        .numbers = {{"", &XMLTracklist::stationid}, {"", &XMLTracklist::bitrate},
                    {"", &XMLTracklist::startindex}, {"", &XMLTracklist::expdays},
                    {"", &XMLTracklist::expplays}},
        .flags = {{"", &XMLTracklist::autoplay},     {"", &XMLTracklist::continuing},
                  {"", &XMLTracklist::shuffleable},  {"", &XMLTracklist::deleteable},
                  {"", &XMLTracklist::podcasting},   {"", &XMLTracklist::shoutcasting},
                  {"", &XMLTracklist::skycasting},   {"", &XMLTracklist::skybacking},
                  {"", &XMLTracklist::recording},    {"", &XMLTracklist::offline},
                  {"", &XMLTracklist::throwaway},    {"", &XMLTracklist::shuffled},
                  {"", &XMLTracklist::autohide},     {"", &XMLTracklist::autoshuffle},
                  {"", &XMLTracklist::users},        {"", &XMLTracklist::video}},
        .times = {{"", &XMLTracklist::timecode}},
        .images = {{"", &XMLTracklist::original}},
    };
    return fields;
}

}  // namespace

std::shared_ptr<XMLTrack> XMLTracklist::trackAt(std::size_t index) const {
    // Null when childAt gives no child, and also when the child at that index is not an XMLTrack.
    return std::dynamic_pointer_cast<XMLTrack>(childAt(index));
}

std::vector<std::shared_ptr<XMLTrack>> XMLTracklist::tracks() const {
    std::vector<std::shared_ptr<XMLTrack>> result;
    // Children that are not XMLTrack are skipped, so an index into this result can differ from a
    // child index.
    for (const auto& child : children()) {
        if (auto track = std::dynamic_pointer_cast<XMLTrack>(child)) result.push_back(std::move(track));
    }
    return result;
}

// Fields are copied one by one from the table; the tracks are not touched.
void XMLTracklist::copy(const XMLTracklist& other) {
    copyFields(*this, other, tracklistCopiedFields());
}

void XMLTracklist::encodeWithCoder(platform::Archive& coder) const {
    encodeFields(*this, tracklistArchivedFields(), coder);
    // Only the children that tracks() returns are written, in their current order; other kinds of
    // child are dropped from the archive.
    std::vector<platform::Archive> children;
    for (const auto& track : tracks()) {
        // Each child archive is tagged with the track class name before the track fills it.
        children.emplace_back(XMLTrack::kClassName);
        track->encodeWithCoder(children.back());
    }
    coder.encodeArchives(kChildrenKey, children);
}

// Builds a new list rather than filling an existing one, so no earlier tracks can mix with the
// decoded ones.
std::shared_ptr<XMLTracklist> XMLTracklist::initWithCoder(const platform::Archive& coder) {
    auto tracklist = std::make_shared<XMLTracklist>();
    decodeFields(*tracklist, tracklistArchivedFields(), coder);
    // Tracks are appended in archive order, which keeps the indices they had when written.
    for (const auto& child : coder.decodeArchives(kChildrenKey)) tracklist->appendChild(XMLTrack::initWithCoder(child));
    // Set after decoding, since offline is not among the archived fields; every list read back is
    // marked offline whatever it was when written.
    tracklist->offline = true;
    return tracklist;
}
