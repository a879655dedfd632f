// The saved tracklists: what a stop in resume mode keeps on the device for the next start, the
// archive they live in and the expiry of their track files.
#include "player/screen/PlayingView.h"

#include "platform/io/Archive.h"
#include "platform/io/Files.h"
#include "platform/runtime/WallClock.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kArchiveName = "recordings.dat";
constexpr const char* kArchiveClass = "SavedTracklists";
constexpr const char* kTracklistsKey = "tracklists";
constexpr std::int64_t kSecondsPerDay = 86400;

fs::path documentsFolder() { return PlayingView::serviceValues().strBase; }

fs::path archiveFile() { return documentsFolder() / kArchiveName; }

// Every track file, cover and station folder lies below it; nothing outside is ever removed.
fs::path listenerFolder() {
    const auto values = PlayingView::serviceValues();
    return fs::path(values.strBase) / values.strUID;
}

fs::path stationFolder(int stationid) { return listenerFolder() / std::to_string(stationid); }

void removeStored(const fs::path& path) {
    if (!path.empty()) platform::Files::removeUnder(listenerFolder(), path);
}

// The full path of a path the archive keeps relative to the Documents folder. Empty when it
// leads out of the listener folder: an edited archive must not point a track at another file.
std::string storedPath(const std::string& relative) {
    const std::string full = PlayingView::serviceValues().strBase + "/" + relative;
    return platform::Files::isUnder(listenerFolder(), full) ? full : std::string();
}

}  // namespace

int PlayingView::tracklistsorta(const XMLTracklist& first, const XMLTracklist& second) {
    if (first.timecode < second.timecode) return -1;
    if (first.timecode > second.timecode) return 1;
    return 0;
}

void PlayingView::handleStop(const std::shared_ptr<XMLTracklist>& list) {
    if (list) list->recording = false;
    persistTracklist(list);
    saveTracklists();
    std::stable_sort(allTracklists.begin(), allTracklists.end(),
                     [](const auto& first, const auto& second) { return tracklistsorta(*first, *second) < 0; });
    runSoon(&PlayingView::repaint);
}

std::shared_ptr<XMLTracklist> PlayingView::persistTracklist(const std::shared_ptr<XMLTracklist>& list) {
    if (!list) return nullptr;
    if (list->podcasting || list->video) {
        if (list->offline) return nullptr;
        allTracklists.push_back(list);
        list->offline = true;
        return list;
    }
    if (list->offline) {
        const auto tracks = list->tracks();
        for (auto track = tracks.rbegin(); track != tracks.rend(); ++track) {
            if (!verifyTrack(**track)) deleteTrack(*track);
        }
        return list;
    }
    if (list->shuffled || list->users) return nullptr;
    // One station is kept: another one gives way with its files.
    if (!allTracklists.empty()) {
        const auto kept = allTracklists.front();
        if (kept == list) return list;
        allTracklists.clear();
        deleteTracklist(kept);
    }
    allTracklists.push_back(list);
    return list;
}

void PlayingView::saveTracklists() {
    if (allTracklists.empty()) return;
    std::vector<platform::Archive> lists;
    for (const auto& list : allTracklists) {
        lists.emplace_back(XMLTracklist::kClassName);
        list->encodeWithCoder(lists.back());
    }
    platform::Archive archive(kArchiveClass);
    archive.encodeArchives(kTracklistsKey, lists);
    archive.writeFile(archiveFile());  // in one step: a crash mid-save keeps the last list
}

void PlayingView::readTracklists() {
    const fs::path file = archiveFile();
    std::error_code error;
    if (!fs::exists(file, error)) return;
    const auto archive = platform::Archive::readFile(file);
    if (!archive || archive->className() != kArchiveClass) {
        // Kept for inspection; the next save starts a new list.
        platform::Files::moveAside(file);
        return;
    }
    allTracklists.clear();
    for (const auto& coded : archive->decodeArchives(kTracklistsKey)) {
        allTracklists.push_back(XMLTracklist::initWithCoder(coded));
    }
    const auto lists = allTracklists;
    for (const auto& list : lists) {
        list->offline = false;
        const auto tracks = list->tracks();
        for (int index = int(tracks.size()) - 1; index >= 0; --index) {
            const auto& track = tracks[index];
            track->resuming = index == list->startindex;
            if (const std::string basefile = track->basefile; !basefile.empty()) track->filename = storedPath(basefile);
            if (const std::string basealbum = track->basealbum; !basealbum.empty()) {
                track->albumfile = storedPath(basealbum);
            }
            if (!list->video && !verifyTrack(*track)) deleteTrack(track);
        }
    }
    takeResumeFromSavedStation();
}

