/*
 * Tests the configuration path end to end. The delegate reads an appconfig.xml written into a
 * temporary Documents folder, AppConfigParser fills an AppConfig from its elements, and the
 * delegate then judges validity and derives the folders. Addresses built from a base carry a
 * device tag, so the fixture first stores the identifier that kTag spells out. Further tests cover
 * archive round trips against a golden file, the device identifier's format and persistence, and
 * which delegate is shared.
 */
#include "core/app/VantoroDelegate.h"
#include "core/config/AppCache.h"
#include "core/config/AppConfig.h"
#include "core/config/AppConfigParser.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/io/Archive.h"
#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/io/UserDefaults.h"
#include "testkit/BuildPaths.h"
#include "testkit/LogCapture.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDevice = "TEST-DEVICE";
// The tag appended to every derived address once the identifier is kDevice.
constexpr const char* kTag = "platform=ios&deviceid=TEST-DEVICE";

// The record as its archive text, so that a failed comparison shows every field.
std::string archiveText(const AppConfig& config) {
    // Encodes through the same archive used for persistence and reads the written file back as
    // text. If writing or reading fails, a placeholder string comes back instead of failing the
    // test.
    platform::Archive archive("AppConfig");
    config.encodeWithCoder(archive);
    const fs::path file = platform::Paths::temporary() / "appconfig-print.json";
    if (!archive.writeFile(file)) return "(unprintable)";
    return platform::Files::readFile(file).value_or("(unreadable)");
}

}  // namespace

// Declared outside the anonymous namespace so gtest's printer lookup finds it for AppConfig values
// in failed comparisons.
void PrintTo(const AppConfig& config, std::ostream* out) {
    *out << archiveText(config);
}

namespace {

// Every field set, each to a value no other field has (flags alternate).
AppConfig populatedConfig() {
    AppConfig config;
    config.configRevision = 11;
    config.appName = "demo";
    config.appTitle = "Demo \"title\" \xC3\xA9";
    config.pkgName = "QA";
    config.relName = "1.0";
    config.appType = "SITE";
    config.superType = "media";
    config.appVersion = 22;
    config.bundleURL = "http://b.test/demo.zip";
    config.cacheURL = "http://b.test/assetcache.xml";
    config.configURL = "http://b.test/appconfig.xml";
    config.bookmarkURL = "http://b.test/bookmark.xml";
    config.baseDirectory = "/data/Documents/demo/1.0";
    config.appDirectory = "/data/Documents/VantoroCache/demo/1.0";
    config.analyticsID = "UA-1";
    config.analyticsURL = "http://stats.test";
    config.updateType = 3;
    config.updateMessage = "New version";
    config.jsVersion = "2.1";
    config.jsURL = "http://js.test/v.js";
    config.hasCaching = false;
    config.hasStreaming = true;
    config.hasAnalytics = false;
    config.hasAdvertising = true;
    config.hasPayments = false;
    config.hasUpdates = true;
    config.hasPush = false;
    config.hasOAuth = true;
    config.hasSpeech = false;
    config.pushServer = "http://push.test";
    config.paymentServer = "http://pay.test";
    config.paymentCallback = "http://pay.test/callback";
    config.paymentMerchant = "Shop";
    config.paymentIcon = "http://pay.test/icon.png";
    // A negative value and the largest 32-bit signed integer check that sign and range survive
    // encoding.
    config.paymentsVersion = -5;
    config.paymentsURL = "http://pay.test/payments.xml";
    config.oauthVersion = 2147483647;
    config.oauthURL = "http://oauth.test/services.xml";
    config.siteURL = "http://site.test";
    config.siteIcon = "http://site.test/icon.png";
    config.siteName = "Site";
    config.siteBook = "book.html";
    config.amazonServer = "http://sqs.test";
    config.servicesServer = "http://services.test";
    config.promoServer = "http://ads.test";
    config.bParsed = true;
    return config;
}

// A fresh Documents folder and defaults for each test, with a known device identifier.
class AppConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With a known identifier, every expected tagged address can be spelled with kTag.
        ASSERT_TRUE(platform::UserDefaults::standard().setString(AppDefaultsKey::deviceUniqueIdentifier, kDevice));
    }

    // Writes the text as the application's "appconfig.xml" and parses it.
    std::shared_ptr<AppConfig> parse(const std::string& xml) {
        const fs::path file = documents_.documents() / "appconfig.xml";
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_TRUE(platform::Files::writeAtomic(file, xml));
        return delegate_.parseAppConfig(file.string());
    }

    std::string documents() const { return documents_.documents().string(); }

    testkit::TempDocuments documents_;
    VantoroDelegate delegate_;
};

