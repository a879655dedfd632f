#pragma once

#include <string>
#include <string_view>

namespace testkit {

// An address on 127.0.0.1 that refuses every connection while this object lives: a socket holds
// its port bound and never listens. Nothing else can take the port meanwhile, neither a server
// of a test running beside this one nor an outgoing connection, which the port of a server just
// closed cannot promise.
class RefusedAddress {
public:
    RefusedAddress();
    ~RefusedAddress();
    RefusedAddress(const RefusedAddress&) = delete;
    RefusedAddress& operator=(const RefusedAddress&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path = "/") const;  // path with its leading "/"

private:
    int socket_ = -1;
    int port_ = -1;
};

}  // namespace testkit
