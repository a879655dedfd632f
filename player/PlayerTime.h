#pragma once

#include <cstdint>

// The engine's one conversion between bytes and seconds of audio: seconds = bytes / 128 / kbit/s
// in integer divisions. A bit rate of 0 (not known yet) counts as 128 kbit/s.
namespace PlayerTime {

constexpr int kDefaultKbps = 128;

constexpr int kbpsOrDefault(int kbps) {
    return kbps > 0 ? kbps : kDefaultKbps;
}

constexpr std::int64_t seconds(std::int64_t bytes, int kbps) {
    return bytes / 128 / kbpsOrDefault(kbps);
}

constexpr std::int64_t bytes(std::int64_t seconds, int kbps) {
    return seconds * kbpsOrDefault(kbps) * 128;
}

}  // namespace PlayerTime