constexpr const char* kFullFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<appconfig>
  <CONFIG revision="12" appname="demo" apptitle="Demo &amp; Co" pkgname="QA" release="1.0" type="SITE" supertype="media"/>
  <BUNDLE version="34" base="http://svc.test/pkg" file="demo.zip"/>
  <ANALYTICS id="UA-1" server="http://stats.test"/>
  <UPDATE type="3" message="New version"/>
  <JAVASCRIPT platform="iphone" version="2.1" url="http://js.test/v.js"/>
  <SECURITY hasCaching="YES" hasStreaming="true" hasAnalytics="1" hasAdvertising="0" hasInAppPay="y"
            hasLiveUpdate="NO" hasPushNotify="007" hasOAuth="T"/>
  <NOTIFICATIONS server="http://push.test"/>
  <PAYMENTS server="http://pay.test" callback="http://cb.test" merchant="Shop" icon="http://pay.test/icon.png"
            sequence="5" base="http://pay.test/cfg"/>
  <ADVERTISEMENTS server="http://ads.test"/>
  <AMAZON server="http://sqs.test"/>
  <SERVICES server="http://services.test"/>
  <SITE siteurl="http://site.test" siteicon="http://site.test/i.png" sitename="Site" bookmarkpage="book.html"/>
  <OAUTH sequence="6" base="http://oauth.test/x?y=1"/>
</appconfig>
)";

TEST_F(AppConfigTest, EverySchemaRowFillsItsField) {
    const auto config = parse(kFullFile);
    ASSERT_NE(config, nullptr);

    AppConfig expected;
    expected.configRevision = 12;
    expected.appName = "demo";
    expected.appTitle = "Demo & Co";
    expected.pkgName = "QA";
    expected.relName = "1.0";
    expected.appType = "SITE";
    expected.superType = "media";
    expected.appVersion = 34;
    // BUNDLE's base and file are joined with '/' and tagged after '?'. The cache, config and
    // bookmark addresses reuse the same base with fixed file names.
    expected.bundleURL = std::string("http://svc.test/pkg/demo.zip?") + kTag;
    expected.cacheURL = std::string("http://svc.test/pkg/assetcache.xml?") + kTag;
    expected.configURL = std::string("http://svc.test/pkg/appconfig.xml?") + kTag;
    expected.bookmarkURL = std::string("http://svc.test/pkg/bookmark.xml?") + kTag;
    // The data folder is Documents/appname/release, while the web folder sits under the
    // VantoroCache root with the same two names.
    expected.baseDirectory = documents() + "/demo/1.0";
    expected.appDirectory = documents() + "/VantoroCache/demo/1.0";
    expected.analyticsID = "UA-1";
    expected.analyticsURL = "http://stats.test";
    expected.updateType = 3;
    expected.updateMessage = "New version";
    expected.jsVersion = "2.1";
    expected.jsURL = "http://js.test/v.js";
    expected.hasCaching = true;
    expected.hasStreaming = true;
    expected.hasAnalytics = true;
    expected.hasAdvertising = false;
    expected.hasPayments = true;
    expected.hasUpdates = false;
    expected.hasPush = true;
    expected.hasOAuth = true;
    expected.hasSpeech = true;
    expected.pushServer = "http://push.test";
    expected.paymentServer = "http://pay.test";
    expected.paymentCallback = "http://cb.test";
    expected.paymentMerchant = "Shop";
    expected.paymentIcon = "http://pay.test/icon.png";
    expected.paymentsVersion = 5;
    expected.paymentsURL = std::string("http://pay.test/cfg/payments.xml?") + kTag;
    expected.oauthVersion = 6;
    // The OAUTH base already holds a '?', so the file name is appended after the query and the tag
    // is joined with '&'.
    expected.oauthURL = std::string("http://oauth.test/x?y=1/services.xml&") + kTag;
    expected.siteURL = "http://site.test";
    expected.siteIcon = "http://site.test/i.png";
    expected.siteName = "Site";
    expected.siteBook = "book.html";
    expected.amazonServer = "http://sqs.test";
    expected.servicesServer = "http://services.test";
    expected.promoServer = "http://ads.test";
    expected.bParsed = true;
    EXPECT_EQ(*config, expected);
}

