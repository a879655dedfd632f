/*
 * Drives the configuration parser and the delegate's file reader with thousands of generated
 * inputs from a seeded Mersenne Twister, so a failing round repeats with the same seed. Generator
 * mixes three sources: mutated seed documents, random bytes, and well-formed element soup built
 * from the schema's element and attribute names. expectSoundRecord checks every record, whatever
 * the input. Records the delegate accepts must also name folders strictly inside the cache root.
 * The fixture first stores a fixed device identifier, which the bookmark check depends on.
 */
#include "core/app/VantoroDelegate.h"
#include "core/config/AppCache.h"
#include "core/config/AppConfig.h"
#include "core/config/AppConfigParser.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/io/Files.h"
#include "platform/io/UserDefaults.h"
#include "platform/io/XmlSax.h"
#include "testkit/LogCapture.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Robustness of the configuration reader on hostile files: random, mutated and generated
// inputs with a fixed seed, so that a failure repeats.

const std::vector<std::string> kSeeds = {
    R"(<?xml version="1.0"?><appconfig><CONFIG revision="3" appname="demo" apptitle="Demo" pkgname="QA" release="1.0" type="SITE" supertype="x"/><BUNDLE version="4" base="http://b.test/p?k=v" file="p.zip"/><SECURITY hasCaching="YES" hasInAppPay="1"/><JAVASCRIPT platform="iphone" version="1" url="http://j.test/a.js"/><PAYMENTS base="http://pay.test" sequence="2"/><OAUTH base="http://o.test" sequence="9"/></appconfig>)",
    R"(<a><CONFIG appname="demo" release="1.0"/><BUNDLE bundleURL="http://b.test/p.zip" cacheURL="c" configURL="n"/><UPDATE type="2" message="m"/></a>)",
    R"(<!DOCTYPE a [<!ENTITY e "x">]><a b="&e;"><![CDATA[<CONFIG appname="x"/>]]><!-- c --><?pi x?></a>)",
};

// Schema element names, plus two container names, from which elementSoup picks at random.
const std::array<const char*, 16> kElements = {"CONFIG",   "BUNDLE",   "ANALYTICS", "UPDATE",   "JAVASCRIPT",
                                               "SECURITY", "NOTIFICATIONS", "PAYMENTS", "ADVERTISEMENTS",
                                               "PURCHASING", "AMAZON", "SERVICES", "SITE",  "OAUTH",
                                               "appconfig", "config"};

const std::array<const char*, 30> kAttributes = {
    "revision",  "appname",     "apptitle",  "pkgname",     "release",      "type",          "supertype",
    "version",   "base",        "file",      "bundleURL",   "cacheURL",     "configURL",     "id",
    "server",    "message",     "platform",  "url",         "hasCaching",   "hasInAppPay",   "hasPushNotify",
    "hasOAuth",  "callback",    "merchant",  "icon",        "sequence",     "siteurl",       "bookmarkpage",
    "hasLiveUpdate", "hasAdvertising"};

// Attribute values for elementSoup, mixing empty, numeric, flag-like, path-like, percent-encoded,
// backslashed and raw high-byte texts.
const std::array<const char*, 18> kValues = {"",     "0",      "YES",  "no",  "-1", "99999999999", "..", ".", "a/b",
                                             "demo", "1.0",    "iphone", "http://b.test/?q=1", " 007",
                                             "\xC3\xA9", "\xFF\xFE", "%2e%2e", "a\\b"};

using namespace std::string_view_literals;
// The sv suffix keeps each literal's full length, so the last entry is a one-byte view holding a
// NUL rather than an empty string.
const std::array<std::string_view, 12> kFragments = {"<"sv,  ">"sv,         "&"sv,     "\""sv, "'"sv,    "<!DOCTYPE a ["sv,
                                                     "]>"sv, "<![CDATA["sv, "&amp;"sv, "/>"sv,  "</a>"sv, "\0"sv};

class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    // Picks one of three input kinds with equal chance, because pick(3) yields 0, 1 or 2.
    std::string next() {
        switch (pick(3)) {
            case 0: return mutated(kSeeds[pick(kSeeds.size())]);
            case 1: return randomBytes();
            default: return elementSoup();
        }
    }

