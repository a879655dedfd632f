/*
 * Carries out the page's file-system actions on disk. Each action reads its callback id and
 * arguments, turns every page path into a confined path through FileRoots, checks the request,
 * acts through POSIX and std::filesystem calls and answers through succeed or fail. Entries go out
 * as the JSON of getDirectoryEntry, cast on the page by the window.localFileSystem functions named
 * below. Failures carry a W3C file error code; errno is first mapped to a platform error number,
 * which the per-operation mappings turn into that code.
 */
#include "PhoneGap/PGFile.h"

#include "PhoneGap/DictionaryExtension.h"
#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PluginResult.h"
#include "PhoneGap/UriText.h"
#include "core/bridge/PercentText.h"
#include "core/localserver/MimeTypes.h"
#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "platform/io/Json.h"
#include "platform/runtime/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using Status = PluginResultStatus;

// The page-side functions each result is passed through, so the page receives file-system, entry,
// entry-list, metadata and error objects rather than plain JSON.
constexpr const char* kCastFileSystem = "window.localFileSystem._castFS";
constexpr const char* kCastEntry = "window.localFileSystem._castEntry";
constexpr const char* kCastEntries = "window.localFileSystem._castEntries";
constexpr const char* kCastDate = "window.localFileSystem._castDate";
constexpr const char* kCastError = "window.localFileSystem._castError";

// A page's number as the bridge hands it on: JavaScript's text of a finite number.
std::optional<double> pageNumber(const std::string& text) {
    // from_chars must consume the whole text and give a finite value: "12.5" gives 12.5, while
    // "12px", "" and an infinity give nothing.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A whole number that is not negative; beyond 64 bits it stays the largest.
std::optional<std::uint64_t> unsignedWhole(double value) {
    // Negatives and fractions are refused: 3.0 gives 3, while 3.5 and -1 give nothing.
    if (value < 0 || value != std::floor(value)) return std::nullopt;
    // 0x1p64 is 2^64. Casting a double at or above it to uint64_t would be undefined, so such
    // values become UINT64_MAX instead.
    if (value >= 0x1p64) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

std::optional<std::uint64_t> wholeNumber(const std::string& text) {
    const auto value = pageNumber(text);
    return value ? unsignedWhole(*value) : std::nullopt;
}

// The size a page asks for, read as a whole number: none is 0, a fraction is cut off.
std::optional<std::uint64_t> requestedSize(const std::string& text) {
    // An empty size counts as a request for no space at all.
    if (text.empty()) return 0;
    const auto value = pageNumber(text);
    // The floor comes before the whole-number check, so 10.7 gives 10, but -0.5 floors to -1 and
    // is refused.
    return value ? unsignedWhole(std::floor(*value)) : std::nullopt;
}

// The page's flags arrive as booleans, or as 1 where a caller sets them itself.
bool flag(const nlohmann::json& options, const char* key) {
    if (!options.is_object()) return false;
    const auto found = options.find(key);
    if (found == options.end()) return false;
    // {"create": true} and {"create": 1} both count as set. A string "true", null or a missing key
    // does not, and options that are not an object set no flag.
    return (found->is_boolean() && found->get<bool>()) || (found->is_number() && found->get<double>() != 0);
}

double millisecondsSince1970(const struct timespec& time) {
    // Seconds scaled to milliseconds plus the nanoseconds in milliseconds: tv_sec 2 with tv_nsec
    // 500000 gives 2000.5.
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_nsec) / 1e6;
}

int clampedToInt(std::uint64_t value) {
    // Sizes above INT_MAX are answered as INT_MAX, because the int result could not hold them.
    return static_cast<int>(std::min<std::uint64_t>(value, INT_MAX));
}

bool isValidUtf8(const std::string& bytes) {
    // Holds only when replaceInvalidUtf8 leaves the bytes exactly as they were.
    return replaceInvalidUtf8(bytes) == bytes;
}

// New items are made below a parent that confine has checked, never through a link.
bool createItem(const fs::path& path, bool directory) {
    // mkdir fails when anything already exists at the path, so an existing item is never reported
    // as created.
    if (directory) return ::mkdir(path.c_str(), 0755) == 0;
    // O_EXCL fails when the name already exists, and O_NOFOLLOW refuses a link at the last
    // component. The file is closed at once and left empty.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The last component of a page's path, as the page reads it: "a/b/" names "b".
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    // The guard on size keeps "/" itself from being stripped to nothing.
    return fs::path(path).filename().string();
}

bool hasItems(const fs::path& folder) {
    std::error_code error;
    // An unreadable folder makes the iterator equal to end, so it counts as empty.
    return fs::directory_iterator(folder, error) != fs::directory_iterator();
}

// The first count bytes of file (all of a shorter one, none of a missing one) into replacement.
bool copyHead(const fs::path& file, std::uint64_t count, platform::Files::PendingFile& replacement) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A missing file yields an empty head and success, so writeToFile can make a new file. Any
    // other open failure fails the copy.
    if (fd < 0) return errno == ENOENT;
    char buffer[64 * 1024];
    bool copied = true;
    // Reads in chunks of at most 64 KiB until count bytes are copied. An EINTR is retried; end of
    // file before count only shortens the head; a read error or a failed append stops with false.
    while (copied && count > 0) {
        const ssize_t read = ::read(fd, buffer, std::min<std::uint64_t>(count, sizeof buffer));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) {
            copied = read == 0;
            break;
        }
        copied = replacement.append(std::string_view(buffer, static_cast<std::size_t>(read)));
        count -= static_cast<std::uint64_t>(read);
    }
    ::close(fd);
    return copied;
}

}  // namespace

