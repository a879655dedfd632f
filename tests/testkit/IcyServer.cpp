/*
 * Serves one canned radio stream on loopback. The constructor binds a listener on a free port and
 * starts serve(), which accepts clients and gives each one an answer() thread. answer() records
 * the request head, then sends a head and a body shaped by the Stream flags through sendBody() or
 * sendHeld(), and may hold the connection open. mutex_ guards requests_, clients_, releases_ and
 * answering_, and released_ wakes held senders when releaseNext() counts a release. The destructor
 * sets stopping_, wakes waiters, shuts every socket down so blocked calls return, and joins all
 * threads.
 */
#include "testkit/IcyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace testkit {
namespace {

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL makes a write to a closed peer
// fail instead of raising SIGPIPE, and a zero or failed send gives false.
bool sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The zero timeout makes poll return at once. When data is readable, a peek that reads nothing
// (orderly close) or fails means the client is gone, and pending bytes stay unread.
bool clientClosed(int socket) {
    pollfd watch{socket, POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0) return false;
    char byte = 0;
    return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// Reads until the blank line that ends a request head.
std::string readRequestHead(int socket) {
    std::string head;
    // One byte per recv, so no byte after the head is taken from the socket; a closed or failed
    // connection ends the loop with whatever arrived, which may be empty.
    char byte = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(socket, &byte, 1, 0) == 1) head += byte;
    return head;
}

}  // namespace

IcyServer::IcyServer(Stream stream) : stream_(std::move(stream)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 from the zeroed address lets the kernel pick a free port, and getsockname reads it
    // back into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("IcyServer: no loopback socket");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

IcyServer::~IcyServer() {
    {
        std::lock_guard hold(mutex_);
        stopping_ = true;
    }
    // Waking held senders before the shutdowns makes waitForRelease() see stopping_ and return
    // false.
    released_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    {
        std::lock_guard hold(mutex_);
        // Only shutdown, not close: answer() owns and closes each descriptor, and the shutdown
        // wakes its recv or poll. Entries already set to -1 are skipped in effect, because that
        // shutdown call fails.
        for (int client : clients_) ::shutdown(client, SHUT_RDWR);
    }
    // serve() is joined first so that answering_ no longer grows while its threads are joined.
    thread_.join();
    for (auto& thread : answering_) thread.join();
    ::close(listener_);
}

std::string IcyServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/stream";
}

std::vector<std::string> IcyServer::requests() const {
    std::lock_guard hold(mutex_);
    return requests_;
}

// Counts every accepted connection, closed ones too, because answer() marks a closed one -1
// instead of erasing it.
int IcyServer::connections() const {
    std::lock_guard hold(mutex_);
    return static_cast<int>(clients_.size());
}

int IcyServer::openConnections() const {
    std::lock_guard hold(mutex_);
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](int client) { return client >= 0; }));
}

std::size_t IcyServer::bytesSent() const {
    return bytesSent_;
}

// The length byte counts 16-byte units. For "First Song" the text is 25 bytes, so units = (25 +
// 15) / 16 = 2, it is padded with NULs to 32, and the block is 33 bytes.
std::string IcyServer::metadataBlock(const std::string& title) {
    std::string text = "StreamTitle='" + title + "';";
    const std::size_t units = (text.size() + 15) / 16;
    text.resize(units * 16, '\0');
    return static_cast<char>(units) + text;
}

// Example: 20 audio bytes with metaint 8 give bytes 0–7 plus title 0, bytes 8–15 plus title 1,
// then bytes 16–19 alone. Empty audio gives no pieces, and no titles give a zero length byte as
// each block.
std::vector<std::string> IcyServer::interleavePieces(const Stream& stream) {
    if (stream.metaint <= 0) return {stream.audio};
    std::vector<std::string> pieces;
    const auto interval = static_cast<std::size_t>(stream.metaint);
    std::size_t block = 0;
    for (std::size_t at = 0; at < stream.audio.size(); at += interval, ++block) {
        pieces.push_back(stream.audio.substr(at, interval));
        if (at + interval > stream.audio.size()) break;  // a partial interval ends the stream
        pieces.back() += stream.titles.empty() ? std::string(1, '\0')
                                               : metadataBlock(stream.titles[block % stream.titles.size()]);
    }
    return pieces;
}

std::string IcyServer::interleave(const Stream& stream) {
    std::string out;
    for (const auto& piece : interleavePieces(stream)) out += piece;
    return out;
}

