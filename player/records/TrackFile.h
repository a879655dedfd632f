#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

// An open track file. Opening never follows a symbolic link in place of the file. The engine
// calls it under its file lock, so it needs none of its own.
class TrackFile {
public:
    TrackFile() = default;  // closed
    // Takes over an open descriptor.
    explicit TrackFile(int fd) : fd_(fd) {}
    ~TrackFile();
    TrackFile(const TrackFile&) = delete;
    TrackFile& operator=(const TrackFile&) = delete;

    // Creates the file when missing, keeps what it holds. Null when it cannot be opened.
    static std::shared_ptr<TrackFile> openForWriting(const std::filesystem::path& path);
    static std::shared_ptr<TrackFile> openForReading(const std::filesystem::path& path);

    bool seek(std::int64_t offset);
    // The bytes written: fewer than `size` when the file could take no more (a full disk).
    std::size_t write(const void* bytes, std::size_t size);
    // Bytes read; 0 at the end of the file or on failure.
    std::size_t read(void* bytes, std::size_t size);

private:
    static std::shared_ptr<TrackFile> open(const std::filesystem::path& path, int flags);

    int fd_ = -1;
};
