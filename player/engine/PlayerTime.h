#pragma once

#include <cstdint>
#include <optional>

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

// A position in the station's byte stream plus a count of bytes; none when the sum passes what a
// 64-bit position holds, as a server's forged length would make it.
constexpr std::optional<std::int64_t> position(std::int64_t at, std::int64_t count) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(at, count, &sum)) return std::nullopt;
    return sum;
}

}  // namespace PlayerTime
