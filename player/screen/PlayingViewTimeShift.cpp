// Time-shift on the centre cover: going back to a track the station played before, back to the
// live position, and the question asked when a resumed station is too old to go on with.
#include "player/screen/PlayingView.h"

#include "core/app/VantoroDelegate.h"
#include "platform/runtime/WallClock.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/AlertView.h"
#include "player/engine/Player.h"
#include "player/records/XMLNode.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

namespace {

constexpr const char* kGoLiveTitle = "Jump back to Live";
constexpr double kAskingSeconds = 7.0;
constexpr double kGoLiveDelaySeconds = 3.0;

std::shared_ptr<Player> delegatePlayer() {
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    return delegate ? delegate->myPlayer : nullptr;
}

}  // namespace

void PlayingView::onCenter() {
    const auto list = currentTracklist;
    if (!list || list->shoutcasting) return;
    const auto track = trackAt(currentIndex);
    if (!track) return;
    if (list->video) {
        playTrackVideo(*track);
        return;
    }
    const auto player = delegatePlayer();
    if (!player || track->delayed || !track->listened) return;

    if (track->skylive) {
        if (currentNode) currentNode->nodeisJumping = true;
        if (myCoverCenter) myCoverCenter->setEnabled(false);
        if (list->cached || list->saved) {
            runSoon(&PlayingView::onGoLive);
        } else {
            onSkyLive();
        }
        return;
    }
    if (track->skyback) goBackTo(*list, *track);
    if (player->bPaused) firePlayerEvent("vantoro.player.station.play");
    if (myCoverCenter) myCoverCenter->setEnabled(false);
    switchToCentredTrack();
}

// The go-back track becomes the track the station plays from, right before the live track.
void PlayingView::goBackTo(XMLTracklist& list, XMLTrack& track) {
    track.skyback = false;
    track.title = "";
    track.artist = "";
    track.guidSong = "";
    while (const auto next = list.trackAt(std::size_t(currentIndex) + 1)) {
        if (!next->skyback) break;
        list.removeChild(next);
    }
    list.skybacking = true;
    list.startindex = currentIndex;
    list.recording = true;
}

void PlayingView::switchToCentredTrack() {
    enableTransport(false);
    if (myPlay) myPlay->setPicture(images.myPauseImage);
    if (const auto player = delegatePlayer()) player->switchtrack(currentIndex);
    processEvent(PlayerEventSelectionChanged, -1);
}

// A video tracklist plays the centred episode's file in the movie player, in place of one
// already shown.
void PlayingView::playTrackVideo(const XMLTrack& track) {
    closeVideo();
    if (!startVideo(track.filename)) firePlayerEvent("vantoro.player.podcast.stop");
    iResume = 0;
}

void PlayingView::onSkyLive() {
    const auto list = currentTracklist;
    const auto track = trackAt(currentIndex);
    if (!list || !track) return;
    list->startindex = currentIndex;
    track->skylive = false;
    track->artist = "";
    track->guidSong = "";

    // The main loop turns while the service answers: a stop or a new start meanwhile (a new start
    // counter) leaves the answer for a track no longer shown.
    const int number = adindex;
    const auto live = feedPlayNodes(std::to_string(track->stationid.load()));
    if (adindex != number) return;
    if (live.empty()) {
        showStationAlert("Problem Connecting",
                         "We're sorry but we were unable to Go Live. Please try again later or another station.");
        runSoon(&PlayingView::onStop);
        return;
    }
    track->mediaurl = live.front()->nodeurl.get();
    switchToCentredTrack();
}

void PlayingView::onGoLive() {
    const auto node = currentNode;
    if (!node) return;
    myLock = false;
    oldTracklist = currentTracklist;
    node->tracklist = nullptr;
    queueNextNode(node);
}

void PlayingView::addGoLive() {
    const auto list = currentTracklist;
    if (!list) return;
    auto track = std::make_shared<XMLTrack>();
    track->listened = true;
    track->artist = list->station.get();
    track->title = kGoLiveTitle;
    track->stationid = list->stationid.load();
    track->bitrate = list->bitrate.load();
    track->timecode = platform::WallClock::secondsSinceReferenceDate();
    track->skylive = true;
    track->expdays = list->expdays.load();
    track->expplays = list->expplays.load();
    track->guidSong = platform::formatFixed(list->timecode, 6);
    list->appendChild(std::move(track));
}

void PlayingView::onTooLong() {
    bAsking = true;
    asking = platform::ui::AlertView::create(
        "Go Live Now?",
        "It's been too long and we are no longer able to resume this station. We will play what you already have "
        "cached. Click below to move playback to live.",
        this, "", {"Go Live Now"});
    asking->show();
    runAfter(kAskingSeconds, &PlayingView::onAsking);
}

// Left alone, the question goes away and the cached tracks play on.
void PlayingView::onAsking() {
    bAsking = false;
    if (const auto open = std::exchange(asking, nullptr)) open->dismissWithClickedButtonIndex(0);
}

void PlayingView::didDismissWithButtonIndex(platform::ui::AlertView& alert, int index) {
    if (&alert == sleepAlert.get()) {
        sleepDismissed(index);
        return;
    }
    if (&alert != asking.get()) return;
    asking = nullptr;
    // Closed without the button (the desktop's close box), the question only goes away.
    const bool goLive = bAsking && index == 0;
    bAsking = false;
    if (!goLive) return;
    if (currentNode) currentNode->nodeisJumping = true;
    if (myCoverCenter) myCoverCenter->setEnabled(false);
    runAfter(kGoLiveDelaySeconds, &PlayingView::onGoLive);
}
