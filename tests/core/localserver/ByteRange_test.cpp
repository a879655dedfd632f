/*
 * Checks ByteRange::of against a table of Range header values and file sizes. Each row expects the
 * whole file, one part given by its first byte and length, or an unsatisfiable range. The table
 * covers suffix ranges, clipping at the end of the file, empty files, and headers that fall back
 * to the whole file.
 */
#include "core/localserver/ByteRange.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Kind = ByteRange::Kind;

struct RangeCase {
    std::optional<std::string> header;
    std::uint64_t fileSize;
    Kind kind;
    std::uint64_t first;
    std::uint64_t length;
};

TEST(ByteRangeTest, ReadsOneRangeOfBytesAndIgnoresWhatItCannotServe) {
    // The value 18446744073709551616 is one more than the largest std::uint64_t, so a start that
    // overflows must give the whole file rather than wrap around.
    const RangeCase cases[] = {
        {std::nullopt, 1000, Kind::whole, 0, 1000},
        {"bytes=0-99", 1000, Kind::part, 0, 100},
        {"bytes=100-", 1000, Kind::part, 100, 900},
        {"bytes=990-2000", 1000, Kind::part, 990, 10},  // the end is clipped to the file
        {"bytes=999-999", 1000, Kind::part, 999, 1},
        {"bytes=-10", 1000, Kind::part, 990, 10},
        {"bytes=-5000", 1000, Kind::part, 0, 1000},  // a suffix longer than the file is all of it
        {"Bytes=5-9", 1000, Kind::part, 5, 5},
        {"bytes=1000-", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=5000-6000", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=-0", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::unsatisfiable, 0, 0},
        {"bytes=-1", 0, Kind::unsatisfiable, 0, 0},
        // Not understood, or more than one range: the whole file.
        {"bytes=0-9,20-29", 1000, Kind::whole, 0, 1000},
        {"bytes=9-0", 1000, Kind::whole, 0, 1000},
        {"bytes=-", 1000, Kind::whole, 0, 1000},
        {"bytes=a-b", 1000, Kind::whole, 0, 1000},
        {"bytes=+1-5", 1000, Kind::whole, 0, 1000},
        {"bytes=18446744073709551616-", 1000, Kind::whole, 0, 1000},
        {"items=0-9", 1000, Kind::whole, 0, 1000},
        {"", 1000, Kind::whole, 0, 1000},
    };
    for (const auto& [header, fileSize, kind, first, length] : cases) {
        SCOPED_TRACE(header.value_or("no Range") + " of " + std::to_string(fileSize) + " bytes");
        const ByteRange range = ByteRange::of(header, fileSize);
        EXPECT_EQ(range.kind, kind);
        // An unsatisfiable range has no position to serve, so only its kind is compared; those
        // rows carry zeros for first and length.
        if (kind == Kind::unsatisfiable) continue;
        EXPECT_EQ(range.first, first);
        EXPECT_EQ(range.length, length);
    }
}

}  // namespace