private:
    // Returns a uniform index in [0, count - 1], so count must be at least 1. Each call advances
    // the shared engine, so the whole sequence depends only on the seed.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
    char anyByte() { return static_cast<char>(pick(256)); }

    std::string randomBytes() {
        // Length is 0 to 199 bytes, so empty input is among the cases.
        std::string text(pick(200), '\0');
        for (auto& byte : text) byte = anyByte();
        return text;
    }

    std::string mutated(std::string text) {
        // Applies 1 to 8 edits, each at a position drawn afresh from the current length.
        for (std::size_t step = 0, steps = 1 + pick(8); step < steps; ++step) {
            // An empty text has no valid index, so edits go to position 0. Replacing is skipped
            // there, while insert and erase at 0 are well defined.
            const std::size_t at = text.empty() ? 0 : pick(text.size());
            switch (pick(5)) {
                case 0: if (!text.empty()) text[at] = anyByte(); break;
                case 1: text.insert(at, 1, anyByte()); break;
                // Removes up to 15 characters. erase clips the count at the end of the text.
                case 2: text.erase(at, pick(16)); break;
                case 3: text.insert(at, kFragments[pick(kFragments.size())]); break;
                // Duplicates up to 63 characters starting at the chosen position, which repeats
                // tags and attributes in place.
                default: text.insert(at, text.substr(at, pick(64))); break;
            }
        }
        return text;
    }

    // Escapes only the characters that would end or break a double-quoted attribute value, so the
    // generated soup stays well-formed. The parser then sees each value exactly as kValues holds
    // it.
    static std::string escaped(const std::string& value) {
        std::string out;
        for (char c : value) {
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '"') out += "&quot;";
            else out += c;
        }
        return out;
    }

    std::string value() { return escaped(kValues[pick(kValues.size())]); }

    std::string elementSoup() {
        std::string xml = "<appconfig>";
        if (pick(2) == 0) {  // often names and a package first, so that many files are nearly valid
            xml += "<CONFIG appname=\"" + value() + "\" release=\"" + value() + "\"/>";
            xml += "<BUNDLE base=\"" + value() + "\" file=\"" + value() + "\"/>";
        }
        // Between 0 and 11 random elements follow. Each gets up to 5 attributes, fewer when a name
        // repeats.
        for (std::size_t element = 0, count = pick(12); element < count; ++element) {
            xml += "<";
            xml += kElements[pick(kElements.size())];
            std::vector<std::string> used;
            for (std::size_t attribute = 0, attributes = pick(6); attribute < attributes; ++attribute) {
                const std::string name = kAttributes[pick(kAttributes.size())];
                // A repeated attribute name would make the document not well-formed.
                if (std::find(used.begin(), used.end(), name) != used.end()) continue;  // no duplicate names
                used.push_back(name);
                xml += " " + name + "=\"" + value() + "\"";
            }
            xml += "/>";
        }
        return xml + "</appconfig>";
    }

    std::mt19937 random_;
};

class AppConfigRobustness : public ::testing::Test {
protected:
    void SetUp() override {
        // The bookmark check in expectSoundRecord expects this identifier in the tag.
        ASSERT_TRUE(platform::UserDefaults::standard().setString(AppDefaultsKey::deviceUniqueIdentifier, "FUZZ"));
    }

    testkit::TempDocuments documents_;
    testkit::LogCapture quiet_{0};  // keeps thousands of refusals out of the test output
    VantoroDelegate delegate_;
};

// What any parse must leave true, whatever the input.
void expectSoundRecord(const AppConfig& config) {
    // hasSpeech is left out of the list on purpose, since the rule below ties it to the others.
    const bool anyFeature = config.hasCaching || config.hasStreaming || config.hasAnalytics ||
                            config.hasAdvertising || config.hasPayments || config.hasUpdates || config.hasPush ||
                            config.hasOAuth;
    EXPECT_TRUE(!anyFeature || config.hasSpeech);  // only SECURITY sets features, and it sets speech
    // When a bookmark address is built at all, it must end with the device tag for the identifier
    // stored in SetUp.
    EXPECT_TRUE(config.bookmarkURL.empty() || config.bookmarkURL.ends_with("platform=ios&deviceid=FUZZ"));
}

TEST_F(AppConfigRobustness, ParserSurvivesGeneratedInput) {
    Generator generator(20240501);
    AppConfigParser parser;
    for (int round = 0; round < 6000; ++round) {
        const std::string xml = generator.next();
        // A fresh record each round, so state from one input cannot leak into the next check. The
        // parser itself is reused across rounds.
        auto config = std::make_shared<AppConfig>();
        parser.setConfigBeingParsed(config);
        // The result is ignored because most inputs are malformed. Only the record's soundness
        // matters here.
        platform::XmlSax::parse(xml, parser);
        expectSoundRecord(*config);
        // Stops at the first failing round and reports its number and input, so it can be replayed
        // from the fixed seed.
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round << " input: " << xml;
            return;
        }
    }
}

TEST_F(AppConfigRobustness, ValidRecordsNeverNameFoldersOutsideTheCache) {
    Generator generator(7);
    const std::string file = (documents_.documents() / "appconfig.xml").string();
    int valid = 0;
    for (int round = 0; round < 1500; ++round) {
        const std::string xml = generator.next();
        ASSERT_TRUE(platform::Files::writeAtomic(file, xml));
        // The file always exists, so a record comes back even for garbage. bParsed then tells
        // accepted records apart.
        const auto config = delegate_.parseAppConfig(file);
        ASSERT_NE(config, nullptr);
        expectSoundRecord(*config);
        if (!config->bParsed) continue;
        ++valid;
        EXPECT_TRUE(platform::Files::isSafeSegment(config->appName)) << xml;
        EXPECT_TRUE(platform::Files::isSafeSegment(config->relName)) << xml;
        EXPECT_FALSE(config->bundleURL.empty()) << xml;
        // The folder must be exactly the one AppCache derives from the accepted names. isUnder and
        // the inequality below then require it to lie strictly inside the cache root.
        EXPECT_EQ(config->appDirectory, AppCache::appWebFolder(config->appName, config->relName)->string()) << xml;
        EXPECT_TRUE(platform::Files::isUnder(VantoroDelegate::appDirectory(), config->appDirectory)) << xml;
        EXPECT_NE(config->appDirectory, VantoroDelegate::appDirectory()) << xml;
        if (HasFailure()) return;
    }
    EXPECT_GT(valid, 0) << "the generator never made a valid file: the test would prove nothing";
}

}  // namespace
