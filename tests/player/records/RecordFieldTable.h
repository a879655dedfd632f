/*
 * Because each row holds a pointer to a member, one loop with std::visit covers every field
 * whatever its storage type. The two tables give that loop the fields of XMLTrack and
 * XMLTracklist, and FieldValues supplies one overload per storage type. Through them a test can
 * set each field from a seed and the row index, check that a field still holds that value, or
 * check that it is empty. Which of the two checks a row expects after a copy or an archive round
 * trip follows from its copied flag and archive key.
 */
#pragma once

#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::ui {
class Image;
}

// Every field of a track or tracklist with its archive key (null: not archived) and whether
// copy() takes it over, written down from the record tables. The tests fill records from it
// with values that tell every field and every record apart, and check them back.
template <typename Record>
struct FieldRow {
    using Image = std::shared_ptr<platform::ui::Image>;
    using Handle = std::shared_ptr<TrackFile>;
    using Member = std::variant<Guarded<std::string> Record::*, std::atomic<std::int64_t> Record::*,
                                std::atomic<int> Record::*, std::atomic<bool> Record::*,
                                std::atomic<double> Record::*, Guarded<Image> Record::*, Guarded<Handle> Record::*>;
    const char* name;
    // Holds one pointer-to-member type per storage kind the records use; std::visit dispatches on
    // it to the matching set, matches or empty overload.
    Member field;
    // Null when the field is not archived, otherwise the key it is stored under, which may differ
    // in case from the name (guidIndex is stored as guidindex).
    const char* archiveKey;
    // Independent of archiving: syncoff is archived but not copied, while playing is copied but
    // not archived.
    bool copied;
};

// Built once, on the first call, as a function-local static and returned by reference, so every
// caller sees the same rows in the same order; the order matters because values depend on the row
// index.
inline const std::vector<FieldRow<XMLTrack>>& trackFields() {
    using T = XMLTrack;
    static const std::vector<FieldRow<T>> rows{
        {"artist", &T::artist, "artist", true},
        {"title", &T::title, "title", true},
        {"album", &T::album, "album", true},
        {"metadata", &T::metadata, "metadata", true},
        {"imageurl", &T::imageurl, "imageurl", true},
        {"mediaurl", &T::mediaurl, "mediaurl", true},
        {"redirect", &T::redirect, "redirect", true},
        {"mediatype", &T::mediatype, "mediatype", true},
        {"starttime", &T::starttime, "starttime", true},
        {"guidIndex", &T::guidIndex, "guidindex", true},
        {"guidSong", &T::guidSong, "guidsong", true},
        {"adurl", &T::adurl, "adurl", true},
        {"addart", &T::addart, "addart", true},
        {"timecode", &T::timecode, "timecode", true},
        {"offset", &T::offset, "offset", true},
        {"length", &T::length, "length", true},
        {"current", &T::current, "current", true},
        {"readoff", &T::readoff, nullptr, false},
        {"begin", &T::begin, nullptr, false},
        {"start", &T::start, "start", true},
        {"syncoff", &T::syncoff, "syncoff", false},
        {"metaint", &T::metaint, nullptr, false},
        {"bitrate", &T::bitrate, "bitrate", true},
        {"seconds", &T::seconds, "seconds", true},
        {"stationid", &T::stationid, "stationid", true},
        {"expdays", &T::expdays, "expdays", true},
        {"expplays", &T::expplays, "expplays", true},
        {"numplay", &T::numplay, "numplay", true},
        {"woffset", &T::woffset, "woffset", true},
        {"roffset", &T::roffset, "roffset", true},
        {"clickAd", &T::clickAd, "clickAd", true},
        {"audioAd", &T::audioAd, "audioAd", true},
        {"reloadAd", &T::reloadAd, "reloadAd", true},
        {"buffered", &T::buffered, "buffered", true},
        {"cached", &T::cached, "cached", true},
        {"covered", &T::covered, "covered", true},
        {"playing", &T::playing, nullptr, true},
        {"skyback", &T::skyback, "skyback", true},
        {"skylive", &T::skylive, nullptr, true},
        {"delayed", &T::delayed, "delayed", true},
        {"finished", &T::finished, nullptr, true},
        {"listened", &T::listened, "listened", true},
        {"played", &T::played, "played", true},
        {"flush", &T::flush, nullptr, true},
        {"notfound", &T::notfound, nullptr, false},
        {"redirecting", &T::redirecting, nullptr, true},
        {"terminating", &T::terminating, nullptr, true},
        {"redirected", &T::redirected, nullptr, true},
        {"unsupported", &T::unsupported, nullptr, true},
        {"synced", &T::synced, "synced", false},
        {"resuming", &T::resuming, "resuming", false},
        {"original", &T::original, nullptr, true},
        {"albumfile", &T::albumfile, nullptr, true},
        {"filename", &T::filename, nullptr, true},
        {"basealbum", &T::basealbum, "basealbum", false},
        {"basefile", &T::basefile, "basefile", false},
        {"rmediafile", &T::rmediafile, nullptr, false},
        {"wmediafile", &T::wmediafile, nullptr, false},
    };
    return rows;
}

