/*
 * Checks how the OAuth key is read from a server reply, how a millisecond time is rounded into a
 * timestamp, and how the key request address is built with the application name percent-encoded.
 */
#include "core/app/OAuthKey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(OAuthKey, TheKeyIsTakenOnlyFromAnOkReplyWithItsClosingText) {
    struct Case {
        const char* reply;
        std::optional<std::string> key;
    };
    // A key counts only with return="OK" in double quotes and a value closed by the text `" />`.
    // Quotes inside the value stay, as in k"ey, while `"/>` without the space or a missing closing
    // text gives no key.
    const Case cases[] = {
        {R"(<OA return="OK" key="abc'def" />)", "abc'def"},
        {"<?xml version=\"1.0\"?>\r\n<OA return=\"OK\" key=\"k\"ey\" />\n", "k\"ey"},
        {R"(<OA return="OK" key="" />)", ""},
        {R"(<OA return="OK" key="abc"/>)", std::nullopt},
        {R"(<OA return="OK" key="abc)", std::nullopt},
        {R"(<OA return="FAIL" key="abc" />)", std::nullopt},
        {R"(<OA return='OK' key="abc" />)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(oauthKeyFromReply(c.reply), c.key) << c.reply;
}

TEST(OAuthKey, TheTimestampIsRoundedDownToTheDivisor) {
    struct Case {
        std::uint64_t milliseconds;
        std::uint64_t divisor;
        std::uint64_t timestamp;
    };
    // The time is cut down to a whole multiple of the divisor: 1765790000999 with 60000 gives
    // 1765789980000. Divisors 1 and 0 both return the time unchanged.
    const Case cases[] = {
        {1765790000123, 1000, 1765790000000},
        {1765790000999, 60000, 1765789980000},
        {1765790000000, 1000, 1765790000000},
        {1765790000123, 1, 1765790000123},
        {1765790000123, 0, 1765790000123},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oauthTimestamp(c.milliseconds, c.divisor), c.timestamp) << c.milliseconds << " / " << c.divisor;
    }
}

TEST(OAuthKey, TheRequestNamesTheApplicationPercentEncoded) {
    EXPECT_EQ(OAuthKeyRequest("http://services.test", "photo app&x=1", 1765790000000),
              "http://services.test/external/clientservices.aspx?feed=OA&appname=photo%20app%26x%3D1&timestamp=1765790000000");
}
