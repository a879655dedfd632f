#include "testkit/LoopbackServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace testkit {

// The server package on its listening thread, and the stop that slow replies wait on.
struct LoopbackServer::Package {
    httplib::Server server;
    std::thread listener;
    std::atomic<bool> listenerEnded{false};

    std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;

    // False once the server is stopping.
    bool waitUnlessStopping(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        return !stopping.wait_for(lock, delay, [this] { return stopped; });
    }

    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopped;
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        stopping.notify_all();  // slow replies stop waiting between pieces
        server.stop();
        listener.join();
    }

    void send(const CannedReply& reply, httplib::Response& response);
};

namespace {

// Where a multipart form's content type waits while the package reads the body.
constexpr const char* kKeptContentType = "X-Loopback-Content-Type";

// Multipart bodies are kept as sent: the package would take them apart into fields (and refuse
// those it cannot read), so their content type is set aside until the body is in.
httplib::Server::HandlerResponse keepFormsWhole(const httplib::Request& request, httplib::Response&) {
    auto& headers = const_cast<httplib::Request&>(request).headers;
    const auto type = headers.find("Content-Type");
    if (type != headers.end() && type->second.starts_with("multipart/")) {
        headers.emplace(kKeptContentType, type->second);
        headers.erase(type);
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

ReceivedRequest record(const httplib::Request& request) {
    const auto question = request.target.find('?');
    Headers headers(request.headers.begin(), request.headers.end());
    if (const auto kept = headers.find(kKeptContentType); kept != headers.end()) {
        headers.emplace("Content-Type", kept->second);
        headers.erase(kept);
    }
    return ReceivedRequest{
        .method = request.method,
        .path = request.path,
        .query = question == std::string::npos ? "" : request.target.substr(question + 1),
        .params = Params(request.params.begin(), request.params.end()),
        .headers = std::move(headers),
        .body = request.body,
    };
}

std::string valueOf(const auto& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? "" : found->second;
}

}  // namespace

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

CannedReply::CannedReply(int status, std::string body, std::string contentType)
    : status(status), body(std::move(body)), contentType(std::move(contentType)) {}

CannedReply CannedReply::redirect(const std::string& location, int status) {
    return CannedReply(status).withHeader("Location", location);
}

CannedReply& CannedReply::withHeader(const std::string& name, const std::string& value) {
    headers.emplace(name, value);
    return *this;
}

CannedReply& CannedReply::inPieces(std::size_t size, std::chrono::milliseconds delay) {
    pieceSize = size;
    pause = delay;
    return *this;
}

CannedReply& CannedReply::withoutLength(std::size_t size) {
    pieceSize = size;
    announceLength = false;
    return *this;
}

CannedReply& CannedReply::endless() {
    announceLength = false;
    repeatForever = true;
    return *this;
}

CannedReply& CannedReply::trickling(std::chrono::milliseconds pause) {
    return inPieces(1, pause);
}

CannedReply& CannedReply::droppingAfter(std::size_t bytes) {
    dropAfter = bytes;
    return *this;
}

CannedReply& CannedReply::stallingAfter(std::size_t bytes) {
    stallAfter = bytes;
    return *this;
}

std::string ReceivedRequest::header(const std::string& name) const { return valueOf(headers, name); }

std::string ReceivedRequest::param(const std::string& name) const { return valueOf(params, name); }

void LoopbackServer::Package::send(const CannedReply& reply, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.headers.emplace(name, value);

    if (reply.repeatForever) {
        response.set_chunked_content_provider(reply.contentType, [this, body = reply.body](std::size_t, httplib::DataSink& sink) {
            return !isStopping() && sink.write(body.data(), body.size());
        });
        return;
    }
    if (!reply.announceLength) {
        response.set_chunked_content_provider(
            reply.contentType, [body = reply.body, pieceSize = std::max<std::size_t>(reply.pieceSize, 1)](
                                   std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body.data() + offset, std::min(pieceSize, body.size() - offset));
            });
        return;
    }
    const bool paced = reply.pieceSize > 0 || reply.pause.count() > 0 || reply.dropAfter || reply.stallAfter;
    if (!paced) {
        response.set_content(reply.body, reply.contentType);
        return;
    }
    const std::size_t total = reply.body.size();
    const std::size_t sendable = std::min(reply.dropAfter.value_or(total), total);
    const std::size_t pieceSize = reply.pieceSize > 0 ? reply.pieceSize : total;
    response.set_content_provider(
        total, reply.contentType,
        [this, body = reply.body, sendable, pieceSize, delay = reply.pause, stallAt = reply.stallAfter.value_or(total)](
            std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset >= stallAt) {
                waitUnlessStopping(std::chrono::hours(1));
                return false;
            }
            // Returning false makes the server close the connection with the body unfinished.
            if (offset >= sendable || !waitUnlessStopping(delay)) return false;
            return sink.write(body.data() + offset, std::min(pieceSize, std::min(sendable, stallAt) - offset));
        });
}

LoopbackServer::LoopbackServer() : package_(std::make_unique<Package>()) {
    const auto route = [this](const httplib::Request& request, httplib::Response& response) {
        const CannedReply reply = replyFor(record(request));
        // A reply that is partial already answers the Range itself; the package would cut its
        // body again. The request is the package's own non-const object, handed out as const.
        if (reply.status == 206) const_cast<httplib::Request&>(request).ranges.clear();
        package_->send(reply, response);
    };
    httplib::Server& server = package_->server;
    server.Get(".*", route).Post(".*", route).Put(".*", route).Patch(".*", route);
    server.Delete(".*", route).Options(".*", route);
    server.set_pre_routing_handler(&keepFormsWhole);
    // The package's workers only notice a stop between requests, and an idle kept-alive
    // connection holds one for the whole keep-alive time: so each connection carries one
    // request, and a client that connects without asking is given a second at most.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);

    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ < 0) throw std::runtime_error("LoopbackServer: cannot bind to 127.0.0.1");
    package_->listener = std::thread([package = package_.get()] {
        package->server.listen_after_bind();
        package->listenerEnded = true;
    });
    // stop() has no effect on a server that has not started running yet.
    while (!server.is_running() && !package_->listenerEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer() { package_->stop(); }

std::string loopbackUrl(int port, std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

std::string LoopbackServer::url(std::string_view path) const { return loopbackUrl(port_, path); }

void LoopbackServer::reply(const std::string& path, CannedReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

void LoopbackServer::handle(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return received_;
}

CannedReply LoopbackServer::replyFor(ReceivedRequest request) {
    Handler handler;
    CannedReply canned(404, "not found");
    {
        std::lock_guard lock(mutex_);
        if (const auto found = handlers_.find(request.path); found != handlers_.end()) {
            handler = found->second;
        } else if (const auto reply = replies_.find(request.path); reply != replies_.end()) {
            canned = reply->second;
        }
        received_.push_back(request);
    }
    // Answered outside the lock: handlers may be slow or look at the log themselves.
    if (!handler) return canned;
    CannedReply answer;
    handler(request, answer);
    return answer;
}

}  // namespace testkit
