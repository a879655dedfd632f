#pragma once

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

// A radio stream server on 127.0.0.1 and a free port, on raw sockets: the HTTP library cannot
// answer "ICY 200 OK". Each connection gets the head, then the audio with a metadata block
// every `metaint` audio bytes (titles taken in turn), then stays open until the server stops,
// unless told to close earlier.
class IcyServer {
public:
    struct Stream {
        std::string audio = {};
        std::string contentType = "audio/mpeg";
        int metaint = 8192;  // 0: no metadata and no "icy-metaint" header
        int bitrate = 128;
        bool icyHead = true;  // false: "HTTP/1.0 200 OK"
        std::vector<std::string> titles = {"First Song", "Second Song", "Third Song"};
        // Close the connection after this many bytes of the body (counted after the head).
        std::optional<std::size_t> closeAfter = std::nullopt;
        // The first `closeBeforeHeadTimes` connections close without a byte.
        int closeBeforeHeadTimes = 0;
        // Each metadata block waits for releaseNext() before the audio after it goes out, so a
        // test sees one title at a time.
        bool heldAfterEachTitle = false;
        // The head goes out at once; the body waits for releaseNext().
        bool heldBeforeAudio = false;
        // Nothing at all is sent: the connection is held open, silent, until either side closes it.
        bool silent = false;
        // The body is sent again and again for as long as the client reads.
        bool endless = false;
    };

    explicit IcyServer(Stream stream);
    ~IcyServer();
    IcyServer(const IcyServer&) = delete;
    IcyServer& operator=(const IcyServer&) = delete;

    std::string url() const;
    // The request heads received, oldest first.
    std::vector<std::string> requests() const;
    int connections() const;
    // Connections the client has not closed yet.
    int openConnections() const;
    // Body bytes sent on every connection so far.
    std::size_t bytesSent() const;
    // Lets every connection send on to its next metadata block (heldAfterEachTitle).
    void releaseNext();

    // What a connection sends after the head: audio interleaved with metadata blocks.
    static std::string interleave(const Stream& stream);
    // The same in pieces, each ending with its metadata block (the last may have none).
    static std::vector<std::string> interleavePieces(const Stream& stream);
    // The metadata block (length byte included) for a title.
    static std::string metadataBlock(const std::string& title);

private:
    void serve();
    void answer(int client, int index);

    const Stream stream_;
    int listener_ = -1;
    int port_ = 0;
    bool sendHeld(int client, const std::string& head);
    bool sendBody(int client, const std::string& head);
    void holdOpen(int client);
    bool waitForRelease(int client, std::size_t count);
    bool sendCounted(int client, std::string_view bytes);
    std::atomic<std::size_t> bytesSent_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::size_t releases_ = 0;
    std::vector<std::string> requests_;
    std::vector<int> clients_;
    std::vector<std::thread> answering_;
    std::thread thread_;
};

}  // namespace testkit
