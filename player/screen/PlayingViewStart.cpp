#include "player/screen/PlayingView.h"

#include "core/app/VantoroDelegate.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/WallClock.h"
#include "platform/script/AsciiText.h"
#include "platform/script/ScriptValues.h"
#include "player/engine/Player.h"
#include "player/engine/PlayerTime.h"
#include "player/records/AwaitWork.h"
#include "player/records/XMLDirectory.h"
#include "player/records/XMLDirectoryReader.h"
#include "player/records/XMLNode.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

// Turning a start request into a playing stream: the new engine starts paused beside the
// playing one, which plays out what it holds until the new one is ready to take over.

namespace {

constexpr double kWaitStepSeconds = 0.1;
constexpr double kCleanUpSeconds = 5.0;
constexpr double kPlaylistTimeoutSeconds = 5.0;
constexpr const char* kPlaylistUserAgent = "WinampMPEG/5.35";
constexpr const char* kConnecting = "... Connecting to Station ...";
constexpr const char* kProblemTitle = "Problem Connecting";
constexpr const char* kShoutcastProblem =
    "This Shoutcast station is temporarily not available. Please verify your internet connection and try again later.";
constexpr const char* kStationProblem =
    "This station is temporarily not available. Please verify your internet connection and try again later.";
// A shoutcast track stands for half an hour of the stream.
constexpr std::int64_t kStreamTrackSecondsBytes = 230400;
// A podcast is taken as two hours at 128 kbit/s.
constexpr std::int64_t kPodcastLength = 117964800;
constexpr int kStationIdDigits = 6;
// A resumed tracklist this far behind the station offers to go live; further, it asks at once.
constexpr std::int64_t kBehindLiveSeconds = 2100;
constexpr std::int64_t kTooOldSeconds = 18000;

VantoroDelegate* delegate() { return VantoroDelegate::sharedDelegate(); }

std::string guidText(double now) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", now);
    return text;
}

bool namesStation(const XMLNode& node) { return !node.nodeid.get().empty(); }
bool namesShoutcast(const XMLNode& node) { return !node.nodeshout.get().empty(); }

// The ".pls" text: a plain GET as the stations' own players ask for it. On a worker thread.
std::optional<std::string> fetchPlaylist(const std::string& address) {
    platform::HttpRequest request;
    request.url = address;
    request.headers = {{"User-Agent", kPlaylistUserAgent}};
    request.timeoutSeconds = kPlaylistTimeoutSeconds;
    request.totalLimitSeconds = kPlaylistTimeoutSeconds;
    auto response = platform::Http::send(request);
    if (!response.ok()) {
        VTLog("PlayingView: playlist %s gave status %ld %s", address.c_str(), response.status, response.error.c_str());
        return std::nullopt;
    }
    return std::move(response.body);
}

}  // namespace

struct PlayingView::Start {
    std::shared_ptr<XMLNode> node;
    double began = 0;  // the run loop's clock at the start
    double now = 0;    // the wall clock at the start, for the records
    int type = 0;
    bool failed = false;
    bool timedOut = false;
    bool stopped = false;  // a stop came while the start waited
    std::shared_ptr<Player> next;
};

void PlayingView::queueNextNode(std::shared_ptr<XMLNode> node) {
    if (stopping_) {
        startsAfterStop_.push_back(std::move(node));
        bStarting = true;
        return;
    }
    if (!myBackground) createViews();
    // A start of what already plays changes nothing, not even the controls.
    const VantoroDelegate* owner = delegate();
    if (namesStation(*node) && !node->nodeisJumping && owner && owner->myPlayer && owner->myPlayer->bPlaying &&
        iResume == intFromText(node->nodeid.get())) {
        bStarting = false;
        return;
    }
    bStarting = true;
    ++adindex;
    bWarnBuffering = false;
    resetStartControls();

    const auto saved = node->tracklist.get();
    if (saved && (saved->podcasting || saved->video)) {
        currentTracklist = saved;
        currentIndex = saved->startindex;
    } else {
        resumeOrForget(*node);
    }
    bAsking = false;
    myNodeQueue.push_back(std::move(node));
    showMetadata(std::string(kConnecting));
    runSoon(&PlayingView::resolveNextNode);
}

void PlayingView::resetStartControls() {
    myPrev->setEnabled(false);
    myNext->setEnabled(false);
    myPlay->setEnabled(false);
    myCoverCenter->setEnabled(true);
    mySleep->setEnabled(true);
    myStop->setEnabled(true);
    myCoverCurrent->setEnabled(false);
    for (const auto& mirror : {myCoverLeftMirror, myCoverRightMirror, myCoverMirror}) mirror->setPicture(nullptr);
    myPlay->setPicture(images.myPauseImage);
}

