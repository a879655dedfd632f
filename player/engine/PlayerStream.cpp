#include "player/engine/Player.h"

#include "player/engine/PlayerScreen.h"
#include "player/engine/PlayerTime.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

// The download thread of a tracklist. A cached or saved tracklist plays from its files alone:
// the thread opens the parser, wakes the caching thread and waits for the stop; any other is
// downloaded track by track.
void Player::streamThread() {
    auto& info = *myInfo;
    const auto list = beginStream();
    if (!list) return;
    if (!list->cached && !list->saved) {
        downloadLoop();
    } else {
        const auto first = list->trackAt(0);
        hintAdts_ = first && first->mediaurl.get().ends_with(".aacp");
        openParser(hintAdts_ ? audio::Codec::Adts : audio::Codec::Mpeg);
        while (!info.bCacherWaiting && !info.bStop) info.streamLoop.runFor(timing.tick);
        info.signal();
    }
    while (!info.bStop) info.streamLoop.runFor(timing.tick);
    endStream();
}

// The tracklist the thread serves, with the stream state reset; none (the stream has then
// ended) without one.
std::shared_ptr<XMLTracklist> Player::beginStream() {
    const auto list = tracklist.get();
    if (!list) {
        endStream();
        return nullptr;
    }
    resetStreamState(*list);
    return list;
}

void Player::resetStreamState(const XMLTracklist& list) {
    auto& info = *myInfo;
    for (auto* flag : {&info.bStop, &info.bClosing, &info.bStreamDone, &info.bEnded, &info.bQueueReady,
                       &info.bFormatSeen, &info.bRunning, &info.bPrimed, &info.bHeadersDone, &info.bAdts,
                       &info.bAudioStarted, &info.bAudioDone, &info.bPodcast, &info.bStarving, &info.bAbortChunk}) {
        *flag = false;
    }
    for (auto* counter : {&info.packetCount, &info.readyToProduce, &info.icyState, &info.metaInterval,
                          &info.icyRemaining, &info.ticks}) {
        *counter = 0;
    }
    // A stop that came before this thread ran still holds.
    info.bStop = bStopping.load();
    info.kbps = PlayerTime::kbpsOrDefault(list.bitrate);
    info.bPodcast = list.podcasting.load();
    info.pendingSwitch = info.pendingRestart = info.pendingSeek = PlayerInfo::kNone;
    info.writeTrack = nullptr;
    info.readTrack = nullptr;
    info.writeIndex = info.readIndex = list.startindex.load();
    hintAdts_ = false;
}

void Player::openParser(audio::Codec hint) {
    auto& info = *myInfo;
    std::lock_guard hold(info.mutex);
    info.fileStream = std::make_unique<audio::FrameSplitter>(
        hint,
        audio::FrameSplitter::Callbacks{
            .dataFormat = [this](const audio::StreamFormat& format) {
                myInfo->format = format;
                mypFileStreamProperties();
            },
            .bitRate = [this](int bitsPerSecond) { takeBitRate(bitsPerSecond); },
            .readyToProduce = [this] { readyToProducePackets(); },
            .packets = [this](const std::uint8_t* bytes, std::size_t,
                              const std::vector<audio::PacketDescription>& packets) {
                mypFileStreamPackets(bytes, packets);
            }});
}

bool Player::hasParser() {
    std::lock_guard hold(myInfo->mutex);
    return myInfo->fileStream != nullptr;
}

// Closes the parser under `mutex`, once the caching thread is out of it.
void Player::closeParser() {
    auto& info = *myInfo;
    std::unique_lock hold(info.mutex);
    info.cond.wait(hold, [&info] { return !info.insideParser; });
    if (info.fileStream) info.fileStream->close();
}

void Player::endStream() {
    auto& info = *myInfo;
    info.bClosing = true;
    info.signal();
    info.streamLoop.runFor(timing.tick);
    closeParser();
    info.bStreamDone = true;
    // No audio thread will clear the playing state when none was started.
    if (!info.bAudioStarted) finishPlayback();
    if (bShoutcast) {
        performOnScreen([](PlayerScreen& screen) { screen.shoutcastComplete(); });
    } else {
        performOnScreen([](PlayerScreen& screen) { screen.stationComplete(); });
    }
}