void PGFile::requestFileSystem(const Arguments& arguments, const Options&) {
    const std::string& callbackId = arguments.at(0);
    const auto type = wholeNumber(arguments.at(1));
    const auto size = requestedSize(arguments.at(2));
    // Type 0 is the temporary file system and 1 the persistent one. Any other type, or an
    // unreadable size, is answered NOT_FOUND.
    if (!type || *type > 1 || !size) return fail(callbackId, kNotFound);
    const bool persistent = *type == 1;
    const fs::path root = persistent ? FileRoots::persistent() : FileRoots::temporary();
    // When the free space cannot be read it counts as 0, so only a request for size 0 then passes.
    if (checkFreeDiskSpace(root).value_or(0) < *size) return fail(callbackId, kQuotaExceeded);
    const nlohmann::json fileSystem = {{"name", persistent ? "persistent" : "temporary"},
                                       {"root", getDirectoryEntry(root, true)}};
    succeed(callbackId, PluginResult::resultWithStatusMessageAsDictionaryCast(Status::Ok, fileSystem, kCastFileSystem));
}

void PGFile::resolveLocalFileSystemURI(const Arguments& arguments, const Options&) {
    const std::string& callbackId = arguments.at(0);
    // An address FileRoots cannot turn into a path is an encoding error. One that resolves outside
    // the roots is a security error.
    const auto pathText = FileRoots::pathOfFileAddress(arguments.at(1));
    if (!pathText) return fail(callbackId, kEncoding);
    const auto path = FileRoots::confine(*pathText);
    if (!path) return fail(callbackId, kSecurity);
    std::error_code error;
    const auto status = fs::status(*path, error);
    if (!fs::exists(status)) return fail(callbackId, kNotFound);
    succeed(callbackId, PluginResult::resultWithStatusMessageAsDictionaryCast(
                            Status::Ok, getDirectoryEntry(*path, fs::is_directory(status)), kCastEntry));
}

void PGFile::getDirectory(const Arguments& arguments, const Options& options) {
    getEntry(arguments, true, options.values());
}

void PGFile::getFile(const Arguments& arguments, const Options& options) {
    // getFile makes a directory only when the page sets "getDir"; getDirectory always asks for
    // one.
    getEntry(arguments, flag(options.values(), "getDir"), options.values());
}

void PGFile::getEntry(const Arguments& arguments, bool wantsDirectory, const nlohmann::json& options) {
    const std::string& callbackId = arguments.at(0);
    const std::string& name = arguments.at(2);
    // A name must be given and hold no ':'.
    if (name.empty() || name.find(':') != std::string::npos) return fail(callbackId, kEncoding);
    const auto path = entryPath(arguments.at(1), name);
    if (!path) return fail(callbackId, kSecurity);

    const bool create = flag(options, "create");
    std::error_code error;
    const auto status = fs::status(*path, error);
    const bool exists = fs::exists(status);
    // The checks run in this order: a kind mismatch matters only without "create"; a missing item
    // needs "create"; an existing one with "create" and "exclusive" is PATH_EXISTS; a creation
    // that fails is ABORT.
    if (exists && fs::is_directory(status) != wantsDirectory && !create) return fail(callbackId, kTypeMismatch);
    if (!exists && !create) return fail(callbackId, kNotFound);
    if (exists && create && flag(options, "exclusive")) return fail(callbackId, kPathExists);
    if (!exists && !createItem(*path, wantsDirectory)) return fail(callbackId, kAbort);
    succeed(callbackId, PluginResult::resultWithStatusMessageAsDictionaryCast(
                            Status::Ok, getDirectoryEntry(*path, wantsDirectory), kCastEntry));
}

