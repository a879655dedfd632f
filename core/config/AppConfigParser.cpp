/*
 * Copies the attributes of each known start tag into the AppConfig being parsed, by looking the
 * element name up, exactly and case-sensitively, in a static table of reader functions. Unknown
 * names are dropped, and nothing is read while no record has been set. Readers overwrite rather
 * than merge, so a repeated element's last occurrence wins. BUNDLE derives folders from the names
 * CONFIG stored, so the order of elements in the file matters. Parse errors are only logged.
 */
#include "core/config/AppConfigParser.h"

#include "core/config/AppCache.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptValues.h"

#include <string_view>
#include <unordered_map>

namespace {

using Attributes = platform::XmlSax::Attributes;

// A missing attribute reads as the empty text, 0 or false.
std::string text(const Attributes& attributes, const char* name) {
    return platform::XmlSax::attribute(attributes, name);
}

std::int32_t number(const Attributes& attributes, const char* name) {
    return intFromText(text(attributes, name));
}

bool flag(const Attributes& attributes, const char* name) {
    return flagFromText(text(attributes, name));
}

// The tagged address of file under the attribute "base"; empty without a base.
std::string taggedFromBase(const Attributes& attributes, std::string_view file) {
    const auto base = attributes.find("base");
    return base == attributes.end() ? std::string() : DeviceTaggedURL(base->second, file);
}

void readConfig(AppConfig& config, const Attributes& attributes) {
    // The names read here are used later by readBundle to build the folders.
    config.configRevision = number(attributes, "revision");
    config.appName = text(attributes, "appname");
    config.appTitle = text(attributes, "apptitle");
    config.pkgName = text(attributes, "pkgname");
    config.relName = text(attributes, "release");
    config.appType = text(attributes, "type");
    config.superType = text(attributes, "supertype");
}

void readBundle(AppConfig& config, const Attributes& attributes) {
    config.appVersion = number(attributes, "version");
    // With a base, all four addresses derive from it; without one they are taken verbatim, and
    // bookmarkURL keeps whatever it held.
    if (const auto base = attributes.find("base"); base != attributes.end()) {
        // A missing "file" attribute yields base plus "/" and the tag, with no file name.
        config.bundleURL = DeviceTaggedURL(base->second, text(attributes, "file"));
        config.cacheURL = DeviceTaggedURL(base->second, "assetcache.xml");
        config.configURL = DeviceTaggedURL(base->second, "appconfig.xml");
        config.bookmarkURL = DeviceTaggedURL(base->second, "bookmark.xml");
    } else {
        config.bundleURL = text(attributes, "bundleURL");
        config.cacheURL = text(attributes, "cacheURL");
        config.configURL = text(attributes, "configURL");
    }
    // Built with the names known so far: CONFIG has to come first.
    // Names that are no plain folder names leave the folders empty; such a record is refused.
    config.baseDirectory = AppCache::appDataFolder(config.appName, config.relName).value_or("").string();
    config.appDirectory = AppCache::appWebFolder(config.appName, config.relName).value_or("").string();
}

void readAnalytics(AppConfig& config, const Attributes& attributes) {
    config.analyticsID = text(attributes, "id");
    config.analyticsURL = text(attributes, "server");
}

void readUpdate(AppConfig& config, const Attributes& attributes) {
    config.updateType = number(attributes, "type");
    config.updateMessage = text(attributes, "message");
}

void readJavascript(AppConfig& config, const Attributes& attributes) {
    // JAVASCRIPT elements for any other platform return before writing, so they cannot clear
    // values an "iphone" element set.
    if (text(attributes, "platform") != "iphone") return;
    config.jsVersion = text(attributes, "version");
    config.jsURL = text(attributes, "url");
}

void readSecurity(AppConfig& config, const Attributes& attributes) {
    config.hasCaching = flag(attributes, "hasCaching");
    config.hasStreaming = flag(attributes, "hasStreaming");
    config.hasAnalytics = flag(attributes, "hasAnalytics");
    config.hasAdvertising = flag(attributes, "hasAdvertising");
    // The attribute names differ from the members: "hasInAppPay" fills hasPayments, and
    // "hasLiveUpdate" fills hasUpdates.
    config.hasPayments = flag(attributes, "hasInAppPay");
    config.hasUpdates = flag(attributes, "hasLiveUpdate");
    config.hasPush = flag(attributes, "hasPushNotify");
    config.hasOAuth = flag(attributes, "hasOAuth");
    config.hasSpeech = true;
}

void readNotifications(AppConfig& config, const Attributes& attributes) {
    config.pushServer = text(attributes, "server");
}

void readPayments(AppConfig& config, const Attributes& attributes) {
    config.paymentServer = text(attributes, "server");
    config.paymentCallback = text(attributes, "callback");
    config.paymentMerchant = text(attributes, "merchant");
    config.paymentIcon = text(attributes, "icon");
    // The payments sequence number becomes paymentsVersion.
    config.paymentsVersion = number(attributes, "sequence");
    config.paymentsURL = taggedFromBase(attributes, "payments.xml");
}

void readAdvertisements(AppConfig& config, const Attributes& attributes) {
    config.promoServer = text(attributes, "server");
}

void readPurchasing(AppConfig& config, const Attributes& attributes) {
    // Writes the same member as readPayments' "server".
    config.paymentServer = text(attributes, "server");
}

void readAmazon(AppConfig& config, const Attributes& attributes) {
    config.amazonServer = text(attributes, "server");
}

void readServices(AppConfig& config, const Attributes& attributes) {
    config.servicesServer = text(attributes, "server");
}

void readSite(AppConfig& config, const Attributes& attributes) {
    config.siteURL = text(attributes, "siteurl");
    config.siteIcon = text(attributes, "siteicon");
    config.siteName = text(attributes, "sitename");
    config.siteBook = text(attributes, "bookmarkpage");
}

void readOAuth(AppConfig& config, const Attributes& attributes) {
    config.oauthVersion = number(attributes, "sequence");
    config.oauthURL = taggedFromBase(attributes, "services.xml");
}

using ElementReader = void (*)(AppConfig&, const Attributes&);

const std::unordered_map<std::string_view, ElementReader>& elementReaders() {
    // A function-local static, built once on first call; its string_view keys point at string
    // literals, so they never dangle.
    static const std::unordered_map<std::string_view, ElementReader> readers = {
        {"CONFIG", readConfig},
        {"BUNDLE", readBundle},
        {"ANALYTICS", readAnalytics},
        {"UPDATE", readUpdate},
        {"JAVASCRIPT", readJavascript},
        {"SECURITY", readSecurity},
        {"NOTIFICATIONS", readNotifications},
        {"PAYMENTS", readPayments},
        {"ADVERTISEMENTS", readAdvertisements},
        {"PURCHASING", readPurchasing},
        {"AMAZON", readAmazon},
        {"SERVICES", readServices},
        {"SITE", readSite},
        {"OAUTH", readOAuth},
    };
    return readers;
}

}  // namespace

void AppConfigParser::setConfigBeingParsed(std::shared_ptr<AppConfig> config) {
    // Shares ownership, so the caller keeps its own pointer and reads the filled record after the
    // parse.
    configBeingParsed_ = std::move(config);
}

void AppConfigParser::startElement(const std::string& name, const Attributes& attributes) {
    // Without a record, every element is skipped rather than dereferencing null.
    if (!configBeingParsed_) return;
    const auto& readers = elementReaders();
    if (const auto reader = readers.find(name); reader != readers.end()) {
        reader->second(*configBeingParsed_, attributes);
    }
}

void AppConfigParser::error(const std::string& message) {
    // Logging is the only reaction; the record keeps whatever was read before the error.
    VTLog("AppConfigParser: %s", message.c_str());
}
