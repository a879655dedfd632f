#include "testkit/RefusedAddress.h"

#include "testkit/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testkit {

// No SO_REUSEADDR: with it on both sockets, another one could bind the same port.
RefusedAddress::RefusedAddress() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, so bind picks a free one; getsockname reads the chosen port back into
    // address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (socket_ < 0 || ::bind(socket_, generic, length) != 0 || ::getsockname(socket_, generic, &length) != 0) {
        // errno is read before close can change it; the socket is closed only if it was opened,
        // and then construction throws.
        const std::string reason = std::strerror(errno);
        if (socket_ >= 0) ::close(socket_);
        throw std::runtime_error("RefusedAddress: cannot hold a port on 127.0.0.1: " + reason);
    }
    port_ = ntohs(address.sin_port);
}

RefusedAddress::~RefusedAddress() { ::close(socket_); }

std::string RefusedAddress::url(std::string_view path) const { return loopbackUrl(port_, path); }

}  // namespace testkit
