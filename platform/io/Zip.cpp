/*
 * Unpacks a zip archive with minizip in two layers. extractInto first checks the central directory
 * against entry and size limits. It then walks the entries and writes each one as a folder, a file
 * or a relative symbolic link under a folder that must start out empty. extract runs extractInto
 * into a fresh staging folder beside the target and, only after that succeeds, merges the staged
 * tree into the target and removes the staging folder. Entry names and link targets pass
 * safeRelativePath, and the first refused or damaged entry stops the run, its message logged and
 * optionally returned through error.
 */
#include "platform/io/Zip.h"

#include "platform/io/Files.h"
#include "platform/runtime/Log.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace platform::Zip {
namespace {

// Compared with the high byte of an entry's version field; on a match, the upper 16 bits of its
// external attributes are read as a Unix file mode.
constexpr unsigned long kUnixHost = 3;
// Directory bit of the external attributes, consulted only for entries not made on Unix.
constexpr unsigned long kDosDirectoryAttribute = 0x10;
// A link target longer than this is refused while it is being read.
constexpr size_t kMaxLinkTargetLength = 4096;

// Closes the archive when the handle leaves scope, on every return path of extractInto.
struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

enum class EntryKind { file, directory, symlink };

struct Entry {
    std::string name;
    EntryKind kind = EntryKind::file;
    bool executable = false;
};

// Logs, fills error when one was asked for, and returns false so that callers can write "return
// fail(...)".
bool fail(std::string* error, const std::string& message) {
    VTLog("Zip: %s", message.c_str());
    if (error) *error = message;
    return false;
}

// A relative path made only of safe segments: it cannot climb out of the folder it is
// joined to, nor be absolute.
std::optional<fs::path> safeRelativePath(std::string_view text) {
    fs::path result;
    // Splits on "/": "a/b" gives the segments "a" and "b". Every segment must pass
    // Files::isSafeSegment, including an empty one produced by a leading, doubled or trailing
    // slash.
    while (true) {
        const size_t slash = text.find('/');
        const std::string_view segment = text.substr(0, slash);
        if (!Files::isSafeSegment(segment)) return std::nullopt;
        result /= fs::path(segment);
        if (slash == std::string_view::npos) return result;
        text.remove_prefix(slash + 1);
    }
}

std::optional<Entry> currentEntry(void* zip) {
    unz_file_info64 info{};
    // The first call only learns the name's length; the second fills a string of exactly that
    // size.
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return std::nullopt;
    }
    Entry entry;
    entry.name.resize(info.size_filename);
    if (unzGetCurrentFileInfo64(zip, &info, entry.name.data(), entry.name.size(), nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
        return std::nullopt;
    }
    // Example: a Unix entry with mode 0120777 is a link, and one with 0100755 is an executable
    // file. A non-Unix entry has mode 0, so it is never a link or executable, and it is a folder
    // only by its trailing slash or its directory bit.
    const bool fromUnix = (info.version >> 8) == kUnixHost;
    const mode_t mode = fromUnix ? static_cast<mode_t>(info.external_fa >> 16) : 0;
    if (fromUnix && S_ISLNK(mode)) {
        entry.kind = EntryKind::symlink;
    } else if (entry.name.ends_with('/') || (fromUnix && S_ISDIR(mode)) ||
               (!fromUnix && (info.external_fa & kDosDirectoryAttribute))) {
        entry.kind = EntryKind::directory;
    }
    // Any execute bit, whether for owner, group or others, later gives the file 0755.
    entry.executable = (mode & 0111) != 0;
    return entry;
}

// Streams the current entry's data to sink; false when the data is damaged (CRC included).
template <typename Sink>
bool readCurrentEntry(void* zip, Sink&& sink) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    std::vector<char> buffer(64 * 1024);
    int count = 0;
    bool accepted = true;
    // Reading stops when the sink refuses, when minizip returns 0 at the end, or when it returns a
    // negative error code. Success needs the end reached, the sink still accepting and a clean
    // close, which is where minizip reports a CRC mismatch.
    while (accepted && (count = unzReadCurrentFile(zip, buffer.data(), buffer.size())) > 0) {
        accepted = sink(buffer.data(), static_cast<size_t>(count));
    }
    const bool closed = unzCloseCurrentFile(zip) == UNZ_OK;
    return accepted && count == 0 && closed;
}

