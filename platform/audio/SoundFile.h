#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace audio {

// A whole sound as 16-bit interleaved PCM, mono or stereo.
struct PcmSound {
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
    int channels = 0;

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    double duration() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0; }
};

struct DecodedSound {
    std::optional<PcmSound> sound;
    std::string error;  // why there is no sound
};

// Decodes a whole sound file: WAV, AIFF, CAF, FLAC, Ogg Vorbis and Opus, MP3 (libsndfile),
// ADTS AAC (our splitter and decoder), and MP4/M4A AAC (GStreamer).
class SoundFile {
public:
    SoundFile() = delete;
    static DecodedSound decode(const std::filesystem::path& path);
    static DecodedSound decode(const std::string& bytes);
    // libsndfile alone, without folding: a file of more than two channels gives no sound. The
    // samples are those actually read, whatever length the header announced.
    static DecodedSound decodeLinearPcm(const std::filesystem::path& path);
};

}  // namespace audio
