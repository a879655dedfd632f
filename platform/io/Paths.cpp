#include "platform/io/Paths.h"

#include "platform/runtime/Log.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::mutex dataRootMutex;
fs::path dataRootOverride;

fs::path homeFolder() {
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

// The process's private temporary folder, removed with everything in it at exit.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string pattern = (tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp")) / "tolbin-XXXXXX";
        if (mkdtemp(pattern.data())) {
            path_ = pattern;
        } else {
            logError("Paths: cannot make a temporary folder from %s: %s", pattern.c_str(), std::strerror(errno));
        }
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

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
    static const TemporaryFolder folder;
    return folder.path();
}

}  // namespace platform
