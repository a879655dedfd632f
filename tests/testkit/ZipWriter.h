#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testkit {

// Writes a real zip with minizip, entries in the order they are added, each marked as made
// on Unix so that modes (executable bit, symbolic link) travel in the external attributes.
// Names are written exactly as given, so tests can build hostile entries ("../x", "/tmp/x").
class ZipWriter {
public:
    explicit ZipWriter(const std::filesystem::path& file);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void addFile(const std::string& name, std::string_view contents, unsigned mode = 0644);
    void addDirectory(const std::string& name);
    void addSymlink(const std::string& name, std::string_view target);
    // An entry whose directory record claims declaredSize unpacked bytes while it holds only a
    // few: the shape of a zip bomb, without writing one.
    void addClaimingFile(const std::string& name, std::uint64_t declaredSize);
    void close();

private:
    void addEntry(const std::string& name, std::string_view contents, unsigned unixMode);

    void* zip_ = nullptr;
};

// The bytes of a zip holding these entries in order (a name ending in "/" is a folder), written
// to file on the way.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;
std::string zipBytes(const std::filesystem::path& file, const ZipEntries& entries);

// Copies the first keptBytes bytes of from to to, as a download cut short would leave it.
void writeTruncatedCopy(const std::filesystem::path& from, const std::filesystem::path& to,
                        std::size_t keptBytes);

}  // namespace testkit
