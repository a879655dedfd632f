#pragma once

#include "platform/audio/Decoder.h"
#include "platform/audio/Device.h"
#include "platform/audio/PcmOutput.h"
#include "platform/audio/StreamFormat.h"
#include "platform/runtime/ThreadLoop.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace audio {

// A buffer of compressed packets, allocated by its queue and owned by it.
struct QueueBuffer {
    std::vector<std::uint8_t> audioData;  // its size is the capacity
    std::size_t audioDataByteSize = 0;
};

// The audio queue: plays buffers of MP3 or ADTS packets in the order they are enqueued.
//
// The device's audio thread decodes enqueued buffers, in order, into a PcmOutput. When a
// buffer's sound has been played, the callback is posted to the owner's ThreadLoop, buffer by
// buffer in enqueue order; a flushed buffer is handed back the same way. Nothing is called back
// after dispose(). Calls come from the owner's thread.
class OutputQueue {
public:
    using Callback = std::function<void(OutputQueue& queue, QueueBuffer* buffer)>;

    // Nothing when no decoder fits the format.
    static std::unique_ptr<OutputQueue> create(const StreamFormat& format, Callback callback,
                                               platform::ThreadLoop& owner);
    ~OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    QueueBuffer* allocateBuffer(std::size_t capacity);
    // Plays the first `bytes` of the buffer; the descriptions, when given, say where its packets
    // lie. False for a buffer of another queue or one already enqueued.
    bool enqueue(QueueBuffer* buffer, std::size_t bytes, const std::vector<PacketDescription>& packets);

    void start();
    // Holds the sound where it is; no buffer comes back while paused.
    void pause();
    // Drops what is queued (each buffer comes back) and goes on playing what is enqueued next,
    // unless paused.
    void flush();
    // Drops what is queued, like flush(), and stops until the next start().
    void stop();
    // Stops for good and frees the buffers.
    void dispose();
    void setVolume(float volume);

private:
    OutputQueue(std::unique_ptr<Decoder> decoder, Callback callback, platform::ThreadLoop& owner);

    struct Entry {
        QueueBuffer* buffer = nullptr;
        std::size_t bytes = 0;
        std::vector<PacketDescription> packets;
        std::uint64_t endFrame = 0;  // of the PCM output, once decoded
    };

    void check();
    void decodeWaiting();
    void decodeEntry(const Entry& entry);
    void handBackPlayed();
    void handBackAll();
    void handBack(QueueBuffer* buffer);

    std::mutex mutex_;
    std::unique_ptr<Decoder> decoder_;
    Callback callback_;
    platform::ThreadLoop& owner_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    PcmOutput output_;
    std::vector<std::unique_ptr<QueueBuffer>> buffers_;
    std::deque<Entry> waiting_;  // enqueued, not decoded yet
    std::deque<Entry> sounding_;  // decoded, not played out yet
    std::vector<std::int16_t> pcm_;
    bool running_ = false;
    bool paused_ = false;
    bool disposed_ = false;
    Device::WatchId watch_ = 0;
};

}  // namespace audio
