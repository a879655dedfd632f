#include "platform/io/Json.h"

#include "testkit/CommaLocale.h"

#include <gtest/gtest.h>

#include <limits>

namespace Json = platform::Json;
using nlohmann::json;

namespace {

TEST(Json, ParsesEveryKindOfValue) {
    struct Case {
        const char* text;
        json expected;
    };
    const Case cases[] = {
        {"42", 42},
        {"-1.5e3", -1500.0},
        {"\"text\"", "text"},
        {"true", true},
        {"null", nullptr},
        {"[1,\"a\",[]]", json::parse(R"([1,"a",[]])")},
        {" {\"k\": {\"n\": [0.25]}} ", json::parse(R"({"k":{"n":[0.25]}})")},
        {"\"\\u00e9\\ud83d\\ude00\"", "\xC3\xA9\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        const auto value = Json::parse(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, c.expected) << c.text;
    }
}

TEST(Json, MalformedTextGivesNothing) {
    for (const char* text : {"", "   ", "{", "{\"a\":1,}", "[1 2]", "tru", "{} trailing", "'single'", "\"\xFF\"",
                             "NaN", "{\"a\":1}{\"b\":2}"}) {
        EXPECT_FALSE(Json::parse(text).has_value()) << text;
        EXPECT_FALSE(Json::parseObject(text).has_value()) << text;
    }
}

TEST(Json, ParseObjectTakesOnlyObjects) {
    for (const char* text : {"1", "\"{}\"", "[{}]", "null", "false"}) {
        EXPECT_TRUE(Json::parse(text).has_value()) << text;
        EXPECT_FALSE(Json::parseObject(text).has_value()) << text;
    }
    const auto object = Json::parseObject(R"({"callback":"cb1","n":3})");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ((*object)["callback"], "cb1");
    EXPECT_EQ(Json::parseObject("{}"), json::object());
}

TEST(Json, WriteIsCompactAndRoundTrips) {
    const json value = json::parse(R"({"b":[1,2.5,-0.001,1e300],"a":"x\"y\\z\n\u2028","c":null,"d":true})");
    const std::string text = Json::write(value);
    EXPECT_EQ(text, "{\"a\":\"x\\\"y\\\\z\\n\xE2\x80\xA8\",\"b\":[1,2.5,-0.001,1e+300],\"c\":null,\"d\":true}");
    EXPECT_EQ(Json::parse(text), value);
}

TEST(Json, WriteNeverThrows) {
    EXPECT_EQ(Json::write(json("bad \xFF byte")), "\"bad \xEF\xBF\xBD byte\"");
    EXPECT_EQ(Json::write(json::array({std::numeric_limits<double>::quiet_NaN()})), "[null]");
}

TEST(Json, NumbersIgnoreTheLocale) {
    testkit::CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string text = Json::write(json::array({0.5, 1234.75}));
    const auto value = Json::parse("[2.5]");
    EXPECT_EQ(text, "[0.5,1234.75]");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)[0].get<double>(), 2.5);
}

}  // namespace
