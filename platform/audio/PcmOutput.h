#pragma once

#include "platform/audio/AlSource.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace audio {

// A streaming OpenAL source fed with 16-bit PCM in order: the output of the audio queue, and
// of the video layer's sound. Once playing it keeps playing: when it runs dry it starts again
// as soon as more PCM is written, unless paused. Its owner calls framesPlayed() every few
// milliseconds (the device's checks), and serialises calls: it is not thread-safe.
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
    bool fitsQueue(int sampleRate, int channels) const;
    void queueHeld();
    void queueBuffer(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels);
    void reclaimPlayed();
    void giveBackPlayed(std::size_t count);
    void resume();

    AlSource source_;
    struct Queued {
        unsigned buffer;
        std::uint64_t frames;
    };
    std::deque<Queued> queued_;
    int queuedRate_ = 0;
    int queuedChannels_ = 0;
    struct Held {
        std::vector<std::int16_t> samples;
        std::size_t frames;
        int sampleRate;
        int channels;
    };
    std::deque<Held> held_;  // PCM of another shape than the queue's, waiting for it to play out
    std::vector<unsigned> spare_;
    std::uint64_t written_ = 0;
    std::uint64_t reclaimed_ = 0;  // frames of the buffers given back
    bool playing_ = false;
};

}  // namespace audio