// Same scheme as trackFields; most ad fields here are archived yet not taken over by copy().
inline const std::vector<FieldRow<XMLTracklist>>& tracklistFields() {
    using L = XMLTracklist;
    static const std::vector<FieldRow<L>> rows{
        {"station", &L::station, "station", true},
        {"imageurl", &L::imageurl, nullptr, true},
        {"livemediaurl", &L::livemediaurl, nullptr, true},
        {"stopGuid", &L::stopGuid, "stopguid", true},
        {"session", &L::session, nullptr, true},
        {"banner", &L::banner, nullptr, false},
        {"adbannerzone", &L::adbannerzone, "adbannerzone", false},
        {"adbannerwidth", &L::adbannerwidth, "adbannerwidth", false},
        {"adbannerheight", &L::adbannerheight, "adbannerheight", false},
        {"adbannerfreq", &L::adbannerfreq, "adbannerfreq", false},
        {"adprerollzone", &L::adprerollzone, "adprerollzone", false},
        {"adprerollwidth", &L::adprerollwidth, "adprerollwidth", false},
        {"adprerollheight", &L::adprerollheight, "adprerollheight", false},
        {"adprerollfreq", &L::adprerollfreq, "adprerollfreq", false},
        {"adpopupzone", &L::adpopupzone, "adpopupzone", false},
        {"adpopupwidth", &L::adpopupwidth, "adpopupwidth", false},
        {"adpopupheight", &L::adpopupheight, "adpopupheight", false},
        {"adpopupfreq", &L::adpopupfreq, "adpopupfreq", false},
        {"adinterzone", &L::adinterzone, "adinterzone", false},
        {"adinterwidth", &L::adinterwidth, "adinterwidth", false},
        {"adinterheight", &L::adinterheight, "adinterheight", false},
        {"adinterfreq", &L::adinterfreq, "adinterfreq", false},
        {"adsignupzone", &L::adsignupzone, "adsignupzone", false},
        {"adsignupwidth", &L::adsignupwidth, "adsignupwidth", false},
        {"adsignupheight", &L::adsignupheight, "adsignupheight", false},
        {"adsignupfreq", &L::adsignupfreq, "adsignupfreq", false},
        {"stationid", &L::stationid, "stationid", true},
        {"bitrate", &L::bitrate, "bitrate", true},
        {"startindex", &L::startindex, "startindex", true},
        {"autoplay", &L::autoplay, nullptr, true},
        {"continuing", &L::continuing, nullptr, true},
        {"shuffleable", &L::shuffleable, "shuffleable", true},
        {"deleteable", &L::deleteable, "deleteable", true},
        {"podcasting", &L::podcasting, "podcasting", true},
        {"shoutcasting", &L::shoutcasting, "shoutcasting", true},
        {"skycasting", &L::skycasting, "skycasting", true},
        {"skybacking", &L::skybacking, nullptr, true},
        {"recording", &L::recording, "recording", true},
        {"offline", &L::offline, nullptr, true},
        {"cached", &L::cached, nullptr, false},
        {"live", &L::live, nullptr, false},
        {"saved", &L::saved, "saved", false},
        {"throwaway", &L::throwaway, nullptr, true},
        {"shuffled", &L::shuffled, nullptr, true},
        {"autohide", &L::autohide, "autohide", true},
        {"autoshuffle", &L::autoshuffle, "autoshuffle", true},
        {"users", &L::users, nullptr, true},
        {"video", &L::video, "video", true},
        {"expdays", &L::expdays, nullptr, true},
        {"expplays", &L::expplays, nullptr, true},
        {"bannerfreq", &L::bannerfreq, nullptr, false},
        {"interfreq", &L::interfreq, nullptr, false},
        {"adindex", &L::adindex, nullptr, false},
        {"original", &L::original, nullptr, true},
        {"albumfile", &L::albumfile, nullptr, true},
        {"basealbum", &L::basealbum, nullptr, true},
        {"timecode", &L::timecode, "timecode", true},
    };
    return rows;
}

