#pragma once

#include "platform/audio/StreamFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace audio {

// Decodes MP3 (libmpg123) or ADTS AAC (libfaad2) packets into 16-bit interleaved PCM, one or
// two channels.
class Decoder {
public:
    // Nothing when the codec's library cannot be set up.
    static std::unique_ptr<Decoder> create(const StreamFormat& format);
    virtual ~Decoder() = default;

    // Decodes whole packets (one or several, as the splitter made them) and appends the PCM;
    // false when the bytes did not decode (the stream may still go on).
    virtual bool decode(const std::uint8_t* bytes, std::size_t size, std::vector<std::int16_t>& pcm) = 0;
    // After a flush or a seek: forgets the stream so far.
    virtual void reset() = 0;

    // The PCM's shape, known once a packet has decoded. An HE-AAC stream comes out at twice
    // its header's rate.
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }

protected:
    int sampleRate_ = 0;
    int channels_ = 0;
};

// Keeps the first two of `channels` interleaved channels; PCM we play is mono or stereo.
void foldToStereo(std::vector<std::int16_t>& pcm, std::size_t fromIndex, int channels);

}  // namespace audio
