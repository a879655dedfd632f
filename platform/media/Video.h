#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::media {

// The movie player: plays a video from an http(s) address or a local file. The picture shows
// full screen in a modal window on the GTK backend and goes nowhere headless; the sound plays
// through the sound layer's output, so it is heard like the stream. Use it on the main thread;
// its callbacks come there too.
class Video : public std::enable_shared_from_this<Video> {
public:
    // Nothing for any other kind of address (file: URLs, other schemes, relative paths).
    static std::shared_ptr<Video> create(const std::string& address);
    ~Video();
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // Once the picture and the sound have played out, or the viewer closed the picture.
    void setOnFinished(std::function<void()> finished) { onFinished_ = std::move(finished); }
    // The video could not be played; it is stopped by then.
    void setOnError(std::function<void(const std::string& message)> failed) { onError_ = std::move(failed); }

    // False when the player cannot be built (GStreamer or its elements missing).
    bool play();
    // Stops at once; no callback follows.
    void stop();
    bool isPlaying() const { return pipeline_ != nullptr; }

    // Sound frames handed to the output so far.
    std::uint64_t soundFramesWritten() const { return framesWritten_; }

private:
    struct Pipeline;

    explicit Video(std::string uri);
    void checkSound(Pipeline& pipeline);
    void streamEnded();
    void soundDrained();
    void finishIfPlayedOut();
    void fail(const std::string& message);
    void finish();

    std::string uri_;
    std::function<void()> onFinished_;
    std::function<void(const std::string&)> onError_;
    std::unique_ptr<Pipeline> pipeline_;
    bool streamEnded_ = false;
    bool soundDrained_ = false;
    std::atomic<std::uint64_t> framesWritten_{0};
};

}  // namespace platform::media
