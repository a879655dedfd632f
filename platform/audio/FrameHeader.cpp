/*
 * Parses the fixed header at the start of one MPEG audio or ADTS frame into its stream format,
 * total frame length and, for MPEG, bit rate. Reserved or unplayable field values give nullopt.
 * readFrameHeader() picks the parser by codec, and sameStreamAs() compares only the fields that
 * must stay fixed from frame to frame.
 */
#include "platform/audio/FrameHeader.h"

namespace audio {
namespace {

// MPEG audio bit rates in kbit/s, by [MPEG-1 or not][layer - 1][index]; 0 marks the free
// format (index 0) and the forbidden index 15, neither of which we play.
constexpr int kMpegBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// Sample rates of MPEG-1; MPEG-2 halves them and MPEG-2.5 quarters them.
constexpr int kMpegSampleRates[3] = {44100, 48000, 32000};
// Indexed by the 4-bit ADTS sampling-frequency index; indexes 13 and up are rejected below.
constexpr int kAdtsSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};

std::optional<FrameHeader> readMpeg(const std::uint8_t* b) {
    // The 11-bit frame sync: all of the first byte and the top three bits of the second.
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (b[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layerBits = (b[1] >> 1) & 3;    // 0: reserved, 1: III, 2: II, 3: I
    const int bitRateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    // Rejects the reserved version, the reserved layer and the reserved sample-rate index.
    if (versionBits == 1 || layerBits == 0 || rateIndex == 3) return std::nullopt;
    const bool mpeg1 = versionBits == 3;
    const int layer = 4 - layerBits;
    const int kbps = kMpegBitRates[mpeg1 ? 0 : 1][layer - 1][bitRateIndex];
    if (kbps == 0) return std::nullopt;
    const int padding = (b[2] >> 1) & 1;

    FrameHeader header;
    auto& format = header.format;
    format.codec = Codec::Mpeg;
    format.mpegVersion = mpeg1 ? 1 : versionBits == 2 ? 2 : 25;
    format.layer = layer;
    // For example, index 0 gives 22050 for MPEG-2 and 11025 for MPEG-2.5.
    format.sampleRate = kMpegSampleRates[rateIndex] >> (mpeg1 ? 0 : versionBits == 2 ? 1 : 2);
    // Channel mode 3 is single channel; every other mode carries two.
    format.channels = (b[3] >> 6) == 3 ? 1 : 2;
    format.framesPerPacket = layer == 1 ? 384 : (layer == 3 && !mpeg1) ? 576 : 1152;
    header.bitRate = kbps * 1000;
    if (layer == 1) {
        header.frameBytes = static_cast<std::size_t>((12 * header.bitRate / format.sampleRate + padding) * 4);
    } else {
        const int slotsFactor = format.framesPerPacket / 8;  // 144, or 72 for MPEG-2/2.5 layer III
        // Integer division truncates. For example, 128 kbit/s at 44100 Hz with no padding gives
        // 144·128000/44100 = 417 bytes.
        header.frameBytes = static_cast<std::size_t>(slotsFactor * header.bitRate / format.sampleRate + padding);
    }
    return header;
}

std::optional<FrameHeader> readAdts(const std::uint8_t* b) {
    // Sync word, and layer 0; the MPEG version bit may be either.
    if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return std::nullopt;
    // A clear protection-absent bit means a 2-byte CRC follows the 7-byte header.
    const bool hasCrc = (b[1] & 1) == 0;
    const int rateIndex = (b[2] >> 2) & 0x0F;
    const int channelConfig = ((b[2] & 1) << 2) | (b[3] >> 6);
    // The 13-bit length is spread over bytes 3 to 5 and counts the header.
    const std::size_t frameBytes = (static_cast<std::size_t>(b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
    // The field stores the number of raw data blocks minus one.
    const int rawBlocks = (b[6] & 3) + 1;
    const std::size_t headerBytes = hasCrc ? 9 : 7;
    if (rateIndex >= 13 || frameBytes <= headerBytes) return std::nullopt;

    FrameHeader header;
    auto& format = header.format;
    format.codec = Codec::Adts;
    // The 2-bit profile field plus one gives the object type; for example, profile 1 gives 2.
    format.aacObjectType = (b[2] >> 6) + 1;
    format.sampleRate = kAdtsSampleRates[rateIndex];
    // Configuration 0 leaves the layout to the stream; the decoder reports it.
    format.channels = channelConfig == 7 ? 8 : channelConfig;
    format.framesPerPacket = 1024 * rawBlocks;
    header.frameBytes = frameBytes;
    return header;
}

}  // namespace

bool FrameHeader::sameStreamAs(const FrameHeader& other) const {
    // Bit rate and frame length are left out, since padding and bit rate may change between
    // frames.
    return format.codec == other.format.codec && format.sampleRate == other.format.sampleRate &&
           format.channels == other.format.channels && format.mpegVersion == other.format.mpegVersion &&
           format.layer == other.format.layer && format.aacObjectType == other.format.aacObjectType;
}

std::optional<FrameHeader> readFrameHeader(Codec codec, const std::uint8_t* bytes) {
    // Any codec other than Mpeg is read as ADTS.
    return codec == Codec::Mpeg ? readMpeg(bytes) : readAdts(bytes);
}

}  // namespace audio
