#pragma once

#include <cstdint>
#include <filesystem>

namespace audio {

// Sums two 16-bit stereo 44.1 kHz PCM files (CAF or WAV) into a new little-endian CAF: the first
// file unchanged up to the offset, then both together, clamped to the 16-bit range.
class PCMMixer {
public:
    // The status codes of the phone's audio-file services, as four characters.
    static constexpr std::int32_t kUnsupportedDataFormat = 0x7479703F;  // 'typ?'
    static constexpr std::int32_t kInvalidPacketOffset = 0x70636B3F;    // 'pck?' (a short write)

    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kBlockFrames = 1024;

    PCMMixer() = delete;

    // 0 on success. An input of another format gives kUnsupportedDataFormat before the
    // destination is made; a file-library failure gives its non-zero error number.
    static std::int32_t mix(const std::filesystem::path& first, const std::filesystem::path& sound, double offset,
                            const std::filesystem::path& destination);
};

}  // namespace audio
