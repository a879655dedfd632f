/*
 * Table tests for the ASCII text helpers: case changes, case-blind equality, prefix test, search
 * and trimming act only on ASCII letters and ASCII white space. UTF-8 bytes, Latin-1 bytes and NUL
 * pass through or compare as they are.
 */
#include "platform/script/AsciiText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;

// "Ä" and "é" in UTF-8, and a lone Latin-1 "Ä": bytes above 0x7F are never letters here.
const std::string kUtf8 = "\xC3\x84\xC3\xA9";
const std::string kLatin1 = "\xC4";

struct CaseChange {
    std::string text;
    std::string lower;
    std::string upper;
};

TEST(AsciiText, CaseChangesTouchTheAsciiLettersOnly) {
    // The third row holds the characters right next to the letter ranges, which must stay as they
    // are. The last row uses the length constructor because a plain literal would stop at the NUL.
    const CaseChange cases[] = {
        {"", "", ""},
        {"Content-Type", "content-type", "CONTENT-TYPE"},
        {"aZ@[`{09_-", "az@[`{09_-", "AZ@[`{09_-"},
        {kUtf8 + "Ab" + kLatin1, kUtf8 + "ab" + kLatin1, kUtf8 + "AB" + kLatin1},
        {std::string("A\0b", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lowerCase(c.text), c.lower);
        EXPECT_EQ(upperCase(c.text), c.upper);
    }
}

struct Comparison {
    std::string a;
    std::string b;
    bool equal;
    bool aStartsWithB;
};

TEST(AsciiText, ComparisonsIgnoreTheCaseOfAsciiLettersOnly) {
    const Comparison cases[] = {
        {"", "", true, true},
        {"Set-Cookie", "set-cookie", true, true},
        {"HTTP://host", "http://", false, true},
        {"http", "http://", false, false},
        {"bytes=0-", "BYTES=", false, true},
        {"smooth", "smoot", false, true},
        {"smooth", "smooti", false, false},
        // Neighbours of the letter ranges are not letters in another case.
        {"@[", "`{", false, false},
        {kUtf8, kUtf8, true, true},
        {"\xC3\xA4", "\xC3\x84", false, false},  // "ä" and "Ä" stay different
        {kLatin1, "\xE4", false, false},
    };
    // Equality is checked both ways round, but the prefix test only as "a starts with b": "smooth"
    // starts with "smoot" but not with "smooti".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal);
        EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal);
        EXPECT_EQ(startsWithIgnoringCase(c.a, c.b), c.aStartsWithB);
    }
}

struct Search {
    std::string text;
    std::string needle;
    std::size_t at;
};

TEST(AsciiText, FindsTheFirstOccurrenceIgnoringCase) {
    constexpr auto npos = std::string_view::npos;
    // An empty needle is found at 0, even in empty text. Results count bytes, so "Ab" after the
    // four UTF-8 bytes is found at 4, and of "Expires=" and "expires=" only the first counts.
    const Search cases[] = {
        {"", "", 0},
        {"abc", "", 0},
        {"", "a", npos},
        {"id=1; Expires=Wed, expires=Thu", "EXPIRES=", 6},
        {"File1=http://a", "file1=", 0},
        {"x.mp3?BitRate=128", "bitrate=", 6},
        {"bitrat", "bitrate=", npos},
        {kUtf8 + "Ab", "aB", kUtf8.size()},
        {"\xC3\xA4", "\xC3\x84", npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " | " + c.needle);
        EXPECT_EQ(findIgnoringCase(c.text, c.needle), c.at);
    }
}

struct Trim {
    std::string text;
    std::string expected;
};

TEST(AsciiText, TrimsAsciiWhiteSpaceAtBothEndsOnly) {
    // Only the ends are trimmed: white space inside the text, NUL and the two-byte no-break space
    // all stay.
    const Trim cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"value", "value"},
        {" \t value \r\n", "value"},
        {"\vtwo words\f", "two words"},
        {"  a \t b  ", "a \t b"},
        {std::string("\0x\0", 3), std::string("\0x\0", 3)},  // NUL is no white space
        // A no-break space (U+00A0) and the UTF-8 text inside stay as they are.
        {" \xC2\xA0" + kUtf8 + "\xC2\xA0 ", "\xC2\xA0" + kUtf8 + "\xC2\xA0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimmed(c.text), c.expected);
    }
}

}  // namespace
