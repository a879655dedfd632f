/*
 * Serializes an AppConfig to and from a keyed platform::Archive by walking three tables, each
 * pairing an archive key with a pointer to the member it holds. Encoding writes the integers, then
 * the texts, then the flags. Decoding reads the same keys into a default-built record and returns
 * it by value. Each member of AppConfig appears in exactly one table, so an encoded record decodes
 * to one that compares equal; a new member needs its own row here to be saved and restored.
 */
#include "core/config/AppConfig.h"

#include "platform/io/Archive.h"

#include <utility>

namespace {

// Archive keys in the order they are written; encoding and decoding both walk these tables,
// so a key can never be written under one name and read under another.
template <typename Field>
using KeyedField = std::pair<const char*, Field AppConfig::*>;

// Keys need not match member names: "servicesVersion" holds oauthVersion here, and each row's
// member must be an int32_t for the pointer type to compile.
const KeyedField<std::int32_t> kIntegers[] = {
    {"configRevision", &AppConfig::configRevision},
    {"appVersion", &AppConfig::appVersion},
    {"updateType", &AppConfig::updateType},
    {"servicesVersion", &AppConfig::oauthVersion},
    {"paymentsVersion", &AppConfig::paymentsVersion},
};

// "servicesURL" is the key for oauthURL and "apptype" for appType; the key text is what stored
// archives are looked up by.
const KeyedField<std::string> kTexts[] = {
    {"baseDirectory", &AppConfig::baseDirectory},
    {"appDirectory", &AppConfig::appDirectory},
    {"bundleURL", &AppConfig::bundleURL},
    {"cacheURL", &AppConfig::cacheURL},
    {"configURL", &AppConfig::configURL},
    {"servicesURL", &AppConfig::oauthURL},
    {"bookmarkURL", &AppConfig::bookmarkURL},
    {"appName", &AppConfig::appName},
    {"appTitle", &AppConfig::appTitle},
    {"relName", &AppConfig::relName},
    {"pkgName", &AppConfig::pkgName},
    {"apptype", &AppConfig::appType},
    {"superType", &AppConfig::superType},
    {"analyticsID", &AppConfig::analyticsID},
    {"analyticsURL", &AppConfig::analyticsURL},
    {"jsVersion", &AppConfig::jsVersion},
    {"jsURL", &AppConfig::jsURL},
    {"pushServer", &AppConfig::pushServer},
    {"paymentsURL", &AppConfig::paymentsURL},
    {"paymentServer", &AppConfig::paymentServer},
    {"paymentMerchant", &AppConfig::paymentMerchant},
    {"paymentCallback", &AppConfig::paymentCallback},
    {"paymentIcon", &AppConfig::paymentIcon},
    {"updateMessage", &AppConfig::updateMessage},
    {"siteURL", &AppConfig::siteURL},
    {"siteIcon", &AppConfig::siteIcon},
    {"siteName", &AppConfig::siteName},
    {"siteBook", &AppConfig::siteBook},
    {"amazonServer", &AppConfig::amazonServer},
    {"servicesServer", &AppConfig::servicesServer},
    {"promoServer", &AppConfig::promoServer},
};

// bParsed travels with the other flags, so a decoded record keeps whether the one encoded had been
// parsed.
const KeyedField<bool> kFlags[] = {
    {"bParsed", &AppConfig::bParsed},
    {"hasCaching", &AppConfig::hasCaching},
    {"hasStreaming", &AppConfig::hasStreaming},
    {"hasAnalytics", &AppConfig::hasAnalytics},
    {"hasAdvertising", &AppConfig::hasAdvertising},
    {"hasPush", &AppConfig::hasPush},
    {"hasPayments", &AppConfig::hasPayments},
    {"hasUpdates", &AppConfig::hasUpdates},
    {"hasOAuth", &AppConfig::hasOAuth},
    {"hasSpeech", &AppConfig::hasSpeech},
};

}  // namespace

// Reads each member through its pointer, so the archive gets one entry per table row, in table
// order.
void AppConfig::encodeWithCoder(platform::Archive& archive) const {
    for (const auto& [key, field] : kIntegers) archive.encodeInt(key, this->*field);
    for (const auto& [key, field] : kTexts) archive.encodeString(key, this->*field);
    for (const auto& [key, field] : kFlags) archive.encodeBool(key, this->*field);
}

// Begins from the defaults (0, empty, false) and overwrites every tabled member with whatever the
// archive returns for its key.
AppConfig AppConfig::initWithCoder(const platform::Archive& archive) {
    AppConfig config;
    // Written from 32-bit fields, so the values fit.
    for (const auto& [key, field] : kIntegers) config.*field = static_cast<std::int32_t>(archive.decodeInt(key));
    for (const auto& [key, field] : kTexts) config.*field = archive.decodeString(key);
    for (const auto& [key, field] : kFlags) config.*field = archive.decodeBool(key);
    return config;
}