void PlayingView::resolveNextNode() {
    if (myNodeQueue.empty() || resolving_) return;
    resolving_ = true;
    Start start;
    start.node = myNodeQueue.front();
    myNodeQueue.pop_front();
    myLock = true;
    start.began = platform::RunLoop::now();
    start.now = platform::WallClock::secondsSinceReferenceDate();
    bJunk = false;
    audioad = nullptr;
    loopingOn = false;
    loopingIndex = -1;

    const auto list = stopRequested(start) ? nullptr : buildTracklist(start);
    if (list) {
        list->adindex = adindex;
        currentTracklist = list;
        currentIndex = list->startindex;
        startAdTimers();
        handOver(start);
    }
    endStart(start);
}

std::shared_ptr<XMLTracklist> PlayingView::buildTracklist(Start& start) {
    const XMLNode& node = *start.node;
    if (node.tracklist.get()) return savedTracklist(start);
    if (namesShoutcast(node)) return shoutcastTracklist(start);
    if (namesStation(node)) return stationTracklist(start);
    if (!node.nodeurl.get().empty()) return podcastTracklist(start);
    return nullptr;
}

// A saved tracklist plays from what its files hold; what was never downloaded goes. Covers not
// in memory are fetched again.
std::shared_ptr<XMLTracklist> PlayingView::savedTracklist(Start& start) {
    currentNode = start.node;
    auto list = start.node->tracklist.get();
    const bool fromFiles = bOffline || list->cached;
    if (!list->offline) {
        const auto tracks = list->tracks();
        for (int index = int(tracks.size()) - 1; index >= 0; --index) {
            XMLTrack& track = *tracks[std::size_t(index)];
            const bool coverKnown = !track.albumfile.get().empty() || !track.imageurl.get().empty();
            if (coverKnown && !track.original.get()) startCoverWorker(tracks[std::size_t(index)]);
            if (!fromFiles) continue;
            if (track.skyback) {
                list->removeChild(tracks[std::size_t(index)]);
                list->startindex -= 1;
            } else if (track.current != track.offset && !track.skylive) {
                track.length = track.current - track.offset;
                track.buffered = true;
                track.cached = true;
            } else if (!track.skylive) {
                list->removeChild(tracks[std::size_t(index)]);
                if (list->startindex >= index) list->startindex -= 1;
            }
        }
    }
    if (fromFiles) {
        list->saved = true;
        list->timecode = start.now - 86400;
        const int startindex = list->startindex;
        if (const auto track = startindex >= 0 ? list->trackAt(std::size_t(startindex)) : nullptr;
            track && track->roffset == track->length) {
            // 8 s back, so the listener hears where the stream left off.
            const std::int64_t rewind = std::int64_t(list->bitrate) * 1024;
            track->roffset = std::max<std::int64_t>(0, track->roffset - rewind);
        }
    }
    iResume = list->stationid;
    return list;
}

// A list of streams: a ".pls" playlist or the address alone.
std::shared_ptr<XMLTracklist> PlayingView::shoutcastTracklist(Start& start) {
    const XMLNode& node = *start.node;
    currentNode = start.node;
    start.type = Player::kTypeShoutcast;
    const std::string address = node.nodeshout.get();
    std::vector<std::string> streams{address};
    if (address.find(".pls") != std::string::npos) {
        // Fetched and read on a worker: the window and the pages answer while the server takes its time.
        auto fetched = awaitWork<std::vector<std::string>>([address] {
            const auto text = fetchPlaylist(address);
            return text ? parsePlaylist(*text) : std::vector<std::string>{};
        }, "playlist", [this, &start] { return stopRequested(start); });
        if (start.stopped) return nullptr;
        streams = fetched ? std::move(*fetched) : std::vector<std::string>{};
    }
    if (streams.empty()) {
        start.failed = true;
        return nullptr;
    }
    auto list = singleStreamTracklist(start);
    list->shoutcasting = true;
    constexpr int kbps = PlayerTime::kDefaultKbps;
    for (const auto& stream : streams) {
        auto track = streamTrack(start, stream);
        track->length = kbps * kStreamTrackSecondsBytes;
        list->appendChild(track);
    }
    iResume = 0;
    return list;
}