std::optional<fs::path> PGFile::entryPath(const std::string& directory, const std::string& name) {
    // With directory "/D/x", name "y" becomes "/D/x/y". A name starting with "/" that already
    // spells a path under a root is taken whole.
    if (!name.starts_with('/')) return FileRoots::confine(directory + "/" + name);
    if (FileRoots::spellsPathUnderARoot(name)) return FileRoots::confine(name);
    // As the W3C interface reads it: from the root of the directory's file system.
    const auto confinedDirectory = FileRoots::confine(directory);
    if (!confinedDirectory) return std::nullopt;
    // Otherwise "/y" is joined to the root FileRoots::rootOf gives for the directory, and the
    // result is confined again.
    return FileRoots::confine(FileRoots::rootOf(*confinedDirectory).string() + name);
}

void PGFile::getParent(const Arguments& arguments, const Options&) {
    const auto path = pathArgument(arguments, 1);
    if (!path) return;
    // A root is its own parent, so the page can never climb above a file system.
    const fs::path parent = FileRoots::isRoot(*path) ? *path : path->parent_path();
    std::error_code error;
    const auto status = fs::status(parent, error);
    if (!fs::exists(status)) return fail(arguments.at(0), kNotFound);
    succeed(arguments.at(0), PluginResult::resultWithStatusMessageAsDictionaryCast(
                                 Status::Ok, getDirectoryEntry(parent, fs::is_directory(status)), kCastEntry));
}

void PGFile::getMetadata(const Arguments& arguments, const Options&) {
    const auto path = pathArgument(arguments, 1);
    if (!path) return;
    struct stat info {};
    // stat follows links. errno goes through the platform error number: ENOENT answers NOT_FOUND
    // and every other error ABORT.
    if (::stat(path->c_str(), &info) != 0) return fail(arguments.at(0), metadataErrorCode(platformErrorNumber(errno)));
    const nlohmann::json metadata = {{"modificationTime", millisecondsSince1970(info.st_mtim)}};
    succeed(arguments.at(0), PluginResult::resultWithStatusMessageAsDictionaryCast(Status::Ok, metadata, kCastDate));
}

