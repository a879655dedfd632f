/*
 * Plays a sound file through the audio layer's player, which is created lazily by load() or the
 * first play(). Until that player exists, every other call does nothing. A failed load is logged
 * and leaves the player null, so a later load or play tries again.
 */
#include "canvas/Audio/AVAudioPlayerSource.h"

#include "platform/audio/AudioPlayer.h"
#include "platform/runtime/Log.h"

AVAudioPlayerSource::AVAudioPlayerSource(std::string path) : path(std::move(path)) {}

AVAudioPlayerSource::~AVAudioPlayerSource() = default;

void AVAudioPlayerSource::load() {
    // An empty path never loads, which keeps the source silent.
    if (player || path.empty()) return;
    std::string error;
    player = audio::AudioPlayer::initWithContentsOfFile(path, &error);
    if (!player) platform::logError("canvas audio: %s", error.c_str());
}

void AVAudioPlayerSource::play() {
    load();
    if (player) player->play();
}

void AVAudioPlayerSource::pause() {
    if (player) player->pause();
}

void AVAudioPlayerSource::setLooping(bool looping) {
    if (player) player->setNumberOfLoops(looping ? -1 : 0);
}

void AVAudioPlayerSource::setVolume(float volume) {
    if (player) player->setVolume(volume);
}

float AVAudioPlayerSource::getCurrentTime() {
    return player ? static_cast<float>(player->currentTime()) : 0.0f;
}

// The player's stop keeps its position; a script setting 0 means the start.
void AVAudioPlayerSource::setCurrentTime(float seconds) {
    if (!player) return;
    if (seconds == 0.0f) player->stop();
    player->setCurrentTime(seconds);
}
