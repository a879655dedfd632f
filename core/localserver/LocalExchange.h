#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A request and its reply as the local server's own code sees them, apart from the HTTP library
// that carries them, so the Host guard and the path mapping run (and are tested) without sockets.

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct LocalRequest {
    std::string method;
    std::string path;  // the request target as sent, still percent-encoded, without its query
    HeaderFields headers;  // in the order received

    // The first value of a header (names compare without regard to case), or nothing.
    std::optional<std::string_view> header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

// A file descriptor (a file or a socket), closed when dropped unless released to a new owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int fd() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

struct LocalReply {
    int status = 200;
    HeaderFields headers;  // the server adds Content-Length itself
    // The body, when there is one: length bytes of the file from offset.
    UniqueFd file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
