#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::Crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view data);

enum class HexCase { Lower, Upper };
// Each byte as two hexadecimal digits.
std::string hexText(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower);

}  // namespace platform::Crypto
