#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

// What a compressed stream holds, as read from its frame headers.
enum class Codec { Mpeg, Adts };

struct StreamFormat {
    Codec codec = Codec::Mpeg;
    int sampleRate = 0;
    int channels = 0;
    int framesPerPacket = 0;
    // MPEG audio: 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5), and the layer 1-3.
    int mpegVersion = 0;
    int layer = 0;
    // ADTS: the AAC object type (1 = Main, 2 = LC, 3 = SSR, 4 = LTP).
    int aacObjectType = 0;
};

// Where a packet lies in the bytes handed over with it.
struct PacketDescription {
    std::int64_t startOffset = 0;
    std::uint32_t dataByteSize = 0;
    std::uint32_t variableFramesInPacket = 0;
};

}  // namespace audio
