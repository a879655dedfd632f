/*
 * Checks the option helpers against one fixed JSON object of mixed kinds. It covers
 * case-insensitive text matching, integers that are defaulted and then held in range, and kind
 * questions on present and absent keys.
 */
#include "PhoneGap/DictionaryExtension.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

const json kOptions = json::parse(R"({
    "allowsEditing": "TRUE", "flag": true, "quality": 75, "big": 1e12, "fraction": -3.9, "text": "40px",
    "word": "abc", "list": [1], "nothing": null, "object": {}
})");

TEST(DictionaryExtension, ExistsValueComparesTextIgnoringCase) {
    EXPECT_TRUE(existsValue(kOptions, "true", "allowsEditing"));
    EXPECT_TRUE(existsValue(kOptions, "TrUe", "allowsEditing"));
    EXPECT_FALSE(existsValue(kOptions, "tru", "allowsEditing"));
    EXPECT_FALSE(existsValue(kOptions, "true", "flag")) << "a boolean is no text";
    EXPECT_FALSE(existsValue(kOptions, "true", "missing"));
    // An array is not searched by key, so "0" finds nothing.
    EXPECT_FALSE(existsValue(json::array({"true"}), "true", "0"));
}

TEST(DictionaryExtension, IntegerValuesAreDefaultedThenHeldInTheirRange) {
    struct Case {
        const char* key;
        int expected;
    };
    // Default 50, between 1 and 100.
    const Case cases[] = {
        {"quality", 75}, {"big", 100},     {"fraction", 1}, {"text", 40},   {"word", 1},
        {"flag", 1},     {"missing", 50},  {"list", 50},    {"nothing", 50}, {"object", 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integerValueForKey(kOptions, c.key, 50, {1, 100}), c.expected) << c.key;
    }
    // A default outside the range is clamped as well: 500 becomes 100.
    EXPECT_EQ(integerValueForKey(kOptions, "missing", 500, {1, 100}), 100) << "the default is held in range too";
    // A null document gives the default unchanged.
    EXPECT_EQ(integerValueForKey(json(), "quality", 7, {0, 10}), 7);
}

TEST(DictionaryExtension, KindQuestionsAreFalseForAbsentKeys) {
    EXPECT_TRUE(valueForKeyIsArray(kOptions, "list"));
    EXPECT_TRUE(valueForKeyIsNull(kOptions, "nothing"));
    EXPECT_TRUE(valueForKeyIsString(kOptions, "word"));
    EXPECT_TRUE(valueForKeyIsNumber(kOptions, "fraction"));
    EXPECT_FALSE(valueForKeyIsNumber(kOptions, "text"));
    EXPECT_FALSE(valueForKeyIsString(kOptions, "list"));
    // Each kind question is false for a missing key and for a null document.
    for (const auto is : {&valueForKeyIsArray, &valueForKeyIsNull, &valueForKeyIsString, &valueForKeyIsNumber}) {
        EXPECT_FALSE(is(kOptions, "missing"));
        EXPECT_FALSE(is(json(), "nothing"));
    }
}

}  // namespace