bool writeFileEntry(void* zip, const fs::path& path, bool executable) {
    std::error_code error;
    // Parent folders are created here because a file entry may come before the entries for its
    // folders, or without any.
    fs::create_directories(path.parent_path(), error);
    // A link left by an earlier entry of the same name must not be written through.
    if (error || fs::is_symlink(fs::symlink_status(path, error))) return false;
    // A file left by an earlier entry of the same name is truncated and overwritten.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const bool read = readCurrentEntry(zip, [&out](const char* data, size_t size) {
        out.write(data, static_cast<std::streamsize>(size));
        return static_cast<bool>(out);
    });
    // Closing flushes the stream before it is tested, so a failed final write is caught.
    out.close();
    const auto permissions = executable ? fs::perms(0755) : fs::perms(0644);
    fs::permissions(path, permissions, error);
    return read && out && !error;
}

// The target is gathered in memory, and the sink refuses once it passes 4096 bytes. It must then
// be a relative path of safe segments, judged like entry names, and the system resolves it from
// the link's own folder.
bool writeSymlinkEntry(void* zip, const fs::path& path) {
    std::string target;
    const bool read = readCurrentEntry(zip, [&target](const char* data, size_t size) {
        target.append(data, size);
        return target.size() <= kMaxLinkTargetLength;
    });
    if (!read || !safeRelativePath(target)) return false;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (!error) fs::create_symlink(target, path, error);
    return !error;
}

bool extractCurrentEntry(void* zip, const fs::path& folder, std::string* error) {
    const auto entry = currentEntry(zip);
    if (!entry) return fail(error, "unreadable entry header");
    std::string_view name = entry->name;
    // Folder entries lose their trailing slash before the check, so "docs/" becomes "docs".
    if (entry->kind == EntryKind::directory && name.ends_with('/')) name.remove_suffix(1);
    const auto relative = safeRelativePath(name);
    if (!relative) return fail(error, "refused entry name '" + entry->name + "'");

    const fs::path path = folder / *relative;
    std::error_code createError;
    switch (entry->kind) {
        case EntryKind::directory:
            fs::create_directories(path, createError);
            if (createError) return fail(error, "cannot create folder '" + entry->name + "'");
            return true;
        case EntryKind::symlink:
            if (!writeSymlinkEntry(zip, path)) {
                return fail(error, "refused or damaged link entry '" + entry->name + "'");
            }
            return true;
        case EntryKind::file:
            if (!writeFileEntry(zip, path, entry->executable)) {
                return fail(error, "cannot extract '" + entry->name + "'");
            }
            return true;
    }
    // Reached only by a kind outside the three enumerators.
    return false;
}

// Reads the directory only: the entries and the bytes they declare, which also bound what
// minizip unpacks of each (it stops an entry at its declared size).
bool withinLimits(void* zip, std::string* error) {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // An unreadable header ends the count here; extraction then fails on that same entry when
        // currentEntry reads it.
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (++entries > kMaxEntries) return fail(error, "more than " + std::to_string(kMaxEntries) + " entries");
        // Written as a subtraction so the sum cannot overflow; bytes never exceeds the limit. With
        // 1.5 GiB already counted against 2 GiB, an entry declaring more than 0.5 GiB is refused.
        if (info.uncompressed_size > kMaxUnpackedBytes - bytes) {
            return fail(error, "more than " + std::to_string(kMaxUnpackedBytes) + " bytes once unpacked");
        }
        bytes += info.uncompressed_size;
    }
    return true;
}

