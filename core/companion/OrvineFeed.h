#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The companion browser's configuration feed: one element whose attributes gallery, version,
// link and tapzen come in that order, read by text search as the maker's server writes them.
struct OrvineFeed {
    std::string galleryURL;
    std::int64_t version = 0;
    std::string updateURL;
    std::string tapzenURL;

    // Nothing when a marker is missing or the markers are out of order.
    static std::optional<OrvineFeed> parse(std::string_view text);
};
