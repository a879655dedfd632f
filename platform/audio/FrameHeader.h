#pragma once

#include "platform/audio/StreamFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace audio {

// One frame header of an MPEG audio (1, 2, 2.5; layers I-III) or ADTS stream.
struct FrameHeader {
    StreamFormat format;
    std::size_t frameBytes = 0;  // the whole frame, header included
    int bitRate = 0;             // bit/s; 0 for ADTS, whose headers carry none

    // Whether the next frame continues the same stream (only the bit rate and padding may vary).
    bool sameStreamAs(const FrameHeader& other) const;
};

// Bytes a header needs to be read.
constexpr std::size_t kFrameHeaderBytes = 7;

// Reads the header at `bytes` (at least kFrameHeaderBytes); nothing when it is not a valid one.
std::optional<FrameHeader> readFrameHeader(Codec codec, const std::uint8_t* bytes);

}  // namespace audio
