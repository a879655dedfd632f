#include "core/localserver/LocalServer.h"

#include "core/localserver/LocalRequestConnection.h"
#include "platform/runtime/Log.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// A connection that neither asks nor takes anything for this long is closed, and its thread
// ends with it: an idle kept-alive one, or a reader that stopped reading (a paused media player
// resumes with a Range request). stop() closes them all at once, so the time need not be short.
constexpr unsigned kIdleSeconds = 30;
// Per listener, and so the most threads a listener runs: far above the few connections a web
// view keeps to one host, and it keeps a runaway client from using up threads and descriptors.
constexpr unsigned kConnectionLimit = 256;

// The address of a loopback interface with a port.
struct LoopbackAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const char* name;

    static LoopbackAddress ipv4(int port) {
        LoopbackAddress address{.name = "127.0.0.1"};
        auto& in = reinterpret_cast<sockaddr_in&>(address.storage);
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.length = sizeof in;
        return address;
    }

    static LoopbackAddress ipv6(int port) {
        LoopbackAddress address{.name = "::1"};
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address.storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<uint16_t>(port));
        in6.sin6_addr = in6addr_loopback;
        address.length = sizeof in6;
        return address;
    }

    // The address a listening socket took (the port the system chose when 0 was asked).
    static LoopbackAddress boundTo(int fd) {
        LoopbackAddress address{.name = "?"};
        address.length = sizeof address.storage;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length);
        address.name = address.family() == AF_INET6 ? "::1" : "127.0.0.1";
        return address;
    }

    int family() const { return storage.ss_family; }
    int port() const {
        return ntohs(family() == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(storage).sin6_port
                                          : reinterpret_cast<const sockaddr_in&>(storage).sin_port);
    }
    std::string describe() const { return std::string(name) + " port " + std::to_string(port()); }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Whether ::1 can be bound at all; machines with IPv6 switched off only have 127.0.0.1.
bool hasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto address = LoopbackAddress::ipv6(0);
    const bool bound = ::bind(fd, address.get(), address.length) == 0;
    ::close(fd);
    return bound;
}

// A listening socket on the address, or -1 with errno set. SO_REUSEADDR alone lets a restart take
// the port back while old connections linger; SO_REUSEPORT is left off, since it would let another
// program of the same user share our port and take some of the connections. The backlog asked
// for is cut down to the system's maximum (net.core.somaxconn) by the kernel, so a burst of
// connects is not left waiting on retransmitted SYNs.
int listeningSocket(const LoopbackAddress& address) {
    const int fd = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (address.family() == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    if (::bind(fd, address.get(), address.length) != 0 || ::listen(fd, std::numeric_limits<int>::max()) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;  // for the caller's report
        return -1;
    }
    return fd;
}

// The request target as sent: the mapping decodes it exactly once itself.
size_t keepEncoded(void*, MHD_Connection*, char* text) { return std::strlen(text); }

MHD_Result collectHeader(void* fields, MHD_ValueKind, const char* name, const char* value) {
    static_cast<HeaderFields*>(fields)->emplace_back(name, value ? value : "");
    return MHD_YES;
}

MHD_Response* responseFor(LocalReply& reply) {
    MHD_Response* response =
        reply.length == 0 ? MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT)
                          // Sent with sendfile, straight from the file to the socket.
                          : MHD_create_response_from_fd_at_offset64(reply.length, reply.file.fd(), reply.offset);
    if (!response) return nullptr;
    if (reply.length != 0) reply.file.release();  // the response owns and closes it now
    for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    return response;
}

