/*
 * Builds zip archives for tests through minizip, one entry per call, with Unix mode bits packed
 * into the upper 16 bits of each entry's external attributes. Every add opens an entry, writes its
 * bytes and closes it, reporting any failure as a non-fatal gtest failure instead of throwing.
 * Once the archive fails to open, later adds do nothing. Close may be called more than once, and
 * the destructor calls it so the central directory is still written.
 */
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace testkit {
namespace {

// The high byte 3 marks the Unix host and the low byte 20 is zip version 2.0, giving 788.
constexpr unsigned long madeOnUnix = (3u << 8) | 20u;
constexpr unsigned long dosDirectoryAttribute = 0x10;
// A small window and hash table: with zlib's default quarter megabyte of state, taken from the
// system and given back for every entry, an archive of 100,000 entries took minutes to write.
constexpr int kRawWindowBits = -9;
// The negative window bits ask zlib for raw deflate, which zip entries hold, and 9 gives a
// 512-byte window.
constexpr int kMemLevel = 1;

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& file)
    : zip_(zipOpen64(file.c_str(), APPEND_STATUS_CREATE)) {
    if (!zip_) ADD_FAILURE() << "cannot create zip " << file;
}

ZipWriter::~ZipWriter() { close(); }

void ZipWriter::addFile(const std::string& name, std::string_view contents, unsigned mode) {
    addEntry(name, contents, S_IFREG | mode);
}

void ZipWriter::addDirectory(const std::string& name) { addEntry(name, {}, S_IFDIR | 0755); }

void ZipWriter::addSymlink(const std::string& name, std::string_view target) {
    addEntry(name, target, S_IFLNK | 0777);
}

void ZipWriter::addClaimingFile(const std::string& name, std::uint64_t declaredSize) {
    if (!zip_) return;
    zip_fileinfo info{};
    // For example, S_IFREG | 0644 is octal 0100644, shifted left 16 bits.
    info.external_fa = static_cast<unsigned long>(S_IFREG | 0644) << 16;
    // A raw deflate stream of one empty final block, stored as it is.
    constexpr unsigned char emptyDeflate[] = {0x03, 0x00};
    const bool zip64 = declaredSize > 0xFFFFFFFFu;
    // The raw flag makes minizip store the two bytes as they are, so the sizes come only from the
    // close call below.
    const int opened = zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                               Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                               nullptr, 0, madeOnUnix, 0, zip64 ? 1 : 0);
    const bool written = opened == ZIP_OK && zipWriteInFileInZip(zip_, emptyDeflate, sizeof emptyDeflate) == ZIP_OK;
    // The raw close records declaredSize as the unpacked size with a CRC of 0. It still runs after
    // a failed write, so the entry is not left open.
    if (opened != ZIP_OK || zipCloseFileInZipRaw64(zip_, declaredSize, 0) != ZIP_OK || !written) {
        ADD_FAILURE() << "cannot add zip entry " << name;
    }
}

void ZipWriter::close() {
    if (zip_ && zipClose(zip_, nullptr) != ZIP_OK) ADD_FAILURE() << "cannot close zip";
    zip_ = nullptr;
}

void ZipWriter::addEntry(const std::string& name, std::string_view contents, unsigned unixMode) {
    if (!zip_) return;
    zip_fileinfo info{};
    info.external_fa = static_cast<unsigned long>(unixMode) << 16;
    // Readers that ignore the Unix bits still see a folder.
    if (S_ISDIR(unixMode)) info.external_fa |= dosDirectoryAttribute;
    const int opened = zipOpenNewFileInZip4_64(
        zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
        Z_DEFAULT_COMPRESSION, 0, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0,
        madeOnUnix, 0, 0);
    const auto size = static_cast<unsigned>(contents.size());
    const bool written =
        opened == ZIP_OK && zipWriteInFileInZip(zip_, contents.data(), size) == ZIP_OK;
    if (opened != ZIP_OK || zipCloseFileInZip(zip_) != ZIP_OK || !written) {
        ADD_FAILURE() << "cannot add zip entry " << name;
    }
}

std::string zipBytes(const std::filesystem::path& file, const ZipEntries& entries) {
    ZipWriter zip(file);
    for (const auto& [name, contents] : entries) {
        // For such names the contents are ignored.
        if (name.ends_with('/')) {
            zip.addDirectory(name);
        } else {
            zip.addFile(name, contents);
        }
    }
    // Closing first puts the central directory on disk before the bytes are read back.
    zip.close();
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeTruncatedCopy(const std::filesystem::path& from, const std::filesystem::path& to,
                        std::size_t keptBytes) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A keptBytes past the end keeps the whole file.
    bytes.resize(std::min(bytes.size(), keptBytes));
    std::ofstream(to, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace testkit