// The required values, given in the smallest valid form.
constexpr const char* kMinimal =
    R"(<CONFIG appname="demo" release="1.0"/><BUNDLE bundleURL="http://b.test/p.zip"/>)";

struct ContentCase {
    const char* name;
    // Appended after kMinimal, so every case must still yield a valid record, as checked below.
    std::string elements;  // placed after kMinimal
    std::function<void(const AppConfig&)> check;
};

TEST_F(AppConfigTest, ElementsAndAttributesReadAsTheSchemaSays) {
    const ContentCase cases[] = {
        {"no SECURITY leaves every feature off, speech included", "",
         [](const AppConfig& c) {
             EXPECT_FALSE(c.hasCaching || c.hasStreaming || c.hasAnalytics || c.hasAdvertising || c.hasPayments ||
                          c.hasUpdates || c.hasPush || c.hasOAuth || c.hasSpeech);
         }},
        {"an empty SECURITY turns speech on and nothing else", "<SECURITY/>",
         [](const AppConfig& c) {
             EXPECT_TRUE(c.hasSpeech);
             EXPECT_FALSE(c.hasCaching || c.hasStreaming || c.hasAnalytics || c.hasAdvertising || c.hasPayments ||
                          c.hasUpdates || c.hasPush || c.hasOAuth);
         }},
        {"JAVASCRIPT for another platform is ignored",
         R"(<JAVASCRIPT platform="android" version="9" url="http://js.test/a.js"/>)",
         [](const AppConfig& c) {
             EXPECT_EQ(c.jsURL, "");
             EXPECT_EQ(c.jsVersion, "");
         }},
        {"JAVASCRIPT without a platform is ignored", R"(<JAVASCRIPT version="9" url="http://js.test/a.js"/>)",
         [](const AppConfig& c) { EXPECT_EQ(c.jsURL, ""); }},
        {"the platform is compared exactly", R"(<JAVASCRIPT platform="iPhone" url="http://js.test/a.js"/>)",
         [](const AppConfig& c) { EXPECT_EQ(c.jsURL, ""); }},
        {"a second UPDATE overrides the first, missing attributes included",
         R"(<UPDATE type="2" message="first"/><UPDATE type="4"/>)",
         [](const AppConfig& c) {
             EXPECT_EQ(c.updateType, 4);
             EXPECT_EQ(c.updateMessage, "");
         }},
        {"PURCHASING replaces the PAYMENTS server when it comes later",
         R"(<PAYMENTS server="http://pay.test"/><PURCHASING server="http://purchase.test"/>)",
         [](const AppConfig& c) { EXPECT_EQ(c.paymentServer, "http://purchase.test"); }},
        {"PAYMENTS replaces the PURCHASING server when it comes later",
         R"(<PURCHASING server="http://purchase.test"/><PAYMENTS server="http://pay.test"/>)",
         [](const AppConfig& c) { EXPECT_EQ(c.paymentServer, "http://pay.test"); }},
        {"texts that are no numbers give 0; a leading number is read",
         R"(<UPDATE type="abc"/><PAYMENTS sequence="  7z"/><OAUTH sequence=""/>)",
         [](const AppConfig& c) {
             EXPECT_EQ(c.updateType, 0);
             EXPECT_EQ(c.paymentsVersion, 7);
             EXPECT_EQ(c.oauthVersion, 0);
         }},
        {"element names are case-sensitive", R"(<security hasCaching="YES"/><Amazon server="http://sqs.test"/>)",
         [](const AppConfig& c) {
             EXPECT_FALSE(c.hasSpeech);
             EXPECT_EQ(c.amazonServer, "");
         }},
        {"attribute names are case-sensitive", R"(<SECURITY hascaching="YES" HASOAUTH="1"/>)",
         [](const AppConfig& c) {
             EXPECT_FALSE(c.hasCaching);
             EXPECT_FALSE(c.hasOAuth);
         }},
        {"elements count at any depth; text content is ignored",
         R"(<a><b>text<SERVICES server="http://svc.test">more<AMAZON server="http://sqs.test"/></SERVICES></b></a>)",
         [](const AppConfig& c) {
             EXPECT_EQ(c.servicesServer, "http://svc.test");
             EXPECT_EQ(c.amazonServer, "http://sqs.test");
         }},
        {"each occurrence sets its attributes again, missing ones emptied",
         R"(<ANALYTICS id="1" server="http://stats.test"/><ANALYTICS id="2"/>)",
         [](const AppConfig& c) {
             EXPECT_EQ(c.analyticsID, "2");
             EXPECT_EQ(c.analyticsURL, "");
         }},
        {"PAYMENTS and OAUTH without a base give no address",
         R"(<PAYMENTS sequence="3"/><OAUTH sequence="4"/>)",
         [](const AppConfig& c) {
             EXPECT_EQ(c.paymentsURL, "");
             EXPECT_EQ(c.oauthURL, "");
         }},
        {"a base with a query gets '&' before the tag",
         R"(<PAYMENTS base="http://pay.test/cfg?k=v"/>)",
         [](const AppConfig& c) { EXPECT_EQ(c.paymentsURL, std::string("http://pay.test/cfg?k=v/payments.xml&") + kTag); }},
        {"BUNDLE without base takes the addresses as written and keeps the earlier bookmark address",
         R"(<BUNDLE base="http://b.test" file="f.zip"/>
            <BUNDLE bundleURL="http://u.test/a.zip" cacheURL="http://u.test/c.xml" configURL="http://u.test/n.xml"/>)",
         [](const AppConfig& c) {
             EXPECT_EQ(c.bundleURL, "http://u.test/a.zip");
             EXPECT_EQ(c.cacheURL, "http://u.test/c.xml");
             EXPECT_EQ(c.configURL, "http://u.test/n.xml");
             EXPECT_EQ(c.bookmarkURL, std::string("http://b.test/bookmark.xml?") + kTag);
         }},
        {"SITE fills the site settings",
         R"(<SITE siteurl="http://s.test" siteicon="i.png" sitename="S" bookmarkpage="b.html"/>)",
         [](const AppConfig& c) {
             EXPECT_EQ(c.siteURL, "http://s.test");
             EXPECT_EQ(c.siteIcon, "i.png");
             EXPECT_EQ(c.siteName, "S");
             EXPECT_EQ(c.siteBook, "b.html");
         }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case parses into a fresh file overwriting the previous one, so cases do not affect
        // each other.
        const auto config = parse(std::string("<appconfig>") + kMinimal + item.elements + "</appconfig>");
        ASSERT_NE(config, nullptr);
        EXPECT_TRUE(config->bParsed);
        item.check(*config);
    }
}

