/*
 * Turns a Range header and a file size into the whole file, one inclusive byte span, or an
 * unsatisfiable request. A missing header, another unit, several ranges or bad numbers all fall
 * back to the whole file.
 */
#include "core/localserver/ByteRange.h"

#include "platform/script/AsciiText.h"

#include <algorithm>
#include <charconv>

using platform::trimmed;

namespace {

constexpr std::string_view kUnit = "bytes=";

// Digits only: signs, spaces or trailing text give nothing, and values beyond 64 bits fail inside
// from_chars.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

ByteRange part(std::uint64_t first, std::uint64_t last) {
    // Both ends are inclusive, so part(10, 14) has length 5.
    return ByteRange{ByteRange::Kind::part, first, last - first + 1};
}

}  // namespace

ByteRange ByteRange::of(std::optional<std::string_view> rangeHeader, std::uint64_t fileSize) {
    const ByteRange whole{Kind::whole, 0, fileSize};
    if (!rangeHeader) return whole;
    const std::string_view header = trimmed(*rangeHeader);
    if (!platform::startsWithIgnoringCase(header, kUnit)) return whole;
    const std::string_view spec = trimmed(header.substr(kUnit.size()));
    const std::size_t dash = spec.find('-');
    // A comma means several ranges, which are not served.
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return whole;

    const std::string_view firstText = trimmed(spec.substr(0, dash));
    const std::string_view lastText = trimmed(spec.substr(dash + 1));
    if (firstText.empty()) {
        // "-N": the last N bytes.
        const auto suffix = number(lastText);
        if (!suffix) return whole;
        // "-0" and any suffix of an empty file cover no bytes.
        if (*suffix == 0 || fileSize == 0) return ByteRange{Kind::unsatisfiable};
        // For size 100, "-30" gives part(70, 99); "-500" is clamped to part(0, 99).
        return part(fileSize - std::min(*suffix, fileSize), fileSize - 1);
    }
    const auto first = number(firstText);
    // An open end, as in "10-", reads as the largest value and is clamped below.
    const auto last = lastText.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(lastText);
    if (!first || !last || *last < *first) return whole;
    // For size 100, "100-" starts past the last byte (99).
    if (*first >= fileSize) return ByteRange{Kind::unsatisfiable};
    // For size 15, "10-20" gives part(10, 14), length 5.
    return part(*first, std::min(*last, fileSize - 1));
}