// A stop in resume mode keeps the station's list on the device to be resumed by the next start
// of that station, also after a restart: that start must find it the station played last.
void PlayingView::takeResumeFromSavedStation() {
    if (iResume != 0) return;
    const auto station = std::find_if(allTracklists.begin(), allTracklists.end(),
                                      [](const auto& list) { return !list->podcasting && !list->video; });
    if (station != allTracklists.end()) iResume = (*station)->stationid;
}

void PlayingView::deleteTracklist(const std::shared_ptr<XMLTracklist>& list) {
    if (!list || list->childCount() == 0) return;
    const auto tracks = list->tracks();
    for (auto track = tracks.rbegin(); track != tracks.rend(); ++track) deleteTrack(*track);
    removeStationFolder(*list);
    if (allTracklists.empty()) platform::Files::removeUnder(documentsFolder(), archiveFile());
}

void PlayingView::deleteTrack(const std::shared_ptr<XMLTrack>& track) {
    if (!track) return;
    // The saved list holding the track, else the first of its station: two podcasts share
    // station 0, and a track must leave the list it is in.
    auto saved = std::find_if(allTracklists.begin(), allTracklists.end(), [&](const auto& list) {
        const auto tracks = list->tracks();
        return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
    });
    if (saved == allTracklists.end()) {
        saved = std::find_if(allTracklists.begin(), allTracklists.end(),
                             [&](const auto& list) { return list->stationid == track->stationid; });
    }
    const int savedIndex = saved == allTracklists.end() ? -1 : int(saved - allTracklists.begin());
    auto list = savedIndex >= 0 ? *saved : currentTracklist;
    if (currentTracklist && currentTracklist->shuffled) {
        if (list) list->removeChild(track);
        list = currentTracklist;
    }

    // Decided before the track leaves its list, by the file it plays from: the cache id names
    // the file, and another list may hold a track of the same id.
    const bool sharedFile = fileInUse(*track);
    if (list) {
        if (list->removeChild(track) && list->childCount() == 0 && savedIndex >= 0) {
            if (list == currentTracklist) runSoon(&PlayingView::onStop);
            allTracklists.erase(allTracklists.begin() + savedIndex);
            removeStationFolder(*list);
        }
    }
    if (track->cached) mCurSeconds -= track->seconds;
    if (!sharedFile) {
        removeStored(track->albumfile.get());
        removeStored(track->filename.get());
    }
}

std::vector<std::shared_ptr<XMLTracklist>> PlayingView::keptTracklists() const {
    auto lists = allTracklists;
    if (currentTracklist) lists.push_back(currentTracklist);
    return lists;
}

bool PlayingView::fileInUse(const XMLTrack& track) const {
    const std::string filename = track.filename;
    if (filename.empty()) return false;
    const auto lists = keptTracklists();
    return std::any_of(lists.begin(), lists.end(), [&](const auto& list) {
        const auto tracks = list->tracks();
        return std::any_of(tracks.begin(), tracks.end(), [&](const auto& other) {
            return other.get() != &track && other->filename.get() == filename;
        });
    });
}

// A station's folder goes with its last list: another list of the station keeps its files there.
void PlayingView::removeStationFolder(const XMLTracklist& list) const {
    const auto lists = keptTracklists();
    const bool inUse = std::any_of(lists.begin(), lists.end(), [&](const auto& other) {
        return other.get() != &list && other->stationid == list.stationid && other->childCount() > 0;
    });
    if (!inUse) removeStored(stationFolder(list.stationid));
}

bool PlayingView::verifyTrack(const XMLTrack& track) const {
    std::error_code error;
    if (!fs::is_regular_file(track.filename.get(), error)) return false;
    if (track.expplays != -1 && track.numplay >= track.expplays) return false;
    if (track.expdays == -1) return true;
    const auto age = static_cast<std::int64_t>(platform::WallClock::secondsSinceReferenceDate() - track.timecode);
    return age / kSecondsPerDay < track.expdays;
}

// The screen keeps no storage budget, so a new track counts against nothing.
void PlayingView::addNewTrack(const XMLTrack&) {}
