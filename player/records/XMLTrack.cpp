/*
 * Describes XMLTrack's fields twice as tables of member pointers, one for archiving and one for
 * copying between tracks, and drives copyFields, encodeFields and decodeFields with them. Encoding
 * and decoding share one table, so every key written is the key read back. A field missing from a
 * table is not handled by the operation that uses that table.
 */
#include "player/records/XMLTrack.h"

#include "player/records/RecordFields.h"

namespace {

// "resuming" is archived as an integer, outside these lists.
const RecordFields<XMLTrack>& archivedFields() {
    // The archive carries basealbum, basefile, syncoff and synced, which copy does not. It leaves
    // out albumfile, filename, the image, and the flags playing, skylive, finished, flush,
    // redirecting, terminating, redirected and unsupported.
    static const RecordFields<XMLTrack> fields{
        .texts = {{"artist", &XMLTrack::artist},       {"title", &XMLTrack::title},
                  {"album", &XMLTrack::album},         {"metadata", &XMLTrack::metadata},
                  {"imageurl", &XMLTrack::imageurl},   {"mediaurl", &XMLTrack::mediaurl},
                  {"redirect", &XMLTrack::redirect},   {"mediatype", &XMLTrack::mediatype},
                  {"starttime", &XMLTrack::starttime}, {"guidindex", &XMLTrack::guidIndex},
                  {"guidsong", &XMLTrack::guidSong},   {"adurl", &XMLTrack::adurl},
                  {"addart", &XMLTrack::addart},       {"basealbum", &XMLTrack::basealbum},
                  {"basefile", &XMLTrack::basefile}},
        .positions = {{"offset", &XMLTrack::offset}, {"length", &XMLTrack::length},
                      {"current", &XMLTrack::current}, {"start", &XMLTrack::start},
                      {"woffset", &XMLTrack::woffset}, {"roffset", &XMLTrack::roffset}},
        .numbers = {{"syncoff", &XMLTrack::syncoff}, {"bitrate", &XMLTrack::bitrate},
                    {"seconds", &XMLTrack::seconds}, {"stationid", &XMLTrack::stationid},
                    {"expdays", &XMLTrack::expdays}, {"expplays", &XMLTrack::expplays},
                    {"numplay", &XMLTrack::numplay}},
        .flags = {{"clickAd", &XMLTrack::clickAd},   {"audioAd", &XMLTrack::audioAd},
                  {"reloadAd", &XMLTrack::reloadAd}, {"buffered", &XMLTrack::buffered},
                  {"cached", &XMLTrack::cached},     {"covered", &XMLTrack::covered},
                  {"skyback", &XMLTrack::skyback},   {"delayed", &XMLTrack::delayed},
                  {"listened", &XMLTrack::listened}, {"played", &XMLTrack::played},
                  {"synced", &XMLTrack::synced}},
        .times = {{"timecode", &XMLTrack::timecode}},
        .images = {},
    };
    return fields;
}

const RecordFields<XMLTrack>& copiedFields() {
    // Neither table holds readoff, begin, metaint, notfound, resuming or the two file handles, so
    // copy leaves them as this track had them.
    static const RecordFields<XMLTrack> fields{
        .texts = {{"", &XMLTrack::artist},    {"", &XMLTrack::title},     {"", &XMLTrack::album},
                  {"", &XMLTrack::metadata},  {"", &XMLTrack::imageurl},  {"", &XMLTrack::mediaurl},
                  {"", &XMLTrack::redirect},  {"", &XMLTrack::mediatype}, {"", &XMLTrack::starttime},
                  {"", &XMLTrack::guidIndex}, {"", &XMLTrack::guidSong},  {"", &XMLTrack::adurl},
                  {"", &XMLTrack::addart},    {"", &XMLTrack::albumfile}, {"", &XMLTrack::filename}},
        .positions = {{"", &XMLTrack::offset}, {"", &XMLTrack::length}, {"", &XMLTrack::current},
                      {"", &XMLTrack::start},  {"", &XMLTrack::woffset}, {"", &XMLTrack::roffset}},
        .numbers = {{"", &XMLTrack::bitrate}, {"", &XMLTrack::seconds}, {"", &XMLTrack::stationid},
                    {"", &XMLTrack::expdays}, {"", &XMLTrack::expplays}, {"", &XMLTrack::numplay}},
        .flags = {{"", &XMLTrack::clickAd},     {"", &XMLTrack::audioAd},     {"", &XMLTrack::reloadAd},
                  {"", &XMLTrack::buffered},    {"", &XMLTrack::cached},      {"", &XMLTrack::covered},
                  {"", &XMLTrack::playing},     {"", &XMLTrack::skyback},     {"", &XMLTrack::skylive},
                  {"", &XMLTrack::delayed},     {"", &XMLTrack::finished},    {"", &XMLTrack::listened},
                  {"", &XMLTrack::played},      {"", &XMLTrack::flush},       {"", &XMLTrack::redirecting},
                  {"", &XMLTrack::terminating}, {"", &XMLTrack::redirected},  {"", &XMLTrack::unsupported}},
        .times = {{"", &XMLTrack::timecode}},
        .images = {{"", &XMLTrack::original}},
    };
    return fields;
}

}  // namespace

void XMLTrack::copy(const XMLTrack& other) {
    copyFields(*this, other, copiedFields());
}

void XMLTrack::encodeWithCoder(platform::Archive& coder) const {
    encodeFields(*this, archivedFields(), coder);
    // resuming is written after the table fields, as 1 or 0, under its own key.
    coder.encodeInt("resuming", resuming ? 1 : 0);
}

std::shared_ptr<XMLTrack> XMLTrack::initWithCoder(const platform::Archive& coder) {
    // The track is built fresh, so every field not in the archive, such as the handles and
    // readoff, starts at its default.
    auto track = std::make_shared<XMLTrack>();
    decodeFields(*track, archivedFields(), coder);
    // Any nonzero integer reads back as true.
    track->resuming = coder.decodeInt("resuming") != 0;
    return track;
}
