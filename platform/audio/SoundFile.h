#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// A sound read a piece at a time as 16-bit interleaved PCM, mono or stereo (further channels
// are left out). What libsndfile reads is decoded from the file as it is read; other sounds
// (ADTS and MP4 AAC) are decoded whole when opened. Used on one thread at a time.
class PcmStream {
public:
    // Nothing (and why) when the sound does not decode.
    static std::unique_ptr<PcmStream> open(const std::filesystem::path& path, std::string* error);
    static std::unique_ptr<PcmStream> open(std::string bytes, std::string* error);
    virtual ~PcmStream() = default;

    // Appends up to `frames` frames and returns how many; 0 at the end.
    virtual std::size_t read(std::vector<std::int16_t>& pcm, std::size_t frames) = 0;
    virtual void seek(std::uint64_t frame) = 0;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    // As the file announces it; exact once the end was read.
    std::uint64_t frames() const { return frames_; }

protected:
    int sampleRate_ = 0;
    int channels_ = 0;
    std::uint64_t frames_ = 0;
};

// Decodes a whole sound file: WAV, AIFF, CAF, FLAC, Ogg Vorbis and Opus, MP3 (libsndfile),
// ADTS AAC (our splitter and decoder), IMA4 in CAF (our decoder), and MP4/M4A AAC (GStreamer).
class SoundFile {
public:
    SoundFile() = delete;
    static DecodedSound decode(const std::filesystem::path& path);
    static DecodedSound decode(const std::string& bytes);
    // Without folding what libsndfile reads: such a file of more than two channels gives no
    // sound, and the samples are those actually read, whatever length the header announced.
    // What libsndfile cannot open is decoded as decode does it.
    static DecodedSound decodeLinearPcm(const std::filesystem::path& path);
};

}  // namespace audio
