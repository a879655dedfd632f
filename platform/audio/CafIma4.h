#pragma once

#include "platform/audio/SoundFile.h"

#include <optional>
#include <string_view>

namespace audio {

// A CAF file holding IMA4 (Apple's IMA ADPCM, in packets of 64 frames), as phone games ship
// short sounds: neither libsndfile nor GStreamer reads it. Mono or stereo; nothing for any other
// file.
std::optional<PcmSound> decodeCafIma4(std::string_view bytes);

}  // namespace audio
