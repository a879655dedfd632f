#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// File operations for paths that may come from outside: every path built from a name we did
// not choose is checked to stay under its root before anything is read, written or deleted.
// No function here throws; failures are reported by the result and a log line.
namespace platform::Files {

// One path segment that can be used as a file or folder name as it is: not empty, not "." or
// "..", no "/", "\\", NUL or other control character, at most 255 bytes.
bool isSafeSegment(std::string_view name);

// Decodes every %XX escape once; an invalid escape stays as it was.
std::string percentDecode(std::string_view text);

// Whether candidate is root itself or lies below it, once both are made absolute and
// canonical (symbolic links of the existing part resolved).
bool isUnder(const std::filesystem::path& root, const std::filesystem::path& candidate);

// The canonical form of candidate (as for isUnder) when it lies at or under root and no
// symbolic link is left on its way below root: such a link leads nowhere, and creating
// through it could make something outside.
std::optional<std::filesystem::path> canonicalUnder(const std::filesystem::path& root,
                                                    const std::filesystem::path& candidate);

// Percent-decodes relative once, joins it under root and returns the canonical result when it
// stays under root (root itself allowed). Absolute paths, NUL, encoded separators ("%2f",
// "%5c"), ".." that climb out and symbolic links leading out are refused.
std::optional<std::filesystem::path> confine(const std::filesystem::path& root,
                                             std::string_view relative);

// A folder under which outside paths are opened for reading, following confine's rules, in
// a single step where the kernel can keep the lookup below the folder itself (openat2 with
// RESOLVE_BENEATH, from the folder held open); paths it cannot settle that way (a "..", an
// absolute link, a kernel without openat2) take confine and an open. The folder may appear
// after construction. Safe to share between threads.
class ConfinedFolder {
public:
    explicit ConfinedFolder(std::filesystem::path root);
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The file descriptor of relative (percent-encoded, as for confine), opened read-only and
    // without blocking (a named pipe does not hold the caller), or -1 when it is refused or
    // cannot be opened. The caller closes it.
    int openForReading(std::string_view relative) const;

private:
    int folder() const;

    std::filesystem::path root_;
    mutable std::atomic<int> folder_{-1};
};

// A file written piece by piece that replaces file only once it is whole: the pieces go to a
// temporary file in the same folder (missing parent folders are created), which commit()
// flushes to disk and renames over file. Without a successful commit the temporary file is
// removed and file stays as it was. An existing file keeps its permissions; a new one is
// readable by everyone (0644), or by its owner only (0600) when it holds secrets.
enum class NewFileAccess { Everyone, OwnerOnly };

class PendingFile {
public:
    explicit PendingFile(const std::filesystem::path& file, NewFileAccess access = NewFileAccess::Everyone);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool append(std::string_view data);
    std::int64_t size() const { return size_; }
    bool commit();

private:
    std::filesystem::path file_;
    std::string temporary_;
    int fd_ = -1;
    bool failed_ = false;
    bool committed_ = false;
    std::int64_t size_ = 0;
};

// Replaces file with data through a temporary file in the same folder (written, flushed to
// disk, renamed over file); missing parent folders are created. On failure the old file is
// left as it was and the temporary file is removed. Permissions as for PendingFile.
bool writeAtomic(const std::filesystem::path& file, std::string_view data,
                 NewFileAccess access = NewFileAccess::Everyone);

// Writes as writeAtomic does a file that holds the user's private data (secrets, contacts,
// appointments): its folder becomes 0700 and the file 0600, even where an earlier write left
// them open to others.
bool writePrivate(const std::filesystem::path& file, std::string_view data);

// Removes the temporary files that writes of file left beside it when a stop came between
// their start and their rename (".<name>.tmp-" and six characters): they are never the file.
// Call it where no write of the file is under way.
void removeLeftoverTemporaries(const std::filesystem::path& file);

// Keeps a damaged file for inspection: renames it to "<file>.corrupt-<UTC time>" (a number
// added when that name is taken), a name no later save touches. Logs what it did; false when
// the file could not be moved.
bool moveAside(const std::filesystem::path& file);

std::optional<std::string> readFile(const std::filesystem::path& file);

// Copies a file, or a folder with everything in it, to the path to, overwriting what is there.
// Symbolic links inside a copied folder are copied as links.
bool copy(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames from to to; fails across file systems.
bool move(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes target and everything below it, only when target lies strictly below root. A
// symbolic link is removed itself, never what it points to. A missing target counts as removed.
bool removeUnder(const std::filesystem::path& root, const std::filesystem::path& target);

// folder / "<prefix><number, three digits at least><suffix>" with the first number from 1 whose
// file does not exist ("photo_001.jpg", "photo_002.jpg", ...); nothing when the name would not be
// one plain segment or the folder cannot be read.
std::optional<std::filesystem::path> firstFreeNumberedName(const std::filesystem::path& folder,
                                                           std::string_view prefix, std::string_view suffix);

}  // namespace platform::Files
