/*
 * Drives the delegate's open-URL handler with test links, services-root overrides, plain queries,
 * promotions, the debug switch and social-network return addresses, then checks the getKey,
 * urlencode and urldecode helpers it relies on. The services root and bDebug live for the whole
 * process, so the fixture resets them after each test. Most cases use a fresh delegate because a
 * delegate keeps only the first test link it is given.
 */
#include "core/app/VantoroDelegate.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/runtime/Log.h"
#include "testkit/LogCapture.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class OpenURLTest : public ::testing::Test {
protected:
    // Runs after every test, so a services root or debug value set by one test cannot leak into
    // the next.
    ~OpenURLTest() override {
        VantoroDelegate::setGlobalServicesRoot({});
        bDebug = 0;
    }

    // The configuration a test link removes so the application is downloaded again.
    fs::path installedConfig(const std::string& app, const std::string& rel) {
        // Placed at documents/app/rel, where a test link that names the application removes it to
        // force a new download.
        const fs::path file = docs.documents() / app / rel / "appconfig.xml";
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(platform::Files::writeAtomic(file, "config"));
        return file;
    }

    testkit::TempDocuments docs;
    testkit::LogCapture log;
    VantoroDelegate delegate;
};

TEST_F(OpenURLTest, TestLinksNameTheApplicationToDownload) {
    struct Case {
        const char* url;
        const char* app;
        const char* rel;
        const char* pkg;
        bool container;
        bool local;
    };
    // The scheme matches in any letter case, and keys match in any case and any order. A package
    // of LD_dev marks the link as local. An empty APP marks a test container and leaves the
    // configuration in place.
    const Case cases[] = {
        {"vantorotest://?APP=shop&REL=1.0&PKG=PRODUCTION", "shop", "1.0", "PRODUCTION", false, false},
        {"VantoroTest://x?rel=1.0&app=shop&pkg=LD_dev", "shop", "1.0", "LD_dev", false, true},
        {"vantorotest://?APP=&REL=1.0&PKG=PRODUCTION", "", "1.0", "PRODUCTION", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A new delegate per case, because a delegate ignores every test link after its first.
        VantoroDelegate fresh;
        // Written again each pass, since an earlier case may have removed it.
        const fs::path config = installedConfig("shop", "1.0");
        EXPECT_TRUE(fresh.applicationHandleOpenURL(c.url));
        EXPECT_TRUE(fresh.isProtocolHandler);
        EXPECT_TRUE(fresh.isTestTolbin);
        EXPECT_EQ(fresh.appName, c.app);
        EXPECT_EQ(fresh.relName, c.rel);
        EXPECT_EQ(fresh.pkgName, c.pkg);
        EXPECT_EQ(fresh.isTestContainer, c.container);
        EXPECT_EQ(fresh.isTestLocal, c.local);
        EXPECT_EQ(fs::exists(config), c.container) << "only a named application is downloaded again";
    }
}

// Names that are no plain folder names would make the removal reach outside the Documents folder.
TEST_F(OpenURLTest, TestLinksWithUnsafeNamesAreIgnored) {
    const fs::path outside = docs.root() / "appconfig.xml";
    ASSERT_TRUE(platform::Files::writeAtomic(outside, "keep"));
    // Covers a bare "..", a path that climbs with "a/..", an encoded "..%2F.." and an empty REL.
    // Each one is still reported as handled (true), but isProtocolHandler stays false, appName
    // keeps its earlier value and the file above the Documents folder survives.
    for (const char* url : {"vantorotest://?APP=..&REL=.", "vantorotest://?APP=a/..&REL=..",
                            "vantorotest://?APP=shop&REL=..%2F..", "vantorotest://?APP=..&REL="}) {
        SCOPED_TRACE(url);
        VantoroDelegate fresh;
        fresh.appName = "kept";
        EXPECT_TRUE(fresh.applicationHandleOpenURL(url));
        EXPECT_FALSE(fresh.isProtocolHandler);
        EXPECT_EQ(fresh.appName, "kept");
        EXPECT_TRUE(fs::exists(outside));
    }
    EXPECT_TRUE(log.contains("test link ignored"));
}

TEST_F(OpenURLTest, OnlyAnHttpAddressWithAHostReplacesTheServicesRoot) {
    const std::string original = VantoroDelegate::globalServicesRoot();
    struct Case {
        const char* svr;
        std::string root;
    };
    // The override is accepted only when the decoded SVR value is http or https with a non-empty
    // host. A file address, an empty host, a javascript address and an empty value all keep the
    // starting root.
    const Case cases[] = {
        {"https%3A%2F%2Fsvc.example%2Froot", "https://svc.example/root"},
        {"http%3A%2F%2F127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"file%3A%2F%2F%2Fetc", original},
        {"http%3A%2F%2F", original},
        {"javascript%3Aalert(1)", original},
        {"", original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.svr);
        // Clearing the override makes globalServicesRoot report its default again, so every
        // rejected case can be compared with the value read at the start.
        VantoroDelegate::setGlobalServicesRoot({});
        VantoroDelegate fresh;
        fresh.applicationHandleOpenURL(std::string("vantorotest://?APP=shop&REL=1.0&SVR=") + c.svr);
        EXPECT_EQ(VantoroDelegate::globalServicesRoot(), c.root);
    }
}

TEST_F(OpenURLTest, ASecondTestLinkIsIgnored) {
    EXPECT_TRUE(delegate.applicationHandleOpenURL("vantorotest://?APP=shop&REL=1.0"));
    EXPECT_TRUE(delegate.applicationHandleOpenURL("vantorotest://?APP=other&REL=2.0&x=1"));
    EXPECT_EQ(delegate.appName, "shop");
    EXPECT_EQ(delegate.relName, "1.0");
    // urlQuery keeps the first link's query. Neither the new APP and REL nor the extra x=1 is
    // taken.
    EXPECT_EQ(delegate.urlQuery, "APP=shop&REL=1.0") << "nothing else of the second address is taken";
}

TEST_F(OpenURLTest, QueriesPromotionsAndTheDebugSwitch) {
    // A string with no scheme is the only input here that the handler refuses.
    EXPECT_FALSE(delegate.applicationHandleOpenURL("no scheme at all"));

    EXPECT_TRUE(delegate.applicationHandleOpenURL("tolbin-demo://open?x='1'&y=2"));
    EXPECT_EQ(delegate.urlQuery, "x='1'&y=2");
    EXPECT_FALSE(delegate.isPromoStart);

    // An address with no query empties urlQuery and logs "not found" rather than keeping the
    // previous query.
    EXPECT_TRUE(delegate.applicationHandleOpenURL("tolbin-demo://open"));
    EXPECT_EQ(delegate.urlQuery, "");
    EXPECT_TRUE(log.contains("not found"));

    // The bare PROMORUN key starts a promotion. PROMO is decoded, so %20 becomes a space, and APP
    // goes to urlPromoApp. A promotion link does not make the delegate a protocol handler.
    EXPECT_TRUE(delegate.applicationHandleOpenURL("tolbin-demo://run?PROMORUN&PROMO=SPRING%20SALE&APP=shop"));
    EXPECT_TRUE(delegate.isPromoStart);
    EXPECT_EQ(delegate.urlPromoApp, "shop");
    EXPECT_EQ(delegate.urlPromoCode, "SPRING SALE");
    EXPECT_FALSE(delegate.isProtocolHandler);

    // bDebug is global, so it is zeroed first to show that INT=1 is what sets it.
    bDebug = 0;
    EXPECT_TRUE(delegate.applicationHandleOpenURL("tolbin-demo://open?INT=1"));
    EXPECT_EQ(bDebug, 1);
}

TEST_F(OpenURLTest, SocialNetworkReturnsCarryTheTargetsQuery) {
    struct Case {
        const char* url;
        const char* query;
    };
    const Case cases[] = {
        {"fb123://authorize?x=1&target_url=http%3A%2F%2Fshop.example%2Fitem%3Fid%3D7%26c%3D2", "id=7&c=2"},
        {"fb123://authorize?x=1&target_url=http%3A%2F%2Fshop.example%2Fitem", "x=1&target_url=http%3A%2F%2Fshop.example%2Fitem"},
        // Cut off at the key: nothing is read past the end.
        {"fb123://authorize?x=1&target_url", "x=1&target_url"},
        {"fb123://authorize?x=1&target_url=", "x=1&target_url="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        VantoroDelegate fresh;
        EXPECT_TRUE(fresh.applicationHandleOpenURL(c.url));
        EXPECT_EQ(fresh.urlQuery, c.query);
        EXPECT_EQ(fresh.urlFBQuery, c.url);
    }

    // Only schemes beginning with "fb" that are not the container's own.
    VantoroDelegate other;
    // The "web" scheme is not taken as a social-network return, so target_url is not unwrapped and
    // urlFBQuery stays empty.
    other.applicationHandleOpenURL("web://x?target_url=a%3Fb");
    EXPECT_EQ(other.urlFBQuery, "");
    EXPECT_EQ(other.urlQuery, "target_url=a%3Fb");
}

TEST(GetKey, FindsTheKeyAfterItsLeadInWhateverItsCase) {
    struct Case {
        const char* key;
        const char* url;
        const char* value;
    };
    // The key matches in any case after a '?' or '&' lead-in, or straight after "://". A longer
    // key such as XAPP does not match. The value ends at the next '&' and is percent-decoded, and
    // a key that is missing or empty gives "". Because '&' is looked for before '?', the second A
    // wins.
    const Case cases[] = {
        {"APP", "vantorotest://?APP=shop&REL=1", "shop"},
        {"REL", "vantorotest://?APP=shop&REL=1", "1"},
        {"APP", "vantorotest://APP=shop", "shop"},
        {"app", "vantorotest://?APP=Shop", "Shop"},
        {"APP", "vantorotest://?app=shop", "shop"},
        {"PKG", "vantorotest://?APP=shop", ""},
        {"APP", "vantorotest://?XAPP=shop", ""},
        {"APP", "vantorotest://?APP=my%20shop%26co&REL=1", "my shop&co"},
        {"APP", "vantorotest://?APP=", ""},
        // "&" is looked for first.
        {"A", "x://?A=first&A=second", "second"},
    };
    for (const auto& c : cases) EXPECT_EQ(VantoroDelegate::getKey(c.key, c.url), c.value) << c.key << " in " << c.url;
}

TEST(UrlEncode, ReplacesEachOfTheCharactersOnce) {
    const std::string special = "^{}\"%;/\\?:@&=+$,[]#!'()* ";
    // Each escape pairs by index with a character of special. The assertion below catches the two
    // lists drifting apart in length.
    const char* escapes[] = {"%5E", "%7B", "%7D", "%22", "%25", "%3B", "%2F", "%5C", "%3F", "%3A", "%40", "%26", "%3D",
                             "%2B", "%24", "%2C", "%5B", "%5D", "%23", "%21", "%27", "%28", "%29", "%2A", "%20"};
    ASSERT_EQ(special.size(), std::size(escapes));
    for (std::size_t i = 0; i < special.size(); ++i) {
        const std::string character(1, special[i]);
        EXPECT_EQ(VantoroDelegate::urlencode(character), escapes[i]) << character;
        EXPECT_EQ(VantoroDelegate::urldecode(escapes[i]), character) << escapes[i];
    }
    EXPECT_EQ(VantoroDelegate::urlencode("a b&c"), "a%20b%26c");
    EXPECT_EQ(VantoroDelegate::urlencode("^"), "%5E");
    // '%' is itself escaped, so encoding twice is not the same as encoding once: "%20" becomes
    // "%2520", and one decode undoes just one level.
    EXPECT_EQ(VantoroDelegate::urlencode("%20"), "%2520");
    EXPECT_EQ(VantoroDelegate::urldecode("%2520"), "%20") << "decoded once";
    // Escapes outside the listed set, here lowercase %e9 and malformed %zz, pass through decoding
    // untouched.
    EXPECT_EQ(VantoroDelegate::urldecode("%e9%zz"), "%e9%zz") << "other escapes stay";
    // Round trips cover the whole special set, non-ASCII text, and a mix of literal and escaped
    // percent signs.
    for (const std::string& text : {special, std::string("plain é text"), std::string("%%2525^%5E")}) {
        EXPECT_EQ(VantoroDelegate::urldecode(VantoroDelegate::urlencode(text)), text) << text;
    }
}

}  // namespace
