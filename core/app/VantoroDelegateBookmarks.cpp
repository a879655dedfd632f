// Companion-browser mode: the bookmark list at start-up and each bookmark's files.
#include "core/app/VantoroDelegate.h"

#include "core/cache/PackageInstall.h"
#include "core/companion/BookmarkConfigParser.h"
#include "core/config/AppCache.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/UserDefaults.h"
#include "platform/io/XmlSax.h"
#include "platform/runtime/Log.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShippedList = "bookmarks.xml";
// An icon host that drops a request now and then still gets its icon shown.
constexpr int kIconFetches = 3;

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool createFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) platform::logError("processBookmark: cannot create %s: %s", folder.c_str(), error.message().c_str());
    return !error;
}

std::optional<std::string> fetchIcon(const std::string& url) {
    for (int fetch = 0; fetch < kIconFetches; ++fetch) {
        if (auto picture = PackageInstall::download(url)) return picture;
    }
    return std::nullopt;
}

fs::path archiveFile() {
    return AppCache::documentsFolder() / BookmarkArchive::kFileName;
}

// The copy of the shipped list the first start reads: there until that start's list is saved.
fs::path firstStartMarker() {
    return AppCache::documentsFolder() / kShippedList;
}

// Nothing when there is no archive, or a damaged one, which is kept for inspection.
std::optional<std::vector<BookmarkPtr>> readArchive() {
    const fs::path archive = archiveFile();
    if (!present(archive)) return std::nullopt;
    if (auto stored = BookmarkArchive::read(archive)) return stored;
    platform::Files::moveAside(archive);
    return std::nullopt;
}

// Fills the list from a shipped list's text; false when the text is no readable list.
bool readBookmarkList(BookmarkConfig& config, const std::string& xml) {
    BookmarkConfigParser parser;
    parser.setConfigBeingParsed(&config);
    return platform::XmlSax::parse(xml, parser);
}

}  // namespace

void VantoroDelegate::processBookmark(Bookmark& bookmark) {
    const auto dataFolder = AppCache::appDataFolder(bookmark.appname, bookmark.relname);
    const auto webFolder = AppCache::appWebFolder(bookmark.appname, bookmark.relname);
    if (!dataFolder || !webFolder) {
        platform::logError("processBookmark: \"%s\" names no application folder (\"%s\", \"%s\"); left without files",
                           bookmark.name.c_str(), bookmark.appname.c_str(), bookmark.relname.c_str());
        return;
    }
    VTLog("processBookmark: \"%s\" in %s", bookmark.name.c_str(), dataFolder->c_str());
    const fs::path paymentsFolder = *webFolder / AppCache::kPaymentsFolder;
    if (!createFolder(*dataFolder) || !createFolder(paymentsFolder)) return;

    if (bookmark.imageurl.empty() && bookmark.appconfig) bookmark.imageurl = bookmark.appconfig->siteIcon;
    const fs::path icon = *dataFolder / AppCache::kMerchantIcon;
    if (bookmark.imageurl.empty() || present(icon)) return;
    const auto picture = fetchIcon(bookmark.imageurl);
    if (!picture) return;  // tried again at the next start, as the icon is still missing
    platform::Files::writeAtomic(icon, *picture);
    platform::Files::writeAtomic(paymentsFolder / AppCache::kMerchantIcon, *picture);
}

bool VantoroDelegate::parseBookmarks(BookmarkConfig& config) {
    const auto xml = platform::Files::readFile(firstStartMarker());
    if (!xml || !readBookmarkList(config, *xml)) {
        platform::logError("parseBookmarks: no readable %s", std::string(kShippedList).c_str());
        return false;
    }
    prepareBookmarks(config);
    return true;
}

void VantoroDelegate::prepareBookmarks(BookmarkConfig& config) {
    for (const auto& bookmark : config.bookmarks) {
        bookmark->isFeatured = true;
        processBookmark(*bookmark);
        const auto dataFolder = AppCache::appDataFolder(bookmark->appname, bookmark->relname);
        if (!dataFolder) continue;
        const fs::path file = *dataFolder / AppCache::kConfigFile;
        if (!bookmark->appconfigurl.empty() && !present(file)) {
            if (const auto answer = PackageInstall::download(bookmark->appconfigurl)) {
                platform::Files::writeAtomic(file, *answer);
            }
        }
        if (!present(file)) continue;
        if (auto parsed = parseAppConfig(file.string()); parsed && parsed->bParsed) bookmark->appconfig = parsed;
    }
}

// A first start that was stopped before its list was saved left its copy of the shipped list:
// that start is taken up again, and what the archive holds meanwhile (a favourite) is kept.
VantoroDelegate::LoadedBookmarks VantoroDelegate::loadBookmarks() {
    auto stored = readArchive();
    if (stored && !present(firstStartMarker())) return {BookmarkConfig{std::move(*stored), bookSequence}, true};
    auto shipped = readShippedBookmarks();
    LoadedBookmarks loaded{shipped ? std::move(*shipped) : BookmarkConfig{}, shipped.has_value()};
    if (stored) mergeBookmarks(loaded.list.bookmarks, *stored);
    return loaded;
}

// The copy is written whole or not at all, so that a stop meanwhile leaves no half list behind.
// Where it cannot be written (a full disk), the list is read from the bundle all the same; a list
// that cannot be read at all is no list: nothing.
std::optional<BookmarkConfig> VantoroDelegate::readShippedBookmarks() {
    BookmarkConfig config;
    const fs::path copy = firstStartMarker();
    const auto copied = platform::Files::readFile(copy);
    if (!copied || !readBookmarkList(config, *copied)) {
        config = BookmarkConfig{};
        const auto shipped = platform::Bundle::main().pathForResource("bookmarks", "xml");
        const auto text = shipped ? platform::Files::readFile(*shipped) : std::nullopt;
        if (!text || !readBookmarkList(config, *text)) {
            platform::logError("parseBookmarks: no readable %s; the first start is taken up again at the next",
                               std::string(kShippedList).c_str());
            return std::nullopt;
        }
        if (!platform::Files::writeAtomic(copy, *text)) {
            platform::logError("readShippedBookmarks: no copy of %s could be written; read from the bundle",
                               std::string(kShippedList).c_str());
        }
    }
    prepareBookmarks(config);
    platform::UserDefaults::standard().setInteger(AppDefaultsKey::bookSequence, config.sequence);
    return config;
}

void VantoroDelegate::saveLoadedBookmarks() {
    if (saveBookmarks()) platform::Files::removeUnder(AppCache::documentsFolder(), firstStartMarker());
}