TEST_F(AppConfigTest, BundleDerivesTheApplicationFoldersFromTheNames) {
    const auto config = parse(std::string("<appconfig>") + kMinimal + "</appconfig>");
    ASSERT_NE(config, nullptr);
    // Both folders come from the CONFIG names "demo" and "1.0" and must agree with AppCache's own
    // helpers.
    EXPECT_EQ(config->baseDirectory, documents() + "/demo/1.0");
    EXPECT_EQ(config->appDirectory, documents() + "/VantoroCache/demo/1.0");
    EXPECT_EQ(config->baseDirectory, AppCache::appDataFolder("demo", "1.0")->string());
    EXPECT_EQ(config->appDirectory, AppCache::appWebFolder("demo", "1.0")->string());
}

struct ValidityCase {
    const char* name;
    std::string xml;
    bool valid;
};

TEST_F(AppConfigTest, ValidOnlyWhenWellFormedWithNamesAndPackageAddress) {
    const std::string bundle = R"(<BUNDLE bundleURL="http://b.test/p.zip"/>)";
    const ValidityCase cases[] = {
        {"minimal", std::string("<a>") + kMinimal + "</a>", true},
        {"package from a base", R"(<a><CONFIG appname="demo" release="1.0"/><BUNDLE base="http://b" file="p.zip"/></a>)",
         true},
        {"no application name", R"(<a><CONFIG release="1.0"/>)" + bundle + "</a>", false},
        {"no release name", R"(<a><CONFIG appname="demo"/>)" + bundle + "</a>", false},
        {"empty application name", R"(<a><CONFIG appname="" release="1.0"/>)" + bundle + "</a>", false},
        {"no BUNDLE", R"(<a><CONFIG appname="demo" release="1.0"/></a>)", false},
        {"BUNDLE without addresses", R"(<a><CONFIG appname="demo" release="1.0"/><BUNDLE version="3"/></a>)", false},
        {"not closed", std::string("<a>") + kMinimal, false},
        {"not XML at all", "appname=demo release=1.0", false},
        {"empty file", "", false},
        {"entity from a document type",
         R"(<!DOCTYPE a [<!ENTITY n "demo">]><a><CONFIG appname="&n;" release="1.0"/>)" + bundle + "</a>", false},
        {"application name '..'", R"(<a><CONFIG appname=".." release="1.0"/>)" + bundle + "</a>", false},
        {"application name 'a/b'", R"(<a><CONFIG appname="a/b" release="1.0"/>)" + bundle + "</a>", false},
        {"application named as the cache root", R"(<a><CONFIG appname="VantoroCache" release="demo"/>)" + bundle + "</a>",
         false},
        {"release name '..'", R"(<a><CONFIG appname="demo" release=".."/>)" + bundle + "</a>", false},
        {"release name '.'", R"(<a><CONFIG appname="demo" release="."/>)" + bundle + "</a>", false},
        {"release name with a backslash", R"(<a><CONFIG appname="demo" release="1\0"/>)" + bundle + "</a>", false},
        {"BUNDLE before CONFIG", "<a>" + bundle + R"(<CONFIG appname="demo" release="1.0"/></a>)", false},
        {"names changed after BUNDLE",
         std::string("<a>") + kMinimal + R"(<CONFIG appname="other" release="2.0"/></a>)", false},
        {"names changed and BUNDLE again", std::string("<a>") + kMinimal +
                                              R"(<CONFIG appname="other" release="2.0"/>)" + bundle + "</a>",
         true},
    };
    for (const auto& [name, xml, valid] : cases) {
        SCOPED_TRACE(name);
        const auto config = parse(xml);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->bParsed, valid);
    }
}