void PGFile::getFileMetadata(const Arguments& arguments, const Options&) {
    const auto path = pathArgument(arguments, 1);
    if (!path) return;
    struct stat info {};
    // A directory is answered NOT_FOUND here, because only files have file metadata; "type" is
    // always sent empty.
    if (::stat(path->c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return fail(arguments.at(0), kNotFound);
    const nlohmann::json metadata = {{"size", static_cast<std::uint64_t>(info.st_size)},
                                     {"fullPath", path->string()},
                                     {"type", ""},
                                     {"name", path->filename().string()},
                                     {"lastModifiedDate", millisecondsSince1970(info.st_mtim)}};
    succeed(arguments.at(0), PluginResult::resultWithStatusMessageAsDictionaryCast(Status::Ok, metadata, kCastDate));
}

void PGFile::remove(const Arguments& arguments, const Options&) { removeItem(arguments, false); }

void PGFile::removeRecursively(const Arguments& arguments, const Options&) { removeItem(arguments, true); }

void PGFile::removeItem(const Arguments& arguments, bool recursively) {
    const std::string& callbackId = arguments.at(0);
    const auto path = pathArgument(arguments, 1);
    if (!path) return;
    // A root can never be removed, even with its contents.
    if (FileRoots::isRoot(*path)) return fail(callbackId, kNoModificationAllowed);
    std::error_code error;
    const auto status = fs::status(*path, error);
    if (!fs::exists(status)) return fail(callbackId, kNotFound);
    // A plain remove refuses a folder that still has items, rather than deleting what it holds.
    if (!recursively && fs::is_directory(status) && hasItems(*path)) return fail(callbackId, kInvalidModification);
    if (recursively) {
        fs::remove_all(*path, error);
    } else {
        fs::remove(*path, error);
    }
    // For example, EROFS maps to kNoWritePermission and is answered NO_MODIFICATION_ALLOWED,
    // ENOENT is NOT_FOUND, and an unmapped errno is ABORT.
    if (error) return fail(callbackId, removalErrorCode(platformErrorNumber(error.value())));
    succeed(callbackId, PluginResult::resultWithStatusMessageAsString(Status::Ok, "OK"));
}

void PGFile::copyTo(const Arguments& arguments, const Options& options) { transfer(arguments, options, false); }

void PGFile::moveTo(const Arguments& arguments, const Options& options) { transfer(arguments, options, true); }

void PGFile::transfer(const Arguments& arguments, const Options& options, bool move) {
    const std::string& callbackId = arguments.at(0);
    // The destination folder comes in the options as "fullPath". Without a string there, the
    // answer is NOT_FOUND.
    if (!valueForKeyIsString(options.values(), "fullPath")) return fail(callbackId, kNotFound);
    // The page library sends an empty name when the page gave none.
    const std::string newName = arguments.at(2).empty() ? lastPathComponent(arguments.at(1)) : arguments.at(2);
    // One segment only: "../tmp" would put the item over a root or beside the file systems.
    if (!platform::Files::isSafeSegment(newName) || newName.find(':') != std::string::npos) {
        return fail(callbackId, kEncoding);
    }
    // The source and the destination joined with the new name are each confined; either one
    // outside the roots gives a security error.
    const auto source = FileRoots::confine(arguments.at(1));
    const auto destination = FileRoots::confine(options.values()["fullPath"].get<std::string>());
    const auto target = destination ? FileRoots::confine((*destination / newName).string()) : std::nullopt;
    if (!source || !target) return fail(callbackId, kSecurity);
    // The roots hold every application's files: none is moved away, nothing replaces one.
    if ((move && FileRoots::isRoot(*source)) || FileRoots::isRoot(*target)) {
        return fail(callbackId, kNoModificationAllowed);
    }
    // Copying or moving an item onto itself is refused before anything on disk is read.
    if (*target == *source) return fail(callbackId, kInvalidModification);

    std::error_code error;
    const auto sourceStatus = fs::status(*source, error);
    const auto targetStatus = fs::status(*target, error);
    // The destination must be an existing directory, and the source must exist.
    if (!fs::exists(sourceStatus) || !fs::is_directory(*destination, error)) return fail(callbackId, kNotFound);
    const bool sourceIsDirectory = fs::is_directory(sourceStatus);
    const bool targetExists = fs::exists(targetStatus);
    const bool targetIsDirectory = fs::is_directory(targetStatus);
    // Compared by whole components: "/D/a" may go into "/D/ab/a".
    if (sourceIsDirectory && ((targetExists && !targetIsDirectory) || platform::Files::isUnder(*source, *target))) {
        return fail(callbackId, kInvalidModification);
    }
    if (move) {
        // A move may land on an existing directory only when the source is a directory too and the
        // target is empty; a file never replaces a folder.
        if (targetIsDirectory && (!sourceIsDirectory || hasItems(*target))) return fail(callbackId, kInvalidModification);
        // rename(2) replaces the target in one step, so a failed move loses nothing.
        if (::rename(source->c_str(), target->c_str()) != 0) error.assign(errno, std::generic_category());
    } else {
        // A copy never overwrites: any existing target is refused.
        if (targetExists) return fail(callbackId, kInvalidModification);
        // Copies whole trees, and copies links as links instead of following them out of the
        // roots.
        fs::copy(*source, *target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        std::error_code ignored;
        if (error) fs::remove_all(*target, ignored);  // no half copy left behind
    }
    // Read errors map to NOT_READABLE, a full disk to QUOTA_EXCEEDED, no permission to
    // NO_MODIFICATION_ALLOWED, and anything else to INVALID_MODIFICATION.
    if (error) return fail(callbackId, copyOrMoveErrorCode(platformErrorNumber(error.value())));
    succeed(callbackId, PluginResult::resultWithStatusMessageAsDictionaryCast(
                            Status::Ok, getDirectoryEntry(*target, sourceIsDirectory), kCastEntry));
}

void PGFile::readEntries(const Arguments& arguments, const Options&) {
    const auto path = pathArgument(arguments, 1);
    if (!path) return;
    PluginResult::JsonTexts entries;
    std::error_code error;
    // Iteration stops at the first error, and that error turns the whole answer into NOT_FOUND,
    // with no partial listing.
    for (fs::directory_iterator item(*path, error), end; !error && item != end; item.increment(error)) {
        // A name the page cannot spell is left out: U+FFFD in its place would address another file.
        if (!isValidUtf8(item->path().filename().string())) {
            VTLog("PGFile: left '%s' out of the listing: its name is not UTF-8", item->path().c_str());
            continue;
        }
        std::error_code ignored;
        // Each entry is written out as JSON text and the list is cast by _castEntries. An item
        // whose kind cannot be read counts as a file.
        entries.push_back(platform::Json::write(getDirectoryEntry(item->path(), item->is_directory(ignored))));
    }
    if (error) return fail(arguments.at(0), kNotFound);
    succeed(arguments.at(0), PluginResult::resultWithStatusMessageAsArrayCast(Status::Ok, entries, kCastEntries));
}

void PGFile::readFile(const Arguments& arguments, const Options&) {
    const auto path = pathArgument(arguments, 1);
    if (!path) return;
    const auto bytes = platform::Files::readFile(*path);
    // Text that is not valid UTF-8 is answered NOT_FOUND. The text that is sent is escaped by
    // UriText::escape.
    if (!bytes || !isValidUtf8(*bytes)) return fail(arguments.at(0), kNotFound);
    succeed(arguments.at(0), PluginResult::resultWithStatusMessageAsString(Status::Ok, UriText::escape(*bytes)));
}

void PGFile::readAsDataURL(const Arguments& arguments, const Options&) {
    // An empty path is answered SYNTAX here, not ENCODING.
    const auto path = pathArgument(arguments, 1, kSyntax);
    if (!path) return;
    const auto type = getMimeTypeFromPath(path->string());
    // Only files with a known MIME type can be read this way; otherwise the answer is ENCODING.
    if (!type) return fail(arguments.at(0), kEncoding);
    const auto bytes = platform::Files::readFile(*path);
    if (!bytes) return fail(arguments.at(0), kNotFound);
    succeed(arguments.at(0), PluginResult::resultWithStatusMessageAsString(
                                 Status::Ok, "data:" + *type + ";base64," + platform::Crypto::base64Encode(*bytes)));
}

void PGFile::write(const Arguments& arguments, const Options&) {
    const auto path = pathArgument(arguments, 1, kInvalidModification);
    if (!path) return;
    const std::string& text = arguments.at(2);
    // The position is how many bytes of the file are kept before the text. With "abcdef", position
    // 2 and text "XY", the file becomes "abXY".
    const auto position = wholeNumber(arguments.at(3));
    // Refused before the file is touched: truncating first would lose its tail for nothing.
    if (text.empty() || !position) return fail(arguments.at(0), kInvalidModification);
    writeToFile(*path, text, *position, arguments.at(0));
}

void PGFile::truncateFile(const Arguments& arguments, const Options&) {
    const auto path = pathArgument(arguments, 1);
    if (!path) return;
    const auto position = wholeNumber(arguments.at(2));
    if (!position) return fail(arguments.at(0), kInvalidModification);
    const auto length = truncateFileAtPosition(*path, *position);
    // Always answered as success with the new length, which is 0 when the file could not be
    // opened.
    succeed(arguments.at(0), PluginResult::resultWithStatusMessageAsInt(Status::Ok, clampedToInt(length)));
}

void PGFile::testFileExists(const Arguments& arguments, const Options&) { testExists(arguments, false); }

void PGFile::testDirectoryExists(const Arguments& arguments, const Options&) { testExists(arguments, true); }

void PGFile::testExists(const Arguments& arguments, bool directoryOnly) {
    // Outside the file systems nothing exists, so a page learns nothing about the rest.
    const auto path = arguments.at(1).empty() ? std::nullopt : FileRoots::confine(arguments.at(1));
    std::error_code error;
    const bool found = path && (directoryOnly ? fs::is_directory(*path, error) : fs::exists(*path, error));
    // The page receives 1 when found and 0 otherwise, never an error.
    succeed(arguments.at(0), PluginResult::resultWithStatusMessageAsInt(Status::Ok, found ? 1 : 0));
}

void PGFile::getFreeDiskSpace(const Arguments& arguments, const Options&) {
    const auto free = checkFreeDiskSpace(FileRoots::persistent());
    // Measured on the persistent root and sent as decimal text. When the volume cannot be asked,
    // the text is "0".
    succeed(arguments.at(0), PluginResult::resultWithStatusMessageAsString(Status::Ok, std::to_string(free.value_or(0))));
}

std::optional<std::string> PGFile::getMimeTypeFromPath(std::string_view path) {
    if (path.empty()) return std::nullopt;
    return MimeTypes::knownForPath(path);
}

std::optional<std::uint64_t> PGFile::checkFreeDiskSpace(const fs::path& path) {
    std::error_code error;
    const auto space = fs::space(path, error);
    if (error) return std::nullopt;
    return space.available;
}

std::uint64_t PGFile::truncateFileAtPosition(const fs::path& path, std::uint64_t position) {
    // off_t is signed, so a position beyond INT64_MAX is answered with 0 before the file is
    // opened.
    if (position > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    // The file is synced only when truncation worked. The length is read back with fstat either
    // way, so a failed truncation reports the old length.
    if (::ftruncate(fd, static_cast<off_t>(position)) == 0) ::fsync(fd);
    struct stat info {};
    const std::uint64_t length = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    ::close(fd);
    return length;
}

void PGFile::writeToFile(const fs::path& path, std::string_view data, std::uint64_t keptBytes,
                         const std::string& callbackId) {
    // The parent must exist already, as for a file opened in place.
    std::error_code error;
    // A missing parent is answered INVALID_MODIFICATION; no folders are created.
    if (!fs::is_directory(path.parent_path(), error)) return fail(callbackId, kInvalidModification);
    platform::Files::PendingFile replacement(path);
    // The new content is the kept head followed by the data, and it is committed only when every
    // step worked. A position past the end keeps the whole file and appends.
    const bool written = replacement.isOpen() && copyHead(path, keptBytes, replacement) && replacement.append(data) &&
                         replacement.commit();
    if (!written) return fail(callbackId, kInvalidModification);
    // The answer is the number of bytes written, not the file's new length.
    succeed(callbackId, PluginResult::resultWithStatusMessageAsInt(Status::Ok, clampedToInt(data.size())));
}

std::optional<int> PGFile::platformErrorNumber(int errnoValue) {
    switch (errnoValue) {
        // Errors without a number here give nothing, and each mapping below treats nothing as its
        // default code.
        case ENOENT: return kNoSuchFile;
        case EIO: return kUnknownRead;
        case EFBIG: return kReadTooLarge;
        case EACCES:
        case EPERM:
        case EROFS: return kNoWritePermission;
        case ENOSPC:
        case EDQUOT: return kOutOfSpace;
        default: return std::nullopt;
    }
}

// No such file means NOT_FOUND, no permission means NO_MODIFICATION_ALLOWED, and any other error
// means ABORT.
int PGFile::removalErrorCode(std::optional<int> platformError) {
    if (platformError == kNoSuchFile) return kNotFound;
    if (platformError == kNoWritePermission) return kNoModificationAllowed;
    return kAbort;
}

int PGFile::metadataErrorCode(std::optional<int> platformError) {
    return platformError == kNoSuchFile ? kNotFound : kAbort;
}

int PGFile::copyOrMoveErrorCode(std::optional<int> platformError) {
    if (platformError == kUnknownRead || platformError == kReadTooLarge) return kNotReadable;
    if (platformError == kOutOfSpace) return kQuotaExceeded;
    if (platformError == kNoWritePermission) return kNoModificationAllowed;
    return kInvalidModification;
}

nlohmann::json PGFile::getDirectoryEntry(const fs::path& path, bool isDirectory) {
    // "isFile" is the negation of "isDirectory", so every item that is not a directory counts as a
    // file.
    return {{"isFile", !isDirectory}, {"isDirectory", isDirectory}, {"fullPath", path.string()},
            {"name", path.filename().string()}};
}

// When this gives nothing it has already answered the page, so callers only return.
std::optional<fs::path> PGFile::pathArgument(const Arguments& arguments, std::size_t index, int missingCode) const {
    const std::string& text = arguments.at(index);
    if (text.empty()) {
        fail(arguments.at(0), missingCode);
        return std::nullopt;
    }
    auto path = FileRoots::confine(text);
    if (!path) fail(arguments.at(0), kSecurity);
    return path;
}

void PGFile::succeed(const std::string& callbackId, const PluginResult& result) const {
    writeJavascript(result.toSuccessCallbackString(callbackId));
}

void PGFile::fail(const std::string& callbackId, int code) const {
    // The error code goes out as an error callback, with an Ok status, cast by _castError into the
    // page's FileError.
    writeJavascript(PluginResult::resultWithStatusMessageAsIntCast(Status::Ok, code, kCastError)
                        .toErrorCallbackString(callbackId));
}