// Moves everything in from into to: folders present on both sides are merged, anything else
// in to that is in the way is replaced (a link in to is replaced, never followed).
bool mergeInto(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to, error);
    if (error) return false;
    // The names are gathered before anything moves, so the renames below do not disturb the
    // directory iteration.
    std::vector<fs::path> staged;
    for (auto it = fs::directory_iterator(from, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        staged.push_back(it->path());
    }
    if (error) return false;

    for (const fs::path& source : staged) {
        const fs::path destination = to / source.filename();
        // symlink_status does not follow links, so a link on either side counts as a non-folder
        // and is never merged into.
        const fs::file_status sourceStatus = fs::symlink_status(source, error);
        const fs::file_status existing = fs::symlink_status(destination, error);
        if (fs::is_directory(sourceStatus) && fs::is_directory(existing)) {
            if (!mergeInto(source, destination)) return false;
            continue;
        }
        // A file over a file is left to rename, which replaces it. When a folder stands on either
        // side it cannot be renamed over, so the destination is removed first.
        const bool inTheWay =
            fs::exists(existing) && (fs::is_directory(sourceStatus) || fs::is_directory(existing));
        if (inTheWay) {
            fs::remove_all(destination, error);
            if (error) return false;
        }
        fs::rename(source, destination, error);
        if (error) return false;
    }
    return true;
}

std::optional<fs::path> makeStagingFolder(const fs::path& target) {
    // mkdtemp replaces the six X's and creates the folder; "/data/pkg" gives "/data/pkg.staging-"
    // plus six characters. Sitting beside the target, it normally shares the target's filesystem,
    // so the renames in mergeInto need not copy.
    std::string pattern = target.string() + ".staging-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return fs::path(pattern);
}

}  // namespace

bool extractInto(const fs::path& zipFile, const fs::path& folder, std::string* error) {
    std::error_code fsError;
    fs::create_directories(folder, fsError);
    // The folder is treated as not empty when it cannot be created or checked, as well as when it
    // holds anything.
    const bool empty = !fsError && fs::is_empty(folder, fsError) && !fsError;
    if (!empty) {
        return fail(error, "'" + folder.string() + "' is not an empty folder");
    }

    const ZipHandle zip(unzOpen64(zipFile.c_str()));
    if (!zip) return fail(error, "cannot open '" + zipFile.string() + "' as a zip");
    // The limits are checked before the first entry is written, so a refused archive leaves the
    // folder empty.
    if (!withinLimits(zip.get(), error)) return false;

    int step = unzGoToFirstFile(zip.get());
    while (step == UNZ_OK) {
        if (!extractCurrentEntry(zip.get(), folder, error)) return false;
        step = unzGoToNextFile(zip.get());
    }
    // A walk that covered every entry ends with UNZ_END_OF_LIST_OF_FILE; any other code means the
    // directory could not be walked to its end.
    if (step != UNZ_END_OF_LIST_OF_FILE) {
        return fail(error, "damaged zip directory in '" + zipFile.string() + "'");
    }
    return true;
}

bool extract(const fs::path& zipFile, const fs::path& target, std::string* error) {
    std::error_code fsError;
    // Normalising turns "out/" into a path without a filename, so its parent "out" is used; the
    // staging folder then becomes "out.staging-…" beside it rather than inside it.
    const fs::path absoluteTarget = fs::absolute(target, fsError).lexically_normal();
    const fs::path cleanTarget =
        absoluteTarget.has_filename() ? absoluteTarget : absoluteTarget.parent_path();
    // The parent is created so that mkdtemp has a place to make the staging folder.
    fs::create_directories(cleanTarget.parent_path(), fsError);
    const auto staging = makeStagingFolder(cleanTarget);
    if (!staging) {
        return fail(error, "cannot create a staging folder for '" + cleanTarget.string() + "'");
    }

    const bool extracted = extractInto(zipFile, *staging, error);
    const bool merged = extracted && mergeInto(*staging, cleanTarget);
    // The staging folder is removed whether extraction and merge succeeded or not.
    fs::remove_all(*staging, fsError);
    if (extracted && !merged) {
        return fail(error, "cannot move the extracted files into '" + cleanTarget.string() + "'");
    }
    return merged;
}

}  // namespace platform::Zip
