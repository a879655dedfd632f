/*
 * A plain record of one application's settings, copied field by field from the elements of its
 * configuration file and shared through AppConfigPtr. The defaulted == compares every member, so a
 * record restored with initWithCoder can be checked against the one that was encoded.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class Archive;
}

// One application's parsed "appconfig.xml". Texts that the file does not give stay empty;
// numbers 0, flags false.
struct AppConfig {
    // Taken from the CONFIG element's "revision" attribute.
    std::int32_t configRevision = 0;
    std::string appName;
    std::string appTitle;
    std::string pkgName;
    std::string relName;
    std::string appType;
    std::string superType;

    std::int32_t appVersion = 0;
    std::string bundleURL;
    std::string cacheURL;
    std::string configURL;
    std::string bookmarkURL;

    // The application's data folder and web folder (derived while parsing).
    std::string baseDirectory;
    std::string appDirectory;

    std::string analyticsID;
    std::string analyticsURL;

    // Taken from the UPDATE element's "type" attribute.
    std::int32_t updateType = 0;
    std::string updateMessage;

    std::string jsVersion;
    std::string jsURL;

    bool hasCaching = false;
    bool hasStreaming = false;
    bool hasAnalytics = false;
    bool hasAdvertising = false;
    bool hasPayments = false;
    bool hasUpdates = false;
    bool hasPush = false;
    bool hasOAuth = false;
    // Set true by any SECURITY element, whatever its attributes say.
    bool hasSpeech = false;

    std::string pushServer;
    // Written by both the PAYMENTS and the PURCHASING elements; whichever comes later in the file
    // wins.
    std::string paymentServer;
    std::string paymentCallback;
    std::string paymentMerchant;
    std::string paymentIcon;
    std::int32_t paymentsVersion = 0;
    std::string paymentsURL;

    // Filled from the OAUTH element and archived under "servicesVersion" and "servicesURL".
    std::int32_t oauthVersion = 0;
    std::string oauthURL;

    std::string siteURL;
    std::string siteIcon;
    std::string siteName;
    std::string siteBook;

    std::string amazonServer;
    std::string servicesServer;
    std::string promoServer;

    // Not set by any element reader; it only passes through the archive.
    bool bParsed = false;

    bool operator==(const AppConfig&) const = default;

    void encodeWithCoder(platform::Archive& archive) const;
    static AppConfig initWithCoder(const platform::Archive& archive);
};

using AppConfigPtr = std::shared_ptr<AppConfig>;
