#pragma once

#include "canvas/Audio/SoundSource.h"

#include <memory>
#include <string>

namespace audio {
class AudioPlayer;
}

// A long sound, played by the audio layer's player. Pausing holds the position.
class AVAudioPlayerSource : public SoundSource {
public:
    explicit AVAudioPlayerSource(std::string path);
    ~AVAudioPlayerSource() override;

    void load() override;
    void play() override;
    void pause() override;
    void setLooping(bool looping) override;
    void setVolume(float volume) override;
    float getCurrentTime() override;
    // 0 stops the sound and rewinds it.
    void setCurrentTime(float seconds) override;

    // Null until the sound is loaded or when it could not be.
    const audio::AudioPlayer* audioPlayer() const { return player.get(); }

private:
    std::string path;
    std::shared_ptr<audio::AudioPlayer> player;
};
