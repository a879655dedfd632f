#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

// A client on a plain socket, for what curl would change before sending (dot segments, the
// Host header) and for checking the exact bytes of a reply. One connection, kept alive.
class RawHttpClient {
public:
    struct Reply {
        std::string head;  // status line and headers, with the blank line
        std::string body;
        int status() const { return std::atoi(head.c_str() + std::strlen("HTTP/1.1 ")); }
    };

    RawHttpClient(const char* address, int port) {
        const bool ipv6 = std::strchr(address, ':') != nullptr;
        fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (ipv6) {
            auto& peer = reinterpret_cast<sockaddr_in6&>(storage);
            peer.sin6_family = AF_INET6;
            peer.sin6_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET6, address, &peer.sin6_addr);
            length = sizeof peer;
        } else {
            auto& peer = reinterpret_cast<sockaddr_in&>(storage);
            peer.sin_family = AF_INET;
            peer.sin_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET, address, &peer.sin_addr);
            length = sizeof peer;
        }
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) == 0;
    }
    ~RawHttpClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    bool connected() const { return connected_; }

    bool send(const std::string& request) {
        return ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }

    // "GET <target> HTTP/1.1" with the given header lines (each ending in CRLF).
    bool sendGet(const std::string& target, const std::string& headerLines) {
        return send("GET " + target + " HTTP/1.1\r\n" + headerLines + "\r\n");
    }

    // One reply: the head, then as many body bytes as Content-Length says (none for HEAD).
    std::optional<Reply> receive(bool bodyless = false) {
        Reply reply;
        std::size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) return std::nullopt;
        }
        reply.head = buffer_.substr(0, headEnd + 4);
        buffer_.erase(0, headEnd + 4);
        const std::size_t length = bodyless ? 0 : contentLength(reply.head);
        while (buffer_.size() < length) {
            if (!fill()) return std::nullopt;
        }
        reply.body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return reply;
    }

    // Whatever the server sends next within a short wait; empty when nothing comes.
    std::string pending() {
        fill(200);
        return std::exchange(buffer_, {});
    }

    // Whether the server has already closed the connection: nothing is waited for.
    bool closedByPeer() {
        char byte;
        const ssize_t count = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return count == 0 || (count < 0 && errno == ECONNRESET);
    }

    // Reads and drops what the server sent until it closes the connection; false when it is
    // still open after the wait.
    bool readsToTheEnd() {
        while (fill()) buffer_.clear();
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;  // ended, not timed out
    }

private:
    static std::size_t contentLength(const std::string& head) {
        const auto at = head.find("Content-Length: ");
        return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 16, nullptr, 10);
    }

    bool fill(int timeoutMs = 30000) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) <= 0) return false;
        char chunk[65536];
        const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(count));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};
