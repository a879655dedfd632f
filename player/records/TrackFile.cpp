/*
 * Owns one POSIX descriptor and closes it on destruction; both openers go through one helper, each
 * with its own flags.
 */
#include "player/records/TrackFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

TrackFile::~TrackFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<TrackFile> TrackFile::open(const std::filesystem::path& path, int flags) {
    // O_NOFOLLOW makes the open fail on a symbolic link. Mode 0644 applies only when O_CREAT
    // creates the file, and without O_TRUNC an existing file keeps its bytes.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::make_shared<TrackFile>(fd);
}

std::shared_ptr<TrackFile> TrackFile::openForWriting(const std::filesystem::path& path) {
    return open(path, O_WRONLY | O_CREAT);
}

std::shared_ptr<TrackFile> TrackFile::openForReading(const std::filesystem::path& path) {
    return open(path, O_RDONLY);
}

bool TrackFile::seek(std::int64_t offset) {
    // True only when lseek lands exactly at offset; a closed file or a negative offset fails
    // without a call.
    return fd_ >= 0 && offset >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::size_t TrackFile::write(const void* bytes, std::size_t size) {
    const auto* next = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (fd_ >= 0 && done < size) {
        const ssize_t written = ::write(fd_, next + done, size - done);
        // An interrupted call is retried, and a short write advances through the buffer and loops
        // for the rest.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    return done;
}

std::size_t TrackFile::read(void* bytes, std::size_t size) {
    if (fd_ < 0) return 0;
    ssize_t got = 0;
    do {
        got = ::read(fd_, bytes, size);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}
