#include "core/bridge/PercentText.h"

#include "platform/io/Files.h"

#include <cstddef>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The allowed range of the second byte after a lead byte (Unicode table 3-7): it rules out
// overlong forms, surrogates and code points above U+10FFFF.
struct LeadByte {
    std::size_t length = 0;  // 0: not a lead byte
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

LeadByte describeLead(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {2};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// How many bytes from `at` form the valid part of the sequence starting there.
std::size_t validPrefix(std::string_view bytes, std::size_t at, const LeadByte& lead) {
    std::size_t length = 1;
    while (length < lead.length && at + length < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at + length]);
        const bool second = length == 1;
        const unsigned char low = second ? lead.secondLow : 0x80;
        const unsigned char high = second ? lead.secondHigh : 0xBF;
        if (byte < low || byte > high) break;
        ++length;
    }
    return length;
}

}  // namespace

std::string replaceInvalidUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            text += bytes[at++];
            continue;
        }
        const LeadByte lead = describeLead(byte);
        const std::size_t length = lead.length ? validPrefix(bytes, at, lead) : 1;
        if (length == lead.length) {
            text.append(bytes.substr(at, length));
        } else {
            text.append(kReplacement);
        }
        at += length;
    }
    return text;
}

std::string percentDecodeUtf8(std::string_view text) {
    return replaceInvalidUtf8(platform::Files::percentDecode(text));
}