TEST_F(AppConfigTest, InvalidConfigurationIsLoggedWithItsReason) {
    testkit::LogCapture log(0);
    // Only the application name is bad here, so the logged reason must name it.
    const auto config = parse(R"(<a><CONFIG appname=".." release="1.0"/><BUNDLE bundleURL="http://b"/></a>)");
    ASSERT_NE(config, nullptr);
    EXPECT_FALSE(config->bParsed);
    EXPECT_TRUE(log.contains("application name"));
}

TEST_F(AppConfigTest, NoFileGivesNoRecord) {
    // A missing file or an empty path gives no record at all. By contrast, an unreadable path
    // gives an invalid record, as the next test shows.
    EXPECT_EQ(delegate_.parseAppConfig((documents_.documents() / "missing" / "appconfig.xml").string()), nullptr);
    EXPECT_EQ(delegate_.parseAppConfig(""), nullptr);
}

TEST_F(AppConfigTest, FolderInPlaceOfTheFileGivesAnInvalidRecord) {
    const fs::path folder = documents_.documents() / "appconfig.xml";
    fs::create_directories(folder);
    const auto config = delegate_.parseAppConfig(folder.string());
    ASSERT_NE(config, nullptr);
    EXPECT_FALSE(config->bParsed);
}

TEST_F(AppConfigTest, ParserFillsTheRecordItIsGiven) {
    // The way other configuration files of the same schema are read.
    auto first = std::make_shared<AppConfig>();
    auto second = std::make_shared<AppConfig>();
    AppConfigParser parser;
    // The target can be switched between parses, and each parse fills only the record set at that
    // moment.
    parser.setConfigBeingParsed(first);
    ASSERT_TRUE(platform::XmlSax::parse(R"(<ADVERTISEMENTS server="http://one.test"/>)", parser));
    parser.setConfigBeingParsed(second);
    ASSERT_TRUE(platform::XmlSax::parse(R"(<ADVERTISEMENTS server="http://two.test"/>)", parser));
    EXPECT_EQ(first->promoServer, "http://one.test");
    EXPECT_EQ(second->promoServer, "http://two.test");
    EXPECT_FALSE(first->bParsed);  // only parseAppConfig judges validity
}

TEST_F(AppConfigTest, DeviceTaggedURLSeparatesTheTagByWhetherTheBaseHasAQuery) {
    struct Case {
        const char* base;
        const char* file;
        std::string expected;
    };
    const Case cases[] = {
        {"http://h.test/p", "a.zip", std::string("http://h.test/p/a.zip?") + kTag},
        {"http://h.test/p?x=1", "a.zip", std::string("http://h.test/p?x=1/a.zip&") + kTag},
        {"", "", std::string("/?") + kTag},
    };
    for (const auto& [base, file, expected] : cases) {
        EXPECT_EQ(DeviceTaggedURL(base, file), expected) << base;
    }
}

// An identifier is ours as long as it is a UUID, but one kept from elsewhere may hold any text:
// every tagged address carries it percent-encoded, so it stays one query value.
TEST_F(AppConfigTest, EveryTaggedAddressCarriesTheIdentifierPercentEncoded) {
    ASSERT_TRUE(platform::UserDefaults::standard().setString(AppDefaultsKey::deviceUniqueIdentifier, "a&b=c d/\xC3\xA9"));
    // Each reserved character and each non-ASCII byte becomes a %XX escape, so the identifier
    // cannot add or split query parameters.
    const std::string tag = "platform=ios&deviceid=a%26b%3Dc%20d%2F%C3%A9";
    EXPECT_EQ(deviceTag(), tag);

    const auto config = parse(R"(<appconfig><CONFIG appname="demo" release="1.0"/>
        <BUNDLE version="1" base="http://svc.test/pkg" file="demo.zip"/>
        <PAYMENTS base="http://pay.test/cfg"/><OAUTH base="http://oauth.test/cfg?v=2"/></appconfig>)");
    ASSERT_TRUE(config && config->bParsed);
    // All six derived addresses must end with the encoded tag, whichever base they came from.
    for (const std::string& url : {config->bundleURL, config->cacheURL, config->configURL, config->bookmarkURL,
                                   config->paymentsURL, config->oauthURL}) {
        EXPECT_TRUE(url.ends_with(tag)) << url;
    }
    EXPECT_EQ(config->oauthURL, "http://oauth.test/cfg?v=2/services.xml&" + tag);
}

TEST(DeviceIdentifier, MadeOnceAndKeptInTheDefaults) {
    testkit::TempDocuments documents;
    const std::string identifier = deviceIdentifier();
    // Expects upper-case hex in UUID form, with version nibble 4 and variant nibble 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(identifier,
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << identifier;
    // A second call returns the stored value instead of making a new one.
    EXPECT_EQ(deviceIdentifier(), identifier);
    // A second process reads the same file.
    platform::UserDefaults reloaded(platform::UserDefaults::standard().file());
    // A separate UserDefaults over the same file sees the identifier, so it was written out and
    // not just cached in memory.
    EXPECT_EQ(reloaded.stringForKey(AppDefaultsKey::deviceUniqueIdentifier), identifier);
}

TEST(DeviceIdentifier, EachInstallationGetsItsOwn) {
    std::string first;
    {
        testkit::TempDocuments documents;
        // Each TempDocuments starts with no stored identifier, so the later call must generate a
        // different one.
        first = deviceIdentifier();
    }
    testkit::TempDocuments documents;
    EXPECT_NE(deviceIdentifier(), first);
}

TEST_F(AppConfigTest, ArchiveRoundTripKeepsEveryField) {
    const AppConfig original = populatedConfig();
    platform::Archive archive("AppConfig");
    original.encodeWithCoder(archive);
    const fs::path file = documents_.root() / "config.dat";
    // Goes through a real file so that writing and reading the archive are both part of the round
    // trip.
    ASSERT_TRUE(archive.writeFile(file));
    const auto read = platform::Archive::readFile(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->className(), "AppConfig");
    EXPECT_EQ(AppConfig::initWithCoder(*read), original);
}

TEST_F(AppConfigTest, ArchiveOfAParsedFileRoundTrips) {
    const auto parsed = parse(kFullFile);
    ASSERT_NE(parsed, nullptr);
    platform::Archive archive("AppConfig");
    parsed->encodeWithCoder(archive);
    // An in-memory round trip of a parsed record, including its tagged addresses and derived
    // folders.
    EXPECT_EQ(AppConfig::initWithCoder(archive), *parsed);
}

TEST_F(AppConfigTest, EmptyArchiveGivesAFreshRecord) {
    // Missing keys must decode to the default value of each field.
    EXPECT_EQ(AppConfig::initWithCoder(platform::Archive("AppConfig")), AppConfig());
}

// The golden file pins the archive's key names: records archived by earlier versions (inside
// companion bookmarks) must keep reading back.
TEST_F(AppConfigTest, ArchiveMatchesTheGoldenFile) {
    const fs::path golden = testkit::paths::fixtures() / "archive" / "appconfig.json";
    const auto goldenText = platform::Files::readFile(golden);
    ASSERT_TRUE(goldenText.has_value());
    // The text comparison pins key names and layout. Reading the golden file back proves that
    // archived records still decode to the same values.
    EXPECT_EQ(archiveText(populatedConfig()), *goldenText);

    const auto read = platform::Archive::readFile(golden);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(AppConfig::initWithCoder(*read), populatedConfig());
}

TEST_F(AppConfigTest, DelegateClassOperations) {
    // The delegate's folders resolve under the fixture's temporary Documents folder.
    EXPECT_EQ(VantoroDelegate::baseDirectory(), documents());
    EXPECT_EQ(VantoroDelegate::appDirectory(), documents() + "/VantoroCache");
    EXPECT_EQ(VantoroDelegate::globalServicesRoot(), "http://127.0.0.1:9/services");
}

TEST_F(AppConfigTest, SharedDelegateIsTheNewestLiveOne) {
    EXPECT_EQ(VantoroDelegate::sharedDelegate(), &delegate_);
    {
        VantoroDelegate fresh;
        EXPECT_EQ(VantoroDelegate::sharedDelegate(), &fresh);
    }
    // When the current shared delegate is destroyed, sharedDelegate becomes null rather than
    // returning to the older live one.
    EXPECT_EQ(VantoroDelegate::sharedDelegate(), nullptr);
}

TEST_F(AppConfigTest, DestroyingAnOlderDelegateKeepsTheNewerShared) {
    auto older = std::make_unique<VantoroDelegate>();
    VantoroDelegate newer;
    // Destroying a delegate that is not the shared one leaves the newer shared delegate in place.
    older.reset();
    EXPECT_EQ(VantoroDelegate::sharedDelegate(), &newer);
}

}  // namespace
