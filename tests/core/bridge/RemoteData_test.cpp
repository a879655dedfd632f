#include "core/bridge/RemoteData.h"

#include "testkit/ScriptHarness.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using platform::HttpHeader;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairsOf(const std::vector<HttpHeader>& headers) {
    Pairs pairs;
    for (const auto& header : headers) pairs.emplace_back(header.name, header.value);
    return pairs;
}

// What the page gets after evaluating the reply text inside a double-quoted string.
std::string evaluatedReply(std::string_view body) {
    testkit::ScriptHarness page;
    const auto result = page.evaluate("JSON.stringify(\"" + RemoteData::replyText(body) + "\")");
    EXPECT_FALSE(result.threw) << result.text;
    return nlohmann::json::parse(result.text).get<std::string>();
}

}  // namespace

TEST(RemoteData, HeaderTextTable) {
    const struct {
        std::string text;
        Pairs headers;
    } cases[] = {
        {"6~X-Test3~abc", {{"X-Test", "abc"}}},
        {"0~3~abc6~X-Test1~b", {{"X-Test", "b"}}},
        {"6~X-Test0~6~X-Next1~z", {{"X-Next", "z"}}},
        {"6~X-Test3~abc6~X-Test3~def", {{"X-Test", "abc"}, {"X-Test", "def"}}},
        {"1~Ä2~éü", {{"Ä", "éü"}}},
        {"6~X-Test3~abc9~X-Broken", {{"X-Test", "abc"}}},
        {"6~X-Test30~abc", {}},
        {"6~X-T", {}},
        {"", {}},
        {"4~X-In7~a\r\nb: c1~Y1~y", {{"Y", "y"}}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(pairsOf(RemoteData::parseHeaderText(entry.text)), entry.headers) << entry.text;
    }
}

TEST(RemoteData, CookiesSplitOnCommasButNotAfterAnExpiryWeekday) {
    const struct {
        std::string value;
        std::vector<std::string> cookies;
    } cases[] = {
        {"a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/, b=2",
         {"a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/", "b=2"}},
        {"a=1, b=2; expires=Thu, 10 Jun 2021 10:18:14 GMT", {"a=1", "b=2; expires=Thu, 10 Jun 2021 10:18:14 GMT"}},
        {"a=1", {"a=1"}},
        {"a=1; expires=Wed, 09 Jun 2021 10:18:14 GMT", {"a=1; expires=Wed, 09 Jun 2021 10:18:14 GMT"}},
    };
    for (const auto& entry : cases) EXPECT_EQ(RemoteData::splitCookies(entry.value), entry.cookies) << entry.value;
}

TEST(RemoteData, RepeatedHeadersJoinInTheOrderNamesFirstCame) {
    const std::vector<HttpHeader> headers = {{"Set-Cookie", "a=1"}, {"X-One", "1"}, {"set-cookie", "b=2"}};
    EXPECT_EQ(pairsOf(RemoteData::joinRepeatedHeaders(headers)), (Pairs{{"Set-Cookie", "a=1, b=2"}, {"X-One", "1"}}));
}

TEST(RemoteData, ExtrasCarryStatusTextHeadersAndCookies) {
    platform::HttpResponse response;
    response.headers = {{"X-Quote", "it's \\ here"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}};
    const struct {
        long status;
        std::string text;
    } statuses[] = {{200, "OK"}, {404, "Not found"}, {502, "Service temporarily overloaded"},
                    {503, "Gateway timeout"}, {418, ""}};
    testkit::ScriptHarness page;
    for (const auto& entry : statuses) {
        response.status = entry.status;
        const auto result = page.evaluate("JSON.stringify(" + RemoteData::extrasScript(response) + ")");
        ASSERT_FALSE(result.threw) << result.text;
        const auto extras = nlohmann::json::parse(result.text);
        EXPECT_EQ(extras["status"], std::to_string(entry.status));
        EXPECT_EQ(extras["statusText"], entry.text);
        EXPECT_EQ(extras["headers"]["X-Quote"], "it's \\ here");
        EXPECT_EQ(extras["headers"]["Set-Cookie"], "a=1, b=2");
        EXPECT_EQ(extras["headers"]["All-Cookies"], (nlohmann::json{"a=1", "b=2"}));
    }
}

TEST(RemoteData, ReplyTextArrivesWholeInThePage) {
    const struct {
        std::string body;
        std::string seen;
    } cases[] = {
        {"say \"hi\" \\ 'there'", "say \"hi\" \\ 'there'"},
        {"a\r\nb\rc\nd", "a\nb\nc\nd"},
        {"\xEF\xBB\xBF{\"k\":1}", "{\"k\":1}"},
        {"line\xE2\x80\xA8sep", "line\xE2\x80\xA8sep"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"keep \xEF\xBB\xBF inside", "keep \xEF\xBB\xBF inside"},
    };
    for (const auto& entry : cases) EXPECT_EQ(evaluatedReply(entry.body), entry.seen) << entry.body;
}

TEST(RemoteData, OnlyPostInAnyCaseSendsTheBody) {
    EXPECT_EQ(RemoteData::request("http://h/", "post", "b").method, "POST");
    EXPECT_EQ(RemoteData::request("http://h/", "post", "b").body, "b");
    EXPECT_EQ(RemoteData::request("http://h/", "PUT", "b").method, "GET");
    EXPECT_EQ(RemoteData::request("http://h/", "PUT", "b").body, "");
    EXPECT_EQ(RemoteData::request("http://h/", "", "").timeoutSeconds, 60);
}
