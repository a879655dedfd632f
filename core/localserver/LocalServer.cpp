#include "core/localserver/LocalServer.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/Threads.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr const char* ipv4Loopback = "127.0.0.1";
constexpr const char* ipv6Loopback = "::1";
// One worker per open connection (the package keeps a connection on its worker while it is
// kept alive), enough for a page's parallel loads and for load tests.
constexpr std::size_t workerThreads = 64;
constexpr std::size_t requestsPerConnection = 1000;
constexpr time_t writeTimeoutSeconds = 30;

// Whether ::1 can be bound at all; machines with IPv6 switched off only have 127.0.0.1.
bool hasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The package's default also sets SO_REUSEPORT, which would let a second listener (another
// program of the same user) share our port and take some of the connections. SO_REUSEADDR
// alone only lets a restart take the port back while old connections linger.
void allowQuickRebind(int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

// One listening socket with its accept thread and workers.
struct LocalServer::Listener {
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> ended{false};

    Listener() {
        // The package owns and deletes the queue it is given.
        server.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
        server.set_socket_options(allowQuickRebind);
        server.set_tcp_nodelay(true);
        server.set_keep_alive_max_count(requestsPerConnection);
        server.set_write_timeout(writeTimeoutSeconds);
    }

    // The handlers keep the connection they were given, so a listener still finishing its
    // requests after stop() never sees the settings of a later start().
    void run(std::shared_ptr<const LocalRequestConnection> connection) {
        // Files are answered before the package's routing, whose pattern matching costs more
        // than serving a small file.
        server.set_pre_routing_handler([connection](const httplib::Request& request, httplib::Response& response) {
            if (!connection->replyToHTTPRequest(request, response)) {
                if (request.method != "GET" && request.method != "HEAD") {
                    return httplib::Server::HandlerResponse::Unhandled;
                }
                connection->serveFile(request, response);
            }
            return httplib::Server::HandlerResponse::Handled;
        });
        server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
            LocalRequestConnection::trimForbiddenReply(response);
        });
        thread = std::thread([this] {
            server.listen_after_bind();
            ended = true;
        });
        // stop() has no effect on a server that is not running yet.
        while (!server.is_running() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
    const auto failure = bindAll();
    const auto connection = std::make_shared<const LocalRequestConnection>(
        settings_.documentRoot, settings_.bundleResources, boundPort_);
    // The package closes a bound socket only when a running listener stops, so even after a
    // failure what was bound runs for a moment.
    for (const auto& listener : listeners_) listener->run(connection);
    if (failure) {
        // Always shown: without the server no page of the application can load.
        platform::logError("Error starting HTTP Server: %s port %d", failure->c_str(), settings_.port);
        stop();
        return false;
    }
    return true;
}

void LocalServer::stop() {
    for (auto& listener : listeners_) {
        // The port is free at once; the workers end only when their kept-alive connections go
        // idle, which the caller (the main thread, going to the background) must not wait for.
        listener->server.stop();
        platform::Threads::detach([listener = std::move(listener)] { listener->thread.join(); },
                                  "LocalServer stop");
    }
    listeners_.clear();
}

std::optional<std::string> LocalServer::bindAll() {
    auto ipv4 = std::make_shared<Listener>();
    boundPort_ = settings_.port == 0 ? ipv4->server.bind_to_any_port(ipv4Loopback)
                 : ipv4->server.bind_to_port(ipv4Loopback, settings_.port) ? settings_.port
                                                                           : -1;
    if (boundPort_ < 0) return std::string("cannot listen on ") + ipv4Loopback;
    listeners_.push_back(std::move(ipv4));

    // Where ::1 exists, "localhost" may resolve to it first: if another program held that port
    // there, pages would load from it, so failing to take it fails the start.
    if (hasIpv6Loopback()) {
        auto ipv6 = std::make_shared<Listener>();
        if (!ipv6->server.bind_to_port(ipv6Loopback, boundPort_)) {
            return std::string("cannot listen on ") + ipv6Loopback;
        }
        listeners_.push_back(std::move(ipv6));
    }
    return std::nullopt;
}
