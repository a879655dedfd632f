#pragma once

#include "core/config/AppConfig.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class Archive;
}

// One application or site of the companion browser's home grid. Texts the list does not give
// stay empty.
struct Bookmark {
    static constexpr const char* kClassName = "Bookmark";

    std::string name;
    std::string url;
    std::string imageurl;
    std::string appname;
    std::string relname;
    std::string appconfigurl;
    std::string webroot;
    std::string paypage;
    std::string buypage;
    std::string bookpage;
    // The application's parsed configuration; null until one was fetched and parsed.
    std::shared_ptr<AppConfig> appconfig;
    // A picture of the page taken when the user added the bookmark: PNG bytes, or empty.
    std::string uiImage;
    std::int64_t messages = 0;
    int percent = 0;  // download progress, never archived

    bool isApplication = false;
    bool isDeleted = false;
    bool isDownloading = false;
    bool isInstalling = false;
    bool isInstalled = false;
    bool isPrivate = false;
    bool isFeatured = false;
    bool isUserFav = false;
    bool hasPushOn = false;

    void encodeWithCoder(platform::Archive& archive) const;
    static std::shared_ptr<Bookmark> initWithCoder(const platform::Archive& archive);
};

using BookmarkPtr = std::shared_ptr<Bookmark>;
