/*
 * Percent-escapes bytes for the page. isKept passes letters, digits and the RFC 3986 unreserved
 * and reserved marks through unchanged. Every other byte, including "%", the blank and any byte of
 * 0x80 or above, becomes %XX in upper-case hex, one byte at a time.
 */
#include "PhoneGap/UriText.h"

#include <cstdio>

namespace UriText {
namespace {

bool isKept(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
    constexpr std::string_view kUnreservedAndReserved = "-._~:/?#[]@!$&'()*+,;=";
    return byte != '\0' && kUnreservedAndReserved.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::string escape(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (isKept(byte)) {
            text += c;
        } else {
            char escaped[4];
            // The buffer holds "%", two hex digits and the terminator: the blank gives %20 and
            // 0xE9 gives %E9.
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            text += escaped;
        }
    }
    return text;
}

}  // namespace UriText
