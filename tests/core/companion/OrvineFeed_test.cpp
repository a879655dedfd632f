/*
 * Checks OrvineFeed::parse on single-element texts. It returns the gallery, version, link and
 * tapzen attributes only when they appear in exactly that order and in double quotes. The version
 * is read from its leading digits.
 */
#include "core/companion/OrvineFeed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OrvineFeed, ReadsTheFourAttributesInTheirOrder) {
    const auto feed = OrvineFeed::parse(
        R"(<?xml version="1.0"?><orvine gallery="https://g.test/demos" version="12" link="https://store.test/o" tapzen="https://pay.test/t?a=1&b=2" />)");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->galleryURL, "https://g.test/demos");
    EXPECT_EQ(feed->version, 12);
    EXPECT_EQ(feed->updateURL, "https://store.test/o");
    EXPECT_EQ(feed->tapzenURL, "https://pay.test/t?a=1&b=2");
}

TEST(OrvineFeed, AMissingOrMisplacedMarkerGivesNothing) {
    // Each text breaks the expected form: version comes first, link comes before version, tapzen
    // has no link, or values are single-quoted. The fourth text is in the right order and fails
    // only because it lacks the space before "/>". The empty text has no element at all.
    const std::vector<std::string> feeds = {
        "",
        R"(<o version="3" gallery="g" link="l" tapzen="t" />)",
        R"(<o gallery="g" link="l" version="3" tapzen="t" />)",
        R"(<o gallery="g" version="3" link="l" tapzen="t"/>)",
        R"(<o gallery="g" version="3" tapzen="t" />)",
        R"(<o gallery='g' version="3" link="l" tapzen="t" />)",
    };
    for (const auto& text : feeds) EXPECT_FALSE(OrvineFeed::parse(text)) << text;
}

TEST(OrvineFeed, AVersionWithoutDigitsReadsAsZero) {
    struct Case {
        std::string version;
        std::int64_t read;
    };
    // Only leading digits count, so "7b" reads as 7. "beta" and the empty value read as 0, and the
    // feed still parses.
    for (const auto& c : std::vector<Case>{{"7b", 7}, {"beta", 0}, {"", 0}}) {
        const auto feed = OrvineFeed::parse(R"(<o gallery="g" version=")" + c.version + R"(" link="l" tapzen="t" />)");
        ASSERT_TRUE(feed) << c.version;
        EXPECT_EQ(feed->version, c.read) << c.version;
    }
}

}  // namespace
