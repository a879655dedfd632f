#include "platform/io/Files.h"

#include "platform/runtime/Log.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace platform::Files {
namespace {

// The name of a PendingFile's temporary file less its six random characters.
std::string temporaryPrefix(const fs::path& file) { return "." + file.filename().string() + ".tmp-"; }

constexpr size_t kMaxSegmentLength = 255;
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kOwnerOnlyFileMode = 0600;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// "a/b/" and "a/b" name the same place; comparisons work on the form without the separator.
fs::path withoutTrailingSeparator(fs::path path) {
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

// Absolute, ".." and "." removed first (so a missing folder followed by ".." cannot hide a
// link), then symbolic links of the existing part resolved.
std::optional<fs::path> canonicalPath(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return std::nullopt;
    const fs::path canonical = fs::weakly_canonical(absolute.lexically_normal(), error);
    if (error) return std::nullopt;
    return withoutTrailingSeparator(canonical);
}

// Like canonicalPath, but a symbolic link in the last place is kept as the link itself.
std::optional<fs::path> canonicalKeepingLast(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return std::nullopt;
    const fs::path normal = withoutTrailingSeparator(absolute.lexically_normal());
    if (!normal.has_filename()) return normal;
    const auto parent = canonicalPath(normal.parent_path());
    if (!parent) return std::nullopt;
    return *parent / normal.filename();
}

// Both paths canonical; compared by whole components so "/a/bc" is not below "/a/b".
bool isBelowOrAt(const fs::path& root, const fs::path& candidate) {
    const auto [rootEnd, candidateEnd] =
        std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return rootEnd == root.end();
}

bool isStrictlyBelow(const fs::path& root, const fs::path& candidate) {
    return isBelowOrAt(root, candidate) && candidate != root;
}

// After canonicalisation every link that is still on the path leads nowhere (or in a loop);
// following it later could create something outside root, so such paths are refused.
bool hasLinkBelow(const fs::path& root, const fs::path& candidate) {
    fs::path current = root;
    for (const fs::path& part : candidate.lexically_relative(root)) {
        if (part == ".") continue;
        current /= part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(current, error))) return true;
    }
    return false;
}

// "%2f" and "%5c": a separator hidden from the checks that read the text before decoding.
bool containsEncodedSeparator(std::string_view text) {
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '%') continue;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high >= 0 && low >= 0 && (high * 16 + low == '/' || high * 16 + low == '\\')) return true;
    }
    return false;
}

std::optional<fs::path> refusePath(const fs::path& root, std::string_view relative,
                                   const char* reason) {
    VTLog("Files: refused path '%.*s' under '%s': %s", static_cast<int>(relative.size()),
          relative.data(), root.c_str(), reason);
    return std::nullopt;
}

// The relative path decoded once, or nothing (logged) when its text alone refuses it.
std::optional<std::string> decodedRelative(const fs::path& root, std::string_view relative) {
    if (containsEncodedSeparator(relative)) return refusePath(root, relative, "encoded separator");
    std::string decoded = percentDecode(relative);
    if (decoded.find('\0') != std::string::npos) return refusePath(root, relative, "NUL");
    if (fs::path(decoded).is_absolute()) return refusePath(root, relative, "absolute");
    return decoded;
}

// confine settles ".." on the text before it looks at the disk; the kernel would follow a
// link first and climb from where it leads, so such paths go the way of confine.
bool hasParentSegment(std::string_view path) {
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// One lookup that the kernel keeps below folder: "..", absolute links and links leading out
// fail with EXDEV instead of leaving it. -1 with errno ENOSYS where the kernel has no openat2.
int openBeneath(int folder, const std::string& relative) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
#else
    (void)folder;
    (void)relative;
    errno = ENOSYS;
    return -1;
#endif
}

// Replacing a file keeps who may read it (a 0600 secret stays 0600).
mode_t modeForReplacing(const fs::path& file, NewFileAccess access) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 0777;
    return access == NewFileAccess::OwnerOnly ? kOwnerOnlyFileMode : kNewFileMode;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool failWrite(const fs::path& file, const char* step) {
    VTLog("Files: writing '%s' failed at %s: %s", file.c_str(), step, std::strerror(errno));
    return false;
}

}  // namespace

