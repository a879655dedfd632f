#pragma once

#include "canvas/Audio/SoundSource.h"
#include "platform/audio/SoundBuffer.h"

#include <memory>
#include <string>

// A short sound, decoded once into a buffer that every source of the same file shares, and
// played from memory. Pausing stops it: the next play starts from the beginning.
class OpenALSource : public SoundSource {
public:
    explicit OpenALSource(std::string path);

    void load() override;
    void play() override;
    void pause() override;
    void setLooping(bool looping) override;
    void setVolume(float volume) override;
    float getCurrentTime() override;
    void setCurrentTime(float seconds) override;

    // The buffer played, 0 until the sound is loaded or when it did not decode.
    unsigned bufferId() const { return source ? source->buffer().id() : 0; }
    bool isPlaying() const { return source && source->isPlaying(); }

private:
    std::shared_ptr<const audio::SoundBuffer> sharedBuffer() const;

    std::string path;
    std::unique_ptr<audio::BufferSource> source;
};
