#pragma once

#include "platform/audio/AlSource.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace audio {

// A streaming OpenAL source fed with 16-bit PCM in order: the output of the audio queue, and
// of the video layer's sound. Once playing it keeps playing: when it runs dry it starts again
// as soon as more PCM is written, unless paused. Not thread-safe: its owner serialises calls.
class PcmOutput {
public:
    PcmOutput() = default;
    ~PcmOutput();
    PcmOutput(const PcmOutput&) = delete;
    PcmOutput& operator=(const PcmOutput&) = delete;

    void write(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels);
    void play();
    void pause();
    // Stops and drops everything written; the counts start again from 0.
    void stop();
    void setVolume(float volume);

    std::uint64_t framesWritten() const { return written_; }
    // Frames already played out since the last stop; also gives back played buffers.
    std::uint64_t framesPlayed();
    bool playing() const { return playing_; }

private:
    void reclaimPlayed();
    void giveBackPlayed(std::size_t count);
    void resume();

    AlSource source_;
    struct Queued {
        unsigned buffer;
        std::uint64_t frames;
    };
    std::deque<Queued> queued_;
    std::vector<unsigned> spare_;
    std::uint64_t written_ = 0;
    std::uint64_t reclaimed_ = 0;  // frames of the buffers given back
    bool playing_ = false;
};

}  // namespace audio