// A track of a shoutcast or a podcast: one stream address, heard as it comes.
std::shared_ptr<XMLTrack> PlayingView::streamTrack(const Start& start, const std::string& address) {
    auto track = std::make_shared<XMLTrack>();
    track->bitrate = PlayerTime::kDefaultKbps;
    track->mediaurl = address;
    track->mediatype = "audio/mpeg";
    // Apart from every other stream's, as stored tracks are told apart by their time.
    track->timecode = start.now + double(randomNumber ? randomNumber() : std::rand()) / 10000;
    track->guidIndex = guidText(start.now);
    track->guidSong = track->guidIndex.get();
    track->artist = start.node->nodename.get();
    track->listened = true;
    return track;
}

// The fields a shoutcast's and a podcast's tracklist share.
std::shared_ptr<XMLTracklist> PlayingView::singleStreamTracklist(const Start& start) {
    const XMLNode& node = *start.node;
    auto list = std::make_shared<XMLTracklist>();
    list->startindex = 0;
    list->continuing = true;
    list->station = node.nodename.get();
    list->stationid = 0;
    list->timecode = start.now;
    list->shuffleable = false;
    return list;
}

std::vector<std::shared_ptr<XMLNode>> PlayingView::feedPlayNodes(const std::string& stationId,
                                                                 const std::function<bool()>& abandon) {
    const auto values = serviceValues();
    const std::string address = "http://" + values.strServer + values.strCommand + "?" + values.strWhite +
                                values.strSpeed + "&FEED=PLAY&ID=" + platform::Http::percentEncode(stationId) +
                                "&UID=" + values.strUID;
    std::printf(" CLIENT SERVICES URL --- %s\n", address.c_str());
    std::fflush(stdout);
    return directoryNodes(address, abandon);
}

std::vector<std::shared_ptr<XMLNode>> PlayingView::directoryNodes(const std::string& address,
                                                                  const std::function<bool()>& abandon) {
    XMLDirectoryReader reader;
    reader.parseXMLURL(address, false, XMLDirectoryReader::kRequestTimeLimitSeconds, abandon);
    std::vector<std::shared_ptr<XMLNode>> children;
    if (const auto directory = reader.directory()) {
        for (const auto& child : directory->children()) {
            if (auto childNode = std::dynamic_pointer_cast<XMLNode>(child)) children.push_back(std::move(childNode));
        }
    }
    return children;
}

std::shared_ptr<XMLTracklist> PlayingView::stationTracklist(Start& start) {
    const XMLNode& node = *start.node;
    const auto children = feedPlayNodes(node.nodeid.get(), [this, &start] { return stopRequested(start); });
    if (start.stopped) return nullptr;
    if (children.empty()) {
        start.failed = true;
        return nullptr;
    }
    const XMLNode& first = *children.front();
    currentNode = children.front();
    children.front()->nodeadindex = adindex;

    auto list = std::make_shared<XMLTracklist>();
    list->startindex = int(children.size()) - 1;
    list->skycasting = true;
    list->continuing = true;
    list->station = first.nodename.get();
    list->session = first.nodesid.get();
    list->banner = first.nodebanner.get();
    list->stationid = intFromText(first.nodeid.get().substr(0, kStationIdDigits));
    list->timecode = start.now;
    list->bitrate = getBitrate(first.nodeurl.get());
    list->expdays = first.nodeexpdays.load();
    list->expplays = first.nodeexpplays.load();
    list->bannerfreq = first.nodebannerfreq.load();
    list->interfreq = first.nodeinterfreq.load();
    list->shuffleable = first.nodeallowshuffle == 1;
    list->deleteable = first.nodeallowdelete == 1;
    list->autoshuffle = first.nodeautoshuffle == 1;
    list->autohide = first.nodeautohide == 1;
    list->imageurl = first.nodeicon.get();
    fillAdZones(*list, first);
    // The directory's first node ends last: the list runs from the oldest track to the newest.
    // Appended from the last node on, so the list is built in one pass.
    for (auto each = children.rbegin(); each != children.rend(); ++each) {
        const auto& child = *each;
        auto track = std::make_shared<XMLTrack>();
        track->stationid = list->stationid.load();
        track->bitrate = list->bitrate.load();
        track->mediaurl = child->nodeurl.get();
        track->timecode = start.now;
        track->skyback = child->nodeisSkyBack.load();
        track->expdays = list->expdays.load();
        track->expplays = list->expplays.load();
        track->guidSong = guidText(start.now);
        if (track->skyback) {
            track->listened = true;
            track->artist = list->station.get();
            track->title = child->nodename.get();
        }
        list->appendChild(track);
    }
    iResume = intFromText(node.nodeid.get());
    return list;
}

