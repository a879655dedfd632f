#include "core/companion/OrvineFeed.h"

#include <array>
#include <charconv>

namespace {

// Each marker counts at its first occurrence; a value lies between the end of one marker and
// the start of the next.
constexpr std::array<std::string_view, 5> kMarkers = {"gallery=\"", "\" version=\"", "\" link=\"", "\" tapzen=\"",
                                                      "\" />"};

// Leading decimal digits, as the feed's reader always took them; 0 without any.
std::int64_t leadingInteger(std::string_view text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

std::optional<OrvineFeed> OrvineFeed::parse(std::string_view text) {
    std::array<std::string_view, kMarkers.size() - 1> values;
    std::size_t valueStart = 0;
    for (std::size_t index = 0; index < kMarkers.size(); ++index) {
        const auto at = text.find(kMarkers[index]);
        if (at == std::string_view::npos || at < valueStart) return std::nullopt;
        if (index > 0) values[index - 1] = text.substr(valueStart, at - valueStart);
        valueStart = at + kMarkers[index].size();
    }
    return OrvineFeed{std::string(values[0]), leadingInteger(values[1]), std::string(values[2]),
                      std::string(values[3])};
}