// Called once when the head has arrived, then for each piece of a body, then once more at the
// end. A reply queued before the end would make the package close the connection, so it is
// queued at the end; a body (no method served has one) is read and dropped.
MHD_Result answer(void* context, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t* uploadSize, void** requestState) {
    static int headArrived;
    if (!*requestState) {
        *requestState = &headArrived;
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    LocalRequest request{method, url, {}};
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request.headers);
    LocalReply reply = static_cast<const LocalRequestConnection*>(context)->reply(request);
    MHD_Response* response = responseFor(reply);
    if (!response) return MHD_NO;  // closes the connection
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

// One listening socket: a thread that accepts, and a thread for each connection.
class LocalServer::Listener {
public:
    // Takes the socket; nothing when the server package cannot start on it.
    static std::unique_ptr<Listener> serve(UniqueFd socket, const LoopbackAddress& address,
                                           const LocalRequestConnection& connection) {
        // A thread of its own for every connection: no request waits behind another's, and the
        // package then hands the kernel up to 2 MB a sendfile where its shared event threads send
        // 128 KB and go back to waiting (eight rounds a megabyte). Threads end with their
        // connections. poll, not select: descriptors may lie above 1024. No Date header: the
        // guard's refusal carries exactly one header. The threads are woken for stop() through
        // their own channel, not by the listening socket's shutdown.
        unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL |
                         MHD_USE_TURBO | MHD_USE_ITC | MHD_USE_SUPPRESS_DATE_NO_CLOCK;
        if (address.family() == AF_INET6) flags |= MHD_USE_IPv6;
        MHD_Daemon* daemon = MHD_start_daemon(
            flags, 0, nullptr, nullptr, answer, const_cast<LocalRequestConnection*>(&connection),
            MHD_OPTION_LISTEN_SOCKET, socket.fd(), MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
            MHD_OPTION_UNESCAPE_CALLBACK, keepEncoded, nullptr, MHD_OPTION_END);
        if (!daemon) return nullptr;
        socket.release();  // the package closes it when it stops
        return std::unique_ptr<Listener>(new Listener(daemon));
    }

    // The package closes the socket and every connection, and ends its threads; none of them
    // ever waits on a client, so this is quick.
    ~Listener() { MHD_stop_daemon(daemon_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    explicit Listener(MHD_Daemon* daemon) : daemon_(daemon) {}

    MHD_Daemon* daemon_;
};

LocalServer::LocalServer(LocalServerSettings settings) : settings_(std::move(settings)) {
    if (settings_.bundleResources.empty()) {
        settings_.bundleResources = platform::Bundle::main().resourcesPath();
    }
}

LocalServer::~LocalServer() { stop(); }

int LocalServer::port() const { return isRunning() ? boundPort_ : settings_.port; }

bool LocalServer::start() {
    if (isRunning()) return true;
    if (const auto failure = listenAll()) {
        // Always shown: without the server no page of the application can load.
        platform::logError("Error starting HTTP Server: %s", failure->error.c_str());
        platform::logError("LocalServer: %s", failure->where.c_str());
        stop();
        return false;
    }
    return true;
}

void LocalServer::stop() {
    listeners_.clear();
    connection_.reset();  // after the listeners: their threads read it until they end
}

std::optional<LocalServer::StartFailure> LocalServer::listenAll() {
    std::vector<std::pair<LoopbackAddress, UniqueFd>> sockets;
    const auto take = [&sockets](const LoopbackAddress& address) -> std::optional<StartFailure> {
        UniqueFd socket(listeningSocket(address));
        if (socket.fd() < 0) return StartFailure{std::strerror(errno), "cannot listen on " + address.describe()};
        sockets.emplace_back(address, std::move(socket));
        return std::nullopt;
    };
    if (auto failure = take(LoopbackAddress::ipv4(settings_.port))) return failure;
    // The first socket settles the port when any free one was asked for.
    boundPort_ = LoopbackAddress::boundTo(sockets.front().second.fd()).port();
    // Where ::1 exists, "localhost" may resolve to it first: if another program held that port
    // there, pages would load from it, so failing to take it fails the start.
    if (hasIpv6Loopback()) {
        if (auto failure = take(LoopbackAddress::ipv6(boundPort_))) return failure;
    }

    connection_ = std::make_shared<const LocalRequestConnection>(settings_.documentRoot,
                                                                 settings_.bundleResources, boundPort_);
    for (auto& [address, socket] : sockets) {
        auto listener = Listener::serve(std::move(socket), address, *connection_);
        if (!listener) return StartFailure{"the HTTP server package cannot start", "on " + address.describe()};
        listeners_.push_back(std::move(listener));
    }
    return std::nullopt;
}
