#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// Header names compare without regard to case, as HTTP has them.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, HeaderNameLess>;
using Params = std::multimap<std::string, std::string>;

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
    // Chunked mode: no length is announced; the body leaves in pieces of pieceSize bytes.
    CannedReply& withoutLength(std::size_t pieceSize);
    // Endless mode: chunked, the body sent again and again until the client or the server stops.
    CannedReply& endless();
    // Trickling mode: after the head, one byte of the body each pause.
    CannedReply& trickling(std::chrono::milliseconds pause);

    int status;
    std::string body;
    std::string contentType;
    Headers headers;
    std::size_t pieceSize = 0;  // 0: all at once
    std::chrono::milliseconds pause{0};
    std::optional<std::size_t> dropAfter;
    std::optional<std::size_t> stallAfter;
    bool announceLength = true;
    bool repeatForever = false;
};

struct ReceivedRequest {
    std::string method;
    std::string path;   // decoded, without the query
    std::string query;  // as sent, without the "?"
    Params params;    // the query decoded
    Headers headers;  // names compare without regard to case
    std::string body;

    std::string header(const std::string& name) const;  // empty when absent
    std::string param(const std::string& name) const;   // empty when absent
};

// "http://127.0.0.1:<port><path>", path with its leading "/".
std::string loopbackUrl(int port, std::string_view path);

// An HTTP server on 127.0.0.1 and a free port, answering on its own threads from the moment
// it is constructed until it is destroyed. It stands for the outside servers in tests. Each
// connection carries one request, so destroying the server never waits on an idle client.
class LoopbackServer {
public:
    // Fills in the reply, which starts as an empty 200.
    using Handler = std::function<void(const ReceivedRequest& request, CannedReply& reply)>;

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
    struct Package;  // the HTTP server package, kept out of the tests' headers

    // The answer for a request just received, which is logged.
    CannedReply replyFor(ReceivedRequest request);

    std::unique_ptr<Package> package_;
    int port_ = -1;

    mutable std::mutex mutex_;
    std::map<std::string, CannedReply> replies_;
    std::map<std::string, Handler> handlers_;
    std::vector<ReceivedRequest> received_;
};

}  // namespace testkit
