#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::Crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view data);

enum class HexCase { Lower, Upper };
// Each byte as two hexadecimal digits.
std::string hexText(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower);

// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4).
std::string base64Encode(std::string_view bytes);
// Strict decoding: only the standard alphabet, length a multiple of four, padding only at the
// end and unused bits zero, so that every text has at most one meaning. Anything else
// (blanks, line breaks, the URL-safe alphabet) gives nullopt.
std::optional<std::string> base64Decode(std::string_view text);

// Triple DES with three keys in ECB mode and PKCS7 padding. The key is exactly 24 bytes;
// nullopt for any other key, and on decryption for a text that is not whole 8-byte blocks
// or whose padding is wrong. Decryption returns the plain bytes only, without the padding.
std::optional<std::string> tripleDesEncrypt(std::string_view key, std::string_view plain);
std::optional<std::string> tripleDesDecrypt(std::string_view key, std::string_view cipher);

// Bytes from the system's cryptographic generator; empty only when it failed (logged).
std::vector<std::uint8_t> randomBytes(std::size_t count);

}  // namespace platform::Crypto
