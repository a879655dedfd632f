/*
 * Writes a Bookmark to a keyed archive and reads it back, with its text and flag fields driven by
 * two tables of archive key and member pointer. Both directions walk the same tables, so adding a
 * row to either table adds the field to both. The configuration goes in as a nested archive tagged
 * with its class name. The picture goes in as base64 text. The message count is written under its
 * own key.
 */
#include "core/companion/Bookmark.h"

#include "platform/io/Archive.h"
#include "platform/io/Crypto.h"

#include <utility>

namespace {

// Archive keys; encoding and decoding both walk these tables, so a key is never written under
// one name and read under another.
template <typename Field>
using KeyedField = std::pair<const char*, Field Bookmark::*>;

// Member pointers let one loop assign whichever string field a row names.
const KeyedField<std::string> kTexts[] = {
    {"name", &Bookmark::name},
    {"url", &Bookmark::url},
    {"image", &Bookmark::imageurl},
    {"appname", &Bookmark::appname},
    {"relname", &Bookmark::relname},
    {"appconfigurl", &Bookmark::appconfigurl},
    {"webroot", &Bookmark::webroot},
    {"paypage", &Bookmark::paypage},
    {"buypage", &Bookmark::buypage},
    {"bookpage", &Bookmark::bookpage},
};

// The order is free, since every flag is written and read by its key.
const KeyedField<bool> kFlags[] = {
    {"isapplication", &Bookmark::isApplication},
    {"isdeleted", &Bookmark::isDeleted},
    {"isdownloading", &Bookmark::isDownloading},
    {"isinstalling", &Bookmark::isInstalling},
    {"isinstalled", &Bookmark::isInstalled},
    {"isprivate", &Bookmark::isPrivate},
    {"isfeatured", &Bookmark::isFeatured},
    {"isuserfav", &Bookmark::isUserFav},
    {"haspushon", &Bookmark::hasPushOn},
};

constexpr const char* kConfigKey = "appconfig";
constexpr const char* kConfigClass = "AppConfig";
constexpr const char* kImageKey = "uiImage";
constexpr const char* kMessagesKey = "messages";

}  // namespace

void Bookmark::encodeWithCoder(platform::Archive& archive) const {
    for (const auto& [key, field] : kTexts) archive.encodeString(key, this->*field);
    for (const auto& [key, field] : kFlags) archive.encodeBool(key, this->*field);
    archive.encodeInt(kMessagesKey, messages);
    // Without a configuration the key is not written at all.
    if (appconfig) {
        platform::Archive coded(kConfigClass);
        appconfig->encodeWithCoder(coded);
        archive.encodeArchive(kConfigKey, coded);
    }
    // An empty picture writes no key, which keeps bookmarks without a picture smaller.
    if (!uiImage.empty()) archive.encodeString(kImageKey, platform::Crypto::base64Encode(uiImage));
}

std::shared_ptr<Bookmark> Bookmark::initWithCoder(const platform::Archive& archive) {
    auto bookmark = std::make_shared<Bookmark>();
    for (const auto& [key, field] : kTexts) (*bookmark).*field = archive.decodeString(key);
    for (const auto& [key, field] : kFlags) (*bookmark).*field = archive.decodeBool(key);
    // The download progress is not restored; a decoded bookmark starts at 0 percent.
    bookmark->messages = archive.decodeInt(kMessagesKey);
    // A missing configuration decodes as an archive of no class.
    if (const auto coded = archive.decodeArchive(kConfigKey); coded.className() == kConfigClass) {
        bookmark->appconfig = std::make_shared<AppConfig>(AppConfig::initWithCoder(coded));
    }
    // If the text does not decode as base64, the picture is left empty instead of the load
    // failing.
    bookmark->uiImage = platform::Crypto::base64Decode(archive.decodeString(kImageKey)).value_or("");
    return bookmark;
}