bool isSafeSegment(std::string_view name) {
    if (name.empty() || name.size() > kMaxSegmentLength || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == '\\' || isControl(c); });
}

std::string percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = (text[i] == '%' && i + 2 < text.size()) ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool isUnder(const fs::path& root, const fs::path& candidate) {
    const auto canonicalRoot = canonicalPath(root);
    const auto canonicalCandidate = canonicalPath(candidate);
    return canonicalRoot && canonicalCandidate && isBelowOrAt(*canonicalRoot, *canonicalCandidate);
}

std::optional<fs::path> canonicalUnder(const fs::path& root, const fs::path& candidate) {
    const auto canonicalRoot = canonicalPath(root);
    const auto canonicalCandidate = canonicalPath(candidate);
    if (!canonicalRoot || !canonicalCandidate || !isBelowOrAt(*canonicalRoot, *canonicalCandidate)) return std::nullopt;
    if (hasLinkBelow(*canonicalRoot, *canonicalCandidate)) return std::nullopt;
    return canonicalCandidate;
}

std::optional<fs::path> confine(const fs::path& root, std::string_view relative) {
    const auto decoded = decodedRelative(root, relative);
    if (!decoded) return std::nullopt;
    const auto canonicalRoot = canonicalPath(root);
    if (!canonicalRoot) return refusePath(root, relative, "root cannot be resolved");
    const auto candidate = canonicalPath(*canonicalRoot / *decoded);
    if (!candidate || !isBelowOrAt(*canonicalRoot, *candidate)) {
        return refusePath(root, relative, "outside root");
    }
    if (hasLinkBelow(*canonicalRoot, *candidate)) {
        return refusePath(root, relative, "dangling symbolic link");
    }
    return candidate;
}

ConfinedFolder::ConfinedFolder(fs::path root) : root_(std::move(root)) {}

ConfinedFolder::~ConfinedFolder() {
    if (const int fd = folder_.load(); fd >= 0) ::close(fd);
}

int ConfinedFolder::openForReading(std::string_view relative) const {
    const auto decoded = decodedRelative(root_, relative);
    if (!decoded) return -1;
    if (const int fd = folder(); fd >= 0 && !hasParentSegment(*decoded)) {
        const int file = openBeneath(fd, *decoded);
        if (file >= 0) return file;
    }
    // Whatever the single step could not open, confine settles exactly as elsewhere.
    const auto path = confine(root_, relative);
    return path ? ::open(path->c_str(), kReadFlags) : -1;
}

// Opened on first use and kept: a missing folder is looked for again on the next call.
int ConfinedFolder::folder() const {
    int fd = folder_.load(std::memory_order_acquire);
    if (fd >= 0) return fd;
    const int opened = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return -1;
    if (folder_.compare_exchange_strong(fd, opened, std::memory_order_acq_rel)) return opened;
    ::close(opened);  // another thread was first
    return fd;
}

PendingFile::PendingFile(const fs::path& file, NewFileAccess access) : file_(file) {
    if (!file.has_filename()) {
        failWrite(file, "naming the file");
        return;
    }
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        VTLog("Files: cannot create '%s': %s", folder.c_str(), error.message().c_str());
        return;
    }
    temporary_ = (folder / (temporaryPrefix(file) + "XXXXXX")).string();
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
        failWrite(file, "creating the temporary file");
        return;
    }
    if (::fchmod(fd_, modeForReplacing(file, access)) != 0) failed_ = true;
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

bool PendingFile::append(std::string_view data) {
    if (fd_ < 0 || failed_) return false;
    failed_ = !writeAll(fd_, data);
    if (!failed_) size_ += static_cast<std::int64_t>(data.size());
    return !failed_;
}

bool PendingFile::commit() {
    if (fd_ < 0) return false;
    const bool written = !failed_ && ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    committed_ = written && closed && std::rename(temporary_.c_str(), file_.c_str()) == 0;
    if (!committed_) return failWrite(file_, "writing or renaming");
    return true;
}

