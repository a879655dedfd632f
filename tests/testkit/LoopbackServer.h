#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testkit {

// What the server answers on one path, for example
//   CannedReply(200, "hello").withHeader("X-Id", "7").inPieces(2, 50ms)
struct CannedReply {
    explicit CannedReply(int status = 200, std::string body = {}, std::string contentType = "text/plain");
    static CannedReply redirect(const std::string& location, int status = 302);

    CannedReply& withHeader(const std::string& name, const std::string& value);
    // Slow mode: the body leaves in pieces of pieceSize bytes, each after a pause.
    CannedReply& inPieces(std::size_t pieceSize, std::chrono::milliseconds pause);
    // Failing mode: the whole length is announced, then the connection closes after this many bytes.
    CannedReply& droppingAfter(std::size_t bytes);
    // Stalling mode: the whole length is announced, then nothing more after this many bytes until
    // the server stops.
    CannedReply& stallingAfter(std::size_t bytes);

    int status;
    std::string body;
    std::string contentType;
    httplib::Headers headers;
    std::size_t pieceSize = 0;  // 0: all at once
    std::chrono::milliseconds pause{0};
    std::optional<std::size_t> dropAfter;
    std::optional<std::size_t> stallAfter;
};

struct ReceivedRequest {
    std::string method;
    std::string path;   // decoded, without the query
    std::string query;  // as sent, without the "?"
    httplib::Params params;  // the query decoded
    httplib::Headers headers;  // names compare without regard to case
    std::string body;

    std::string header(const std::string& name) const;  // empty when absent
};

// An HTTP server on 127.0.0.1 and a free port, answering on its own threads from the moment
// it is constructed until it is destroyed. It stands for the outside servers in tests.
class LoopbackServer {
public:
    using Handler = httplib::Server::Handler;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path = "/") const;  // path with its leading "/"

    // The answer for a path (any method); paths with neither a reply nor a handler get 404.
    void reply(const std::string& path, CannedReply reply);
    // A custom answer for a path; it takes precedence over a canned reply.
    void handle(const std::string& path, Handler handler);

    // Every request received so far, oldest first.
    std::vector<ReceivedRequest> requests() const;

private:
    void dispatch(const httplib::Request& request, httplib::Response& response);
    void answer(const CannedReply& reply, httplib::Response& response);
    bool waitUnlessStopping(std::chrono::milliseconds delay);  // false once the server is stopping

    httplib::Server server_;
    int port_ = -1;
    std::thread listener_;
    std::atomic<bool> listenerEnded_{false};

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::map<std::string, CannedReply> replies_;
    std::map<std::string, Handler> handlers_;
    std::vector<ReceivedRequest> received_;
};

}  // namespace testkit