std::shared_ptr<XMLTracklist> PlayingView::podcastTracklist(Start& start) {
    const XMLNode& node = *start.node;
    currentNode = start.node;
    auto list = singleStreamTracklist(start);
    list->podcasting = true;
    auto track = streamTrack(start, node.nodeurl.get());
    track->imageurl = node.nodeimg.get();
    track->length = kPodcastLength;
    track->title = node.nodename.get();
    list->appendChild(track);
    iResume = 0;
    return list;
}

// A stop that came while the start waited ends the wait and the start; so does a quit, which
// ends every wait at once and must not find the start turning until its time-out.
bool PlayingView::stopRequested(Start& start) const {
    if (stopWhenStarted_ || platform::RunLoop::quitting()) start.stopped = true;
    return start.stopped;
}

// Pumps the main loop in steps while `waiting` holds, the start has time left and no stop came;
// false when the time ran out (timedOut) or a stop came (stopped).
bool PlayingView::waitWhile(Start& start, const std::function<bool()>& waiting) {
    while (waiting()) {
        if (stopRequested(start)) return false;
        if (platform::RunLoop::now() - start.began > myStartupTimeout) {
            start.timedOut = true;
            return false;
        }
        platform::RunLoop::pump(kWaitStepSeconds);
    }
    return true;
}

// The old engine plays out what it holds while the new one starts paused; the new one is heard
// once the old one has stopped.
void PlayingView::handOver(Start& start) {
    VantoroDelegate* owner = delegate();
    if (!owner) {
        start.failed = true;
        return;
    }
    const auto old = owner->myPlayer;
    if (platform::RunLoop::now() - start.began > myStartupTimeout) {
        start.timedOut = true;
        return;
    }
    if (old && old->bPlaying) {
        old->bLinger = true;
        old->stopStream();
        if (!waitWhile(start, [&old] { return old->bPlaying && !old->bLingering; })) return;
    }
    start.next = Player::init();
    owner->nextPlayer = start.next;
    start.next->node = currentNode;
    start.next->fVolume = old ? old->fVolume.load() : fVolume;
    start.next->startStream(currentTracklist, start.type, true);
    myPrev->setEnabled(true);
    myNext->setEnabled(true);
    myPlay->setEnabled(true);

    const auto& next = start.next;
    if (!waitWhile(start, [&next] { return !next->bError && !next->bReady; })) return;
    if (next->bError) {
        start.failed = true;
        return;
    }
    if (old) old->bLinger = false;
    if (!waitWhile(start, [&old] { return old && old->bPlaying; })) return;
    next->bPaused = false;
    owner->myPlayer = next;
    owner->nextPlayer = nullptr;
}

void PlayingView::endStart(Start& start) {
    oldTracklist = nullptr;
    const XMLNode& node = *start.node;
    if (start.stopped) {
        abandonStart(start);
    } else if (start.failed || start.timedOut) {
        failStart(start);
    } else if (start.next) {
        if (namesStation(node)) firePlayerEvent("vantoro.player.station.start");
        if (namesShoutcast(node)) firePlayerEvent("vantoro.player.shoutcast.start");
    }
    myCoverCurrent->setEnabled(false);
    myLock = false;
    showBusy(false, nullptr);
    bStarting = false;
    resolving_ = false;
    // The stop the start put off, now that nothing is left waiting; it drops the starts queued behind.
    if (std::exchange(stopWhenStarted_, false)) {
        myNodeQueue.clear();
        onStop();
    } else if (!myNodeQueue.empty()) {
        bStarting = true;
        runSoon(&PlayingView::resolveNextNode);
    }
}

// The new engine goes, and the old one when it was letting go.
PlayingView::CleanUp PlayingView::stopStartEngines(Start& start) {
    VantoroDelegate* owner = delegate();
    const auto stopForGood = [](const std::shared_ptr<Player>& player) {
        player->bLinger = false;
        player->stopStream();
        return platform::RunLoop::pumpUntil([&player] { return !player->bPlaying; }, kCleanUpSeconds);
    };
    CleanUp cleanUp;
    if (start.next) {
        cleanUp.engineStopped = true;
        cleanUp.ranOut |= !stopForGood(start.next);
        start.next = nullptr;
        owner->nextPlayer = nullptr;
    }
    // Held here, not through the delegate, whose engine may change while this one stops.
    if (const auto old = owner ? owner->myPlayer : nullptr; old && old->bStopping) {
        cleanUp.engineStopped = true;
        cleanUp.ranOut |= !stopForGood(old);
        if (owner->myPlayer == old) owner->myPlayer = nullptr;
    }
    return cleanUp;
}

