#pragma once

#include "platform/audio/Recorder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace audio {

// Writes recorded PCM into a file in one encoding. Private to this library.
class RecordingEncoder {
public:
    // Creates the file; nothing (and why) when the format has no encoder or the file cannot be made.
    static std::unique_ptr<RecordingEncoder> create(const std::filesystem::path& path, AudioFormatId format,
                                                    AudioFileType fileType, int sampleRate, int channels,
                                                    std::string* error);
    virtual ~RecordingEncoder() = default;

    // Interleaved 16-bit frames; false (and why) when they could not be written.
    virtual bool write(const std::int16_t* pcm, std::size_t frames, std::string* error) = 0;
    // Writes what is still held and closes the file.
    virtual bool finish(std::string* error) = 0;
};

}  // namespace audio
