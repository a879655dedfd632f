/*
 * Works out the folder that holds the program's data and the folders made inside it. dataRoot
 * returns the override set by setDataRoot, or else a subfolder of the XDG data home (or of
 * ~/.local/share); the override is read and written only under dataRootMutex. documents and
 * temporary create their folder on every call, log a failure and still return the path.
 * emptyTemporary clears the temporary folder's contents but keeps the folder.
 */
#include "platform/io/Paths.h"

#include "platform/runtime/Log.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

// An empty override means the default root is computed afresh on each dataRoot call.
std::mutex dataRootMutex;
fs::path dataRootOverride;

fs::path homeFolder() {
    // An empty HOME is passed over for the password database entry, and "/" is the last resort.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

fs::path defaultDataRoot() {
    fs::path dataHome;
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute()) {
        dataHome = xdg;
    } else {
        dataHome = homeFolder() / ".local" / "share";
    }
    return dataHome / "tolbin";
}

}  // namespace

fs::path Paths::documents() {
    const fs::path folder = dataRoot() / "Documents";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) logError("Paths: cannot create %s: %s", folder.c_str(), error.message().c_str());
    return folder;
}

void Paths::setDataRoot(const fs::path& folder) {
    fs::path normal;
    // E.g. "a/data/" with working folder /w becomes "/w/a/data/". Normalising keeps the trailing
    // separator, which leaves an empty filename, so parent_path gives "/w/a/data".
    if (!folder.empty()) {
        std::error_code error;
        normal = fs::absolute(folder, error);
        if (error) normal = folder;  // no working folder: keep the path as given
        normal = normal.lexically_normal();
        if (!normal.has_filename()) normal = normal.parent_path();  // "a/data/"
    }
    std::lock_guard lock(dataRootMutex);
    dataRootOverride = normal;
}

fs::path Paths::dataRoot() {
    std::lock_guard lock(dataRootMutex);
    return dataRootOverride.empty() ? defaultDataRoot() : dataRootOverride;
}

fs::path Paths::temporary() {
    const fs::path folder = dataRoot() / "tmp";
    std::error_code error;
    fs::create_directories(folder, error);
    // Made by an older version or by hand: the folder may hold uploads' bodies, so only we read it.
    if (!error) fs::permissions(folder, fs::perms::owner_all, error);
    if (error) logError("Paths: cannot create %s: %s", folder.c_str(), error.message().c_str());
    return folder;
}

void Paths::emptyTemporary() {
    const fs::path folder = temporary();
    std::error_code error;
    // A failed removal is logged and the loop goes on; an error from the iterator itself ends the
    // loop.
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        std::error_code removal;
        fs::remove_all(item->path(), removal);
        if (removal) logError("Paths: cannot remove %s: %s", item->path().c_str(), removal.message().c_str());
    }
    if (error) logError("Paths: cannot empty %s: %s", folder.c_str(), error.message().c_str());
}

}  // namespace platform