// A value for row `row` of a record told apart by `seed`; flags are true for odd seeds. Images
// and handles come from a pool, so two seeds never share one.
class FieldValues {
public:
    template <typename Record>
    static void fill(Record& record, const std::vector<FieldRow<Record>>& rows, int seed) {
        // The row index goes into every string, number and position, so two such fields of one
        // record never hold the same value. Flags, images and handles depend on the seed alone.
        for (std::size_t row = 0; row < rows.size(); ++row) {
            std::visit([&](auto member) { set(record.*member, seed, static_cast<int>(row)); }, rows[row].field);
        }
    }

    // Whether the field holds the value fill() gives it for seed.
    template <typename Record>
    static bool holds(const Record& record, const FieldRow<Record>& row, std::size_t index, int seed) {
        // index must be the row's position in the table that fill used, or the expected value
        // differs.
        return std::visit([&](auto member) { return matches(record.*member, seed, static_cast<int>(index)); }, row.field);
    }

    // Whether the field is empty, 0 or NO.
    template <typename Record>
    static bool isEmpty(const Record& record, const FieldRow<Record>& row) {
        return std::visit([&](auto member) { return empty(record.*member); }, row.field);
    }

private:
    // For example seed 2, row 5 gives "v2.5".
    static std::string text(int seed, int row) { return "v" + std::to_string(seed) + "." + std::to_string(row); }
    // Beyond 32 bits, so a narrowed position shows.
    static std::int64_t position(int seed, int row) { return (std::int64_t{3} << 30) + seed * 1000 + row; }
    // The image layer is not part of the records: a stand-in address per seed, never read.
    static std::shared_ptr<platform::ui::Image> image(int seed) {
        static char places[16];
        // The aliasing constructor with an empty owner gives a pointer with no control block, so
        // nothing is ever freed and equality compares only the address picked by seed % 16.
        return std::shared_ptr<platform::ui::Image>(std::shared_ptr<void>(),
                                                    reinterpret_cast<platform::ui::Image*>(&places[seed % 16]));
    }
    static std::shared_ptr<TrackFile> handle(int seed) {
        // Handles are made once per seed and kept in the pool, so handle(seed) returns the same
        // pointer on every call and matches compares identity.
        static std::map<int, std::shared_ptr<TrackFile>> pool;
        auto& handle = pool[seed];
        if (!handle) handle = std::make_shared<TrackFile>();
        return handle;
    }

    static void set(Guarded<std::string>& field, int seed, int row) { field = text(seed, row); }
    static void set(std::atomic<std::int64_t>& field, int seed, int row) { field = position(seed, row); }
    // The +1 keeps seed 0, row 0 from storing 0, which isEmpty would report as empty.
    static void set(std::atomic<int>& field, int seed, int row) { field = seed * 1000 + row + 1; }
    // Only the seed's parity is stored, so an even seed stores false, which isEmpty also reports
    // as empty.
    static void set(std::atomic<bool>& field, int seed, int) { field = seed % 2 == 1; }
    // The .25 fraction is lost by any value that passes through an integer, so such a value fails
    // the match.
    static void set(std::atomic<double>& field, int seed, int row) { field = seed * 1000 + row + 0.25; }
    static void set(Guarded<std::shared_ptr<platform::ui::Image>>& field, int seed, int) { field = image(seed); }
    static void set(Guarded<std::shared_ptr<TrackFile>>& field, int seed, int) { field = handle(seed); }

    static bool matches(const Guarded<std::string>& field, int seed, int row) { return field.get() == text(seed, row); }
    static bool matches(const std::atomic<std::int64_t>& field, int seed, int row) { return field == position(seed, row); }
    static bool matches(const std::atomic<int>& field, int seed, int row) { return field == seed * 1000 + row + 1; }
    static bool matches(const std::atomic<bool>& field, int seed, int) { return field == (seed % 2 == 1); }
    static bool matches(const std::atomic<double>& field, int seed, int row) { return field == seed * 1000 + row + 0.25; }
    static bool matches(const Guarded<std::shared_ptr<platform::ui::Image>>& field, int seed, int) {
        return field.get() == image(seed);
    }
    static bool matches(const Guarded<std::shared_ptr<TrackFile>>& field, int seed, int) {
        return field.get() == handle(seed);
    }

    template <typename Field>
    static bool empty(const Field& field) {
        // Atomics are read with load() and Guarded fields with get(); either is compared with a
        // value-initialized value of its type, that is 0, false, an empty string or a null
        // pointer.
        if constexpr (requires { field.load(); }) {
            return field.load() == decltype(field.load()){};
        } else {
            return field.get() == decltype(field.get()){};
        }
    }
};
