#include "platform/io/Url.h"

#include <gtest/gtest.h>

namespace {

using platform::Url;

struct Case {
    const char* text;
    const char* scheme;
    const char* userInfo;
    const char* host;
    std::optional<int> port;
    const char* path;
    std::optional<std::string> query;
};

TEST(UrlTest, TakesAddressesApartByTheirSyntaxNotTheirText) {
    const Case cases[] = {
        {"http://localhost:58888/app/1.0/index.html?a=1", "http", "", "localhost", 58888, "/app/1.0/index.html", "a=1"},
        {"HTTP://LocalHost/", "http", "", "LocalHost", std::nullopt, "/", std::nullopt},
        // The text "localhost:58888" before an "@" is a user name, not the host.
        {"http://localhost:58888@evil.test/x", "http", "localhost:58888", "evil.test", std::nullopt, "/x", std::nullopt},
        {"http://[::1]:8080/p#frag", "http", "", "::1", 8080, "/p", std::nullopt},
        {"vantoro://VantoroCache.setCookie/a/b?%7B%7D", "vantoro", "", "VantoroCache.setCookie", std::nullopt, "/a/b", "%7B%7D"},
        {"mailto:someone@example.com", "mailto", "", "", std::nullopt, "someone@example.com", std::nullopt},
        {"http://host:/", "http", "", "host", std::nullopt, "/", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->userInfo, c.userInfo) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->path, c.path) << c.text;
        EXPECT_EQ(url->query, c.query) << c.text;
    }
}

TEST(UrlTest, RefusesWhatIsNoAbsoluteAddress) {
    for (const char* text : {"", "no scheme here", "/relative/path", "1http://x/", "http://host:99999/",
                             "http://host:12ab/", "http://localhost:58888.evil.test/", "http://[::1/", "http://[::1]x/"}) {
        EXPECT_FALSE(Url::parse(text)) << text;
    }
}

TEST(UrlTest, EffectivePortAndHostForms) {
    EXPECT_EQ(Url::parse("http://a.test/")->effectivePort(), 80);
    EXPECT_EQ(Url::parse("https://a.test/")->effectivePort(), 443);
    EXPECT_EQ(Url::parse("ftp://a.test/")->effectivePort(), std::nullopt);
    EXPECT_EQ(Url::parse("http://A.test:8080/x")->hostAndPort(), "A.test:8080");
    EXPECT_TRUE(Url::parse("http://LocalHost/")->hostIs("localhost"));
    EXPECT_EQ(Url::parse("http://[::1]:58888/")->hostAndPort(), "[::1]:58888");
}

TEST(UrlTest, WebAddressesAreHttpOrHttpsWithAHost) {
    for (const char* text : {"http://a.test/x.png", "HTTPS://a.test:8443/", "http://127.0.0.1/a?b"}) {
        EXPECT_TRUE(platform::isWebAddress(text)) << text;
    }
    for (const char* text : {"file:///etc/passwd", "ftp://a.test/x", "javascript:alert(1)", "http:/a", "http://",
                             "//a.test/x", "a.test/x", ""}) {
        EXPECT_FALSE(platform::isWebAddress(text)) << text;
    }
}

// The log keeps which parameters went out, never their values: passcodes and tokens stay out.
TEST(UrlTest, LoggableFormsKeepTheNamesAndDropTheValues) {
    const std::pair<const char*, const char*> addresses[] = {
        {"https://push.test/api?cmd=check&user=ann&passcode=s3cret", "https://push.test/api?cmd=&user=&passcode="},
        {"https://graph.test/me?access_token=T0K&fields=a,b#frag", "https://graph.test/me?access_token=&fields="},
        {"http://a.test/plain/path", "http://a.test/plain/path"},
        {"http://a.test/p?flag&x=1&&y=", "http://a.test/p?flag&x=&&y="},
        {"http://a.test/p?", "http://a.test/p?"},
    };
    for (const auto& [address, logged] : addresses) EXPECT_EQ(platform::loggableAddress(address), logged) << address;
}

}  // namespace
