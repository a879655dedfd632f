#include "testkit/LoopbackServer.h"

#include <algorithm>
#include <stdexcept>

namespace testkit {
namespace {

ReceivedRequest record(const httplib::Request& request) {
    const auto question = request.target.find('?');
    return ReceivedRequest{
        .method = request.method,
        .path = request.path,
        .query = question == std::string::npos ? "" : request.target.substr(question + 1),
        .params = request.params,
        .headers = request.headers,
        .body = request.body,
    };
}

}  // namespace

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

CannedReply& CannedReply::droppingAfter(std::size_t bytes) {
    dropAfter = bytes;
    return *this;
}

CannedReply& CannedReply::stallingAfter(std::size_t bytes) {
    stallAfter = bytes;
    return *this;
}

std::string ReceivedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
}

LoopbackServer::LoopbackServer() {
    const Handler route = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    server_.Get(".*", route).Post(".*", route).Put(".*", route).Patch(".*", route);
    server_.Delete(".*", route).Options(".*", route);

    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ < 0) throw std::runtime_error("LoopbackServer: cannot bind to 127.0.0.1");
    listener_ = std::thread([this] {
        server_.listen_after_bind();
        listenerEnded_ = true;
    });
    // stop() has no effect on a server that has not started running yet.
    while (!server_.is_running() && !listenerEnded_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();  // slow replies stop waiting between pieces
    server_.stop();
    listener_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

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

void LoopbackServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    CannedReply canned(404, "not found");
    {
        std::lock_guard lock(mutex_);
        received_.push_back(record(request));
        if (const auto found = handlers_.find(request.path); found != handlers_.end()) {
            handler = found->second;
        } else if (const auto reply = replies_.find(request.path); reply != replies_.end()) {
            canned = reply->second;
        }
    }
    // Answer outside the lock: handlers may be slow or look at the log themselves.
    if (handler) {
        handler(request, response);
    } else {
        answer(canned, response);
    }
}

void LoopbackServer::answer(const CannedReply& reply, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.headers.emplace(name, value);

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

bool LoopbackServer::waitUnlessStopping(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    return !stopping_.wait_for(lock, delay, [this] { return stopped_; });
}

}  // namespace testkit
