#pragma once

#include "PhoneGap/PGPlugin.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class PluginResult;

// The page's W3C file systems: the persistent one is the Documents folder, the temporary one
// the container's temporary folder (FileRoots). Paths travel as absolute paths; every path a
// page sends must lie under one of the two roots once its links are resolved, else the
// answer is error 2 (SECURITY_ERR). Every action answers at once, on the main thread.
class PGFile : public PGPlugin {
public:
    static constexpr const char* kServiceName = "com.phonegap.file";

    // The W3C file error codes the page's FileError carries.
    enum ErrorCode : int {
        kNotFound = 1,
        kSecurity = 2,
        kAbort = 3,
        kNotReadable = 4,
        kEncoding = 5,
        kNoModificationAllowed = 6,
        kSyntax = 8,
        kInvalidModification = 9,
        kQuotaExceeded = 10,
        kTypeMismatch = 11,
        kPathExists = 12,
    };

    // The platform's file error numbers, which the per-operation mappings read.
    enum PlatformError : int {
        kNoSuchFile = 4,
        kUnknownRead = 256,
        kReadTooLarge = 263,
        kNoWritePermission = 513,
        kOutOfSpace = 640,
    };

    // Registered in place of each action: a call without its callback id does nothing.
    template <void (PGFile::*action)(const Arguments&, const Options&)>
    void withCallbackId(const Arguments& arguments, const Options& options) {
        if (!arguments.at(0).empty()) (this->*action)(arguments, options);
    }

    // Every action takes the callback id first.
    void requestFileSystem(const Arguments& arguments, const Options& options);
    void resolveLocalFileSystemURI(const Arguments& arguments, const Options& options);
    void getDirectory(const Arguments& arguments, const Options& options);
    void getFile(const Arguments& arguments, const Options& options);
    void getParent(const Arguments& arguments, const Options& options);
    void getMetadata(const Arguments& arguments, const Options& options);
    void getFileMetadata(const Arguments& arguments, const Options& options);
    void remove(const Arguments& arguments, const Options& options);
    void removeRecursively(const Arguments& arguments, const Options& options);
    void copyTo(const Arguments& arguments, const Options& options);
    void moveTo(const Arguments& arguments, const Options& options);
    void readEntries(const Arguments& arguments, const Options& options);
    void readFile(const Arguments& arguments, const Options& options);
    void readAsDataURL(const Arguments& arguments, const Options& options);
    void write(const Arguments& arguments, const Options& options);
    void truncateFile(const Arguments& arguments, const Options& options);
    void testFileExists(const Arguments& arguments, const Options& options);
    void testDirectoryExists(const Arguments& arguments, const Options& options);
    void getFreeDiskSpace(const Arguments& arguments, const Options& options);

    // The MIME type of a file by its extension; nothing when it has none we know.
    static std::optional<std::string> getMimeTypeFromPath(std::string_view path);
    // The free bytes of the volume that holds the path; nothing when it cannot be asked.
    static std::optional<std::uint64_t> checkFreeDiskSpace(const std::filesystem::path& path);
    // Truncates an existing file at the position and syncs it; its new length, or 0 when it
    // cannot be opened.
    static std::uint64_t truncateFileAtPosition(const std::filesystem::path& path, std::uint64_t position);
    // Writes the text after the first keptBytes of the file (a new file when there is none) and
    // answers the callback: the bytes written, or error 9. The result is built beside the file
    // and replaces it in one rename, so a failed write leaves the old content.
    void writeToFile(const std::filesystem::path& path, std::string_view data, std::uint64_t keptBytes,
                     const std::string& callbackId);

    // errno as the platform's file error number; nothing for the errors it has no number for.
    static std::optional<int> platformErrorNumber(int errnoValue);
    // The file error code of a failed removal, metadata read, copy or move.
    static int removalErrorCode(std::optional<int> platformError);
    static int metadataErrorCode(std::optional<int> platformError);
    static int copyOrMoveErrorCode(std::optional<int> platformError);

    // {"isFile", "isDirectory", "fullPath", "name"} of a path.
    static nlohmann::json getDirectoryEntry(const std::filesystem::path& path, bool isDirectory);

private:
    void getEntry(const Arguments& arguments, bool wantsDirectory, const nlohmann::json& options);
    // The confined path of getFile's name: relative to the directory, as it is when it names a
    // path in the file systems, else (a leading "/") from the directory's file system root.
    static std::optional<std::filesystem::path> entryPath(const std::string& directory, const std::string& name);
    void transfer(const Arguments& arguments, const Options& options, bool move);
    void removeItem(const Arguments& arguments, bool recursively);
    void testExists(const Arguments& arguments, bool directoryOnly);

    // The confined path of the argument, or nothing after answering: missingCode when the
    // page sent none, error 2 when it lies outside the file systems.
    std::optional<std::filesystem::path> pathArgument(const Arguments& arguments, std::size_t index,
                                                      int missingCode = kEncoding) const;

    void succeed(const std::string& callbackId, const PluginResult& result) const;
    void fail(const std::string& callbackId, int code) const;
};