// A stop cut the start short: what it started goes without an alert or an error. The page hears
// the stop from the new engine as it ends, or from here when none was made.
void PlayingView::abandonStart(Start& start) {
    currentNode = nullptr;
    const bool engineMade = start.next != nullptr;
    stopStartEngines(start);
    if (engineMade) return;
    if (namesStation(*start.node)) firePlayerEvent("vantoro.player.station.stop");
    if (namesShoutcast(*start.node)) firePlayerEvent("vantoro.player.shoutcast.stop");
}

// Both engines go; the listener hears of it unless the engines went quietly on their own.
void PlayingView::failStart(Start& start) {
    currentNode = nullptr;
    const CleanUp cleanUp = stopStartEngines(start);
    const bool alert = cleanUp.ranOut || (start.timedOut && !cleanUp.engineStopped);
    if (alert || start.failed) {
        bJunk = true;
        const char* message = start.type == Player::kTypeShoutcast ? kShoutcastProblem : kStationProblem;
        showStationAlert(kProblemTitle, message);
        bStarting = false;
        runSoon(&PlayingView::onStop);
    }
    if (namesStation(*start.node)) firePlayerEvent("vantoro.player.station.error");
    if (namesShoutcast(*start.node)) firePlayerEvent("vantoro.player.shoutcast.error");
}

// A start of the station that played last takes up its saved tracklist; any other start
// leaves no saved tracklist behind.
void PlayingView::resumeOrForget(XMLNode& node) {
    const bool sameStation = namesStation(node) && intFromText(node.nodeid.get()) == iResume;
    if (!(iResume > 0 && bResumeMode && sameStation && !allTracklists.empty())) {
        if (!bOffline) deleteAllTracklists();
        return;
    }
    const auto list = allTracklists.front();
    allTracklists.erase(allTracklists.begin());
    node.tracklist = list;
    currentTracklist = list;
    currentIndex = list->startindex;
    switch (resumeAge(*list, platform::WallClock::secondsSinceReferenceDate(), bOffline)) {
    case ResumeAge::TooOld:
        // Too old to go on from: it plays from its files, and the listener may go live.
        list->cached = true;
        addGoLive();
        runSoon(&PlayingView::onTooLong);
        break;
    case ResumeAge::BehindLive:
        addGoLive();
        break;
    case ResumeAge::Fresh:
        break;
    }
}

PlayingView::ResumeAge PlayingView::resumeAge(const XMLTracklist& list, double now, bool offline) {
    if (offline) return ResumeAge::Fresh;
    const auto last = list.childCount() > 0 ? list.trackAt(list.childCount() - 1) : nullptr;
    const auto age = static_cast<std::int64_t>(now - (last ? last->timecode.load() : list.timecode.load()));
    if (age > kTooOldSeconds) return ResumeAge::TooOld;
    if ((!list.autoshuffle && age > kBehindLiveSeconds) || list.saved) return ResumeAge::BehindLive;
    return ResumeAge::Fresh;
}

void PlayingView::deleteAllTracklists() {
    while (!allTracklists.empty()) {
        const auto first = allTracklists.front();  // kept while its tracks go
        deleteTracklist(first);
        if (!allTracklists.empty() && allTracklists.front() == first) allTracklists.erase(allTracklists.begin());
    }
}

void PlayingView::clearResume() {
    deleteAllTracklists();
    iResume = 0;
}

std::vector<std::string> PlayingView::parsePlaylist(const std::string& text) {
    std::vector<std::string> streams;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        // Windows line ends: the address stops before the carriage return.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string key = "file" + std::to_string(streams.size() + 1) + "=";
        if (const auto found = platform::findIgnoringCase(line, key); found != std::string::npos) {
            streams.emplace_back(line.substr(found + key.size()));
        }
        lineStart = lineEnd + 1;
    }
    return streams;
}

int PlayingView::getBitrate(const std::string& address) {
    constexpr std::string_view kKey = "bitrate=";
    const auto found = platform::findIgnoringCase(address, kKey);
    if (found == std::string::npos) return PlayerTime::kDefaultKbps;
    return intFromText(std::string_view(address).substr(found + kKey.size()));
}
