#include "core/localserver/ByteRange.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool startsWithUnit(std::string_view text) {
    constexpr std::string_view unit = "bytes=";
    return text.size() >= unit.size() &&
           std::equal(unit.begin(), unit.end(), text.begin(),
                      [](char u, unsigned char c) { return u == std::tolower(c); });
}

ByteRange part(std::uint64_t first, std::uint64_t last) {
    return ByteRange{ByteRange::Kind::part, first, last - first + 1};
}

}  // namespace

ByteRange ByteRange::of(std::optional<std::string_view> rangeHeader, std::uint64_t fileSize) {
    const ByteRange whole{Kind::whole, 0, fileSize};
    if (!rangeHeader) return whole;
    const std::string_view header = trimmed(*rangeHeader);
    if (!startsWithUnit(header)) return whole;
    const std::string_view spec = trimmed(header.substr(6));
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return whole;

    const std::string_view firstText = trimmed(spec.substr(0, dash));
    const std::string_view lastText = trimmed(spec.substr(dash + 1));
    if (firstText.empty()) {
        // "-N": the last N bytes.
        const auto suffix = number(lastText);
        if (!suffix) return whole;
        if (*suffix == 0 || fileSize == 0) return ByteRange{Kind::unsatisfiable};
        return part(fileSize - std::min(*suffix, fileSize), fileSize - 1);
    }
    const auto first = number(firstText);
    const auto last = lastText.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(lastText);
    if (!first || !last || *last < *first) return whole;
    if (*first >= fileSize) return ByteRange{Kind::unsatisfiable};
    return part(*first, std::min(*last, fileSize - 1));
}
