#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What a "Range" request header asks of a file of a given size. Only one range of bytes is
// served; anything else (several ranges, another unit, bad syntax) is ignored, as HTTP allows,
// and the whole file goes out.
struct ByteRange {
    enum class Kind { whole, part, unsatisfiable };

    Kind kind = Kind::whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;

    static ByteRange of(std::optional<std::string_view> rangeHeader, std::uint64_t fileSize);
};
