#pragma once

#include "platform/audio/AlSource.h"
#include "platform/audio/SoundFile.h"

#include <memory>

namespace audio {

// A whole sound as an OpenAL buffer of 16-bit PCM, on the process's device, for sources that
// play it from memory. Deleted with its last holder.
class SoundBuffer {
public:
    explicit SoundBuffer(const PcmSound& sound);
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    unsigned id() const { return id_; }
    double duration() const { return duration_; }

private:
    unsigned id_ = 0;
    double duration_ = 0.0;
};

// A source playing one buffer, which may be shared with other sources. Stopping rewinds it:
// the next play() starts from the beginning. Used on one thread.
class BufferSource {
public:
    explicit BufferSource(std::shared_ptr<const SoundBuffer> buffer);

    void play();
    void stop();
    void setPitch(float pitch);
    void setGain(float gain);
    void setLooping(bool looping);
    double offsetSeconds() const;
    void setOffsetSeconds(double seconds);
    bool isPlaying() const;

    const SoundBuffer& buffer() const { return *buffer_; }

private:
    std::shared_ptr<const SoundBuffer> buffer_;
    AlSource source_;
};

}  // namespace audio
