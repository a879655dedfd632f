/*
 * Checks the three readers that turn script text into values: flags, 32-bit whole numbers and
 * decimal numbers. Each test walks a table of text and expected value, and a failure prints the
 * text in quotes so that empty or blank inputs stay visible.
 */
#include "platform/script/ScriptValues.h"

#include "testkit/CommaLocale.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace {

struct FlagCase {
    std::string text;
    bool expected;
};

// Blanks, tabs and zeros are skipped, so "  0 0y" is decided by 'y' and "0009" by '9'. Text made
// only of skipped characters, and empty text, is false, and so is text that starts with a sign or
// any other letter.
TEST(ScriptValues, FlagsReadTheFirstCharacterAfterBlanksAndZeros) {
    const FlagCase cases[] = {
        {"", false},       {"0", false},      {"000", false},   {" \t0 0", false},
        {"Y", true},       {"yes", true},     {"T", true},      {"true", true},
        {"1", true},       {"9", true},       {"0009", true},   {"  0 0y", true},
        {"N", false},      {"no", false},     {"false", false}, {"F", false},
        {"-1", false},     {"+1", false},     {"x1", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(flagFromText(text), expected) << '"' << text << '"';
    }
}

struct NumberCase {
    std::string text;
    std::int32_t expected;
};

// Only the leading whole number counts: "12abc" gives 12, "3.9" gives 3, and "0x10" stops at the
// 'x' to give 0. Two signs give 0. Values past the 32-bit range clamp instead of wrapping, so
// "2147483648" gives the highest value and "-2147483649" the lowest.
TEST(ScriptValues, NumbersReadTheLeadingWholeNumberElseZero) {
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    const NumberCase cases[] = {
        {"42", 42},
        {"  7", 7},
        {"-3", -3},
        {"+8", 8},
        {"12abc", 12},
        {"3.9", 3},
        {"0x10", 0},
        {"abc", 0},
        {"", 0},
        {"   ", 0},
        {"-", 0},
        {"--5", 0},
        {"+-5", 0},
        {"2147483647", highest},
        {"2147483648", highest},
        {"-2147483648", lowest},
        {"-2147483649", lowest},
        {"99999999999999999999999", highest},
        {"-99999999999999999999999", lowest},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(intFromText(text), expected) << '"' << text << '"';
    }
}

// Days of a cookie, for one: "0.5" is half a day, whatever the process locale says.
TEST(ScriptValues, DecimalNumbersReadTheLeadingNumberElseZero) {
    // The locale object is held for the whole test, so every case is read while the process locale
    // is the comma one. The expected 0 for "0,5" shows the comma is not taken as a decimal mark.
    testkit::CommaLocale locale;
    constexpr double largest = std::numeric_limits<double>::max();
    // "1e999" clamps to the largest double and "1e-999" falls to 0, while the words "inf" and
    // "nan" give 0, not infinity or NaN.
    const std::pair<std::string, double> cases[] = {
        {"0.5", 0.5},  {" 2", 2},       {"-1.25", -1.25}, {"+3", 3},       {".5", 0.5},    {"1e3", 1000},
        {"7days", 7},  {"0,5", 0},      {"abc", 0},       {"", 0},         {"-", 0},       {"inf", 0},
        {"nan", 0},    {"--1", 0},      {"99999", 99999}, {"1e999", largest}, {"-1e999", -largest}, {"1e-999", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(numberFromText(text), expected) << '"' << text << '"';
    }
}

}  // namespace