// releases_ is never reset, so a connection that starts later finds earlier releases already
// counted.
void IcyServer::releaseNext() {
    {
        std::lock_guard hold(mutex_);
        ++releases_;
    }
    released_.notify_all();
}

// False once the server stops or the client has closed the connection meanwhile.
bool IcyServer::waitForRelease(int client, std::size_t count) {
    // The 20 ms timed wait lets a client's close be noticed even when no release comes.
    std::unique_lock hold(mutex_);
    while (!stopping_ && releases_ < count) {
        released_.wait_for(hold, std::chrono::milliseconds(20));
        if (clientClosed(client)) return false;
    }
    return !stopping_;
}

// Only body bytes are counted; heads go out through sendAll() directly.
bool IcyServer::sendCounted(int client, std::string_view bytes) {
    if (!sendAll(client, bytes)) return false;
    bytesSent_ += bytes.size();
    return true;
}

// The pieces one by one, each after its release; false once the server stops or the client goes.
bool IcyServer::sendHeld(int client, const std::string& head) {
    // Piece 0 goes out at once, and piece i waits until i releases in total have been counted.
    if (!sendAll(client, head)) return false;
    const auto pieces = interleavePieces(stream_);
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0 && !waitForRelease(client, index)) return false;
        if (!sendCounted(client, pieces[index])) return false;
    }
    return true;
}

// The head, then the body as the stream asks: at once, after a release, or without end.
bool IcyServer::sendBody(int client, const std::string& head) {
    if (stream_.heldAfterEachTitle) return sendHeld(client, head);
    if (!sendAll(client, head)) return false;
    if (stream_.heldBeforeAudio && !waitForRelease(client, 1)) return false;
    std::string body = interleave(stream_);
    // With closeAfter 10 only the first 10 interleaved bytes go out, and answer() then closes
    // instead of holding open.
    if (stream_.closeAfter) body.resize(std::min(body.size(), *stream_.closeAfter));
    do {
        // An endless body repeats until the server stops or a send fails because the client left.
        if (!sendCounted(client, body)) return false;
    } while (stream_.endless && !stopping_);
    return true;
}

void IcyServer::serve() {
    // index counts accepted connections from 0; answer() compares it with closeBeforeHeadTimes.
    for (int index = 0; !stopping_; ++index) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        std::lock_guard hold(mutex_);
        // Checked under the lock, so a client is either listed before the destructor's shutdown
        // loop or closed here, never left unseen.
        if (stopping_) {
            ::close(client);
            return;
        }
        clients_.push_back(client);
        answering_.emplace_back([this, client, index] { answer(client, index); });
    }
}

// A live stream does not end: the connection is held until the client or the server closes it.
void IcyServer::holdOpen(int client) {
    // Blocks until the client closes or errors, or the destructor's shutdown makes recv return 0;
    // any bytes the client sends are read and dropped.
    pollfd watch{client, POLLIN, 0};
    char byte = 0;
    while (!stopping_ && ::poll(&watch, 1, -1) >= 0 && ::recv(client, &byte, 1, 0) > 0) {
    }
}

void IcyServer::answer(int client, int index) {
    const std::string request = readRequestHead(client);
    {
        std::lock_guard hold(mutex_);
        requests_.push_back(request);
    }
    // The first closeBeforeHeadTimes connections, when not silent, get nothing and are shut down
    // at once.
    if (index >= stream_.closeBeforeHeadTimes && !stream_.silent) {
        std::string head = stream_.icyHead ? "ICY 200 OK\r\n" : "HTTP/1.0 200 OK\r\n";
        head += "Content-Type: " + stream_.contentType + "\r\nicy-name: Loopback Radio\r\nicy-br: " +
                std::to_string(stream_.bitrate) + "\r\n";
        if (stream_.metaint > 0) head += "icy-metaint: " + std::to_string(stream_.metaint) + "\r\n";
        head += "\r\n";
        if (sendBody(client, head) && !stream_.closeAfter) holdOpen(client);
    } else if (stream_.silent) {
        holdOpen(client);
    }
    ::shutdown(client, SHUT_RDWR);
    // Closed by the destructor's shutdown path only through shutdown; the descriptor is freed here.
    std::lock_guard hold(mutex_);
    // Marked -1 before the close under the lock, so the destructor never shuts down a descriptor
    // number the system has reused.
    std::replace(clients_.begin(), clients_.end(), client, -1);
    ::close(client);
}

}  // namespace testkit
