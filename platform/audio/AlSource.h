#pragma once

#include <cstdint>

namespace audio {

// A plain OpenAL source for our PCM: at the listener, with stereo played straight to the two
// output channels. Private to this library.
class AlSource {
public:
    AlSource();
    ~AlSource();
    AlSource(const AlSource&) = delete;
    AlSource& operator=(const AlSource&) = delete;

    unsigned id() const { return id_; }
    int state() const;  // AL_INITIAL, AL_PLAYING, AL_PAUSED or AL_STOPPED
    int intValue(int parameter) const;
    void setGain(float gain);

private:
    unsigned id_ = 0;
};

// The OpenAL format of 16-bit PCM with this many channels (1 or 2).
int alFormatFor(int channels);

}  // namespace audio