void removeLeftoverTemporaries(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const std::string prefix = temporaryPrefix(file);
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.rfind(prefix, 0) != 0) continue;
        if (!entry->is_regular_file(error) || entry->is_symlink(error)) continue;
        std::error_code removal;
        if (fs::remove(entry->path(), removal)) VTLog("Files: removed '%s', left by a write that never ended", name.c_str());
    }
}

bool writeAtomic(const fs::path& file, std::string_view data, NewFileAccess access) {
    PendingFile pending(file, access);
    return pending.isOpen() && pending.append(data) && pending.commit();
}

bool writePrivate(const fs::path& file, std::string_view data) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) {
        logError("Files: cannot make '%s' private: %s", folder.c_str(), error.message().c_str());
        return false;
    }
    // A replaced file keeps its mode, so one written open by an older version is closed first.
    if (fs::exists(file, error)) {
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    }
    return writeAtomic(file, data, NewFileAccess::OwnerOnly);
}

bool moveAside(const fs::path& file) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string stem = file.string() + ".corrupt-" + stamp;
    fs::path aside = stem;
    for (int n = 2; fs::exists(aside); ++n) aside = stem + "-" + std::to_string(n);
    std::error_code error;
    fs::rename(file, aside, error);
    if (error) {
        logError("%s is damaged and could not be moved aside: %s", file.c_str(), error.message().c_str());
        return false;
    }
    logError("%s is damaged; moved aside to %s", file.c_str(), aside.c_str());
    return true;
}

std::optional<std::string> readFile(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return contents;
}

namespace {

// The file is copied under a temporary name beside its destination and then renamed over it, so
// that a copy cut short (a full disk) leaves neither a partial file nor a changed destination.
void copyFileWhole(const fs::path& from, const fs::path& to, std::error_code& error) {
    std::string temporary = (to.parent_path() / ("." + to.filename().string() + ".copy-XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return;
    }
    ::close(fd);
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(temporary, to, error);
    std::error_code ignored;
    if (error) fs::remove(temporary, ignored);
}

}  // namespace

// A folder copied anew is removed again when its copy fails; one that was there keeps what the
// copy wrote into it, each file of it whole.
bool copy(const fs::path& from, const fs::path& to) {
    std::error_code error;
    const fs::file_status source = fs::status(from, error);
    if (fs::is_directory(source)) {
        std::error_code absent;
        const bool existed = fs::exists(to, absent);
        fs::create_directories(to, error);
        if (!error) {
            fs::copy(from, to,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                         fs::copy_options::copy_symlinks,
                     error);
        }
        std::error_code ignored;
        if (error && !existed) fs::remove_all(to, ignored);
    } else if (fs::is_regular_file(source)) {
        if (to.has_parent_path()) fs::create_directories(to.parent_path(), error);
        if (!error) copyFileWhole(from, to, error);
    } else {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (error) {
        VTLog("Files: copying '%s' to '%s' failed: %s", from.c_str(), to.c_str(),
              error.message().c_str());
        return false;
    }
    return true;
}

bool move(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        VTLog("Files: moving '%s' to '%s' failed: %s", from.c_str(), to.c_str(),
              error.message().c_str());
        return false;
    }
    return true;
}

bool removeUnder(const fs::path& root, const fs::path& target) {
    const auto canonicalRoot = canonicalPath(root);
    const auto resolved = canonicalKeepingLast(target);
    if (!canonicalRoot || !resolved || !isStrictlyBelow(*canonicalRoot, *resolved)) {
        VTLog("Files: refused to remove '%s': not below '%s'", target.c_str(), root.c_str());
        return false;
    }
    std::error_code error;
    fs::remove_all(*resolved, error);
    if (error) {
        VTLog("Files: removing '%s' failed: %s", resolved->c_str(), error.message().c_str());
        return false;
    }
    return true;
}

std::optional<fs::path> firstFreeNumberedName(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    for (int number = 1;; ++number) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", number);
        const std::string name = std::string(prefix) + digits + std::string(suffix);
        if (!isSafeSegment(name)) return std::nullopt;
        const auto path = folder / name;
        std::error_code unreadable;
        const bool taken = fs::exists(path, unreadable);
        if (unreadable) return std::nullopt;
        if (!taken) return path;
    }
}

}  // namespace platform::Files
