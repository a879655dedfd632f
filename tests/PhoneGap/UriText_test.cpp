/*
 * Checks that UriText::escape keeps unreserved and reserved URI characters. Every other byte,
 * including NUL, DEL and each byte of a multi-byte sequence, becomes a percent sign followed by
 * two uppercase hex digits.
 */
#include "PhoneGap/UriText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UriTextTest, KeepsUnreservedAndReservedCharactersAndEscapesEveryOtherByte) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {":/?#[]@!$&'()*+,;=", ":/?#[]@!$&'()*+,;="},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"\r\n\t", "%0D%0A%09"},
        {std::string("\0\x7f", 2), "%00%7F"},
        {"\xc3\xa9", "%C3%A9"},
        {"\xe2\x80\xa8", "%E2%80%A8"},
        {"\xff\xfe", "%FF%FE"},
    };
    for (const auto& c : cases) EXPECT_EQ(UriText::escape(c.bytes), c.text) << c.text;
}

}  // namespace
