/*
 * Takes compressed buffers from an owner thread, decodes them on the device's audio thread and
 * returns each buffer to the owner once it has played. enqueue() puts an entry in waiting_.
 * check(), registered with the shared device, decodes waiting entries into output_, stamps each
 * with the frames written so far and moves it to sounding_. When output_ has played past an
 * entry's stamp, handBack() posts the callback to the owner's loop. mutex_ guards all of this
 * state; dispose() unwatches before taking it.
 */
#include "platform/audio/OutputQueue.h"

#include <algorithm>

namespace audio {

std::unique_ptr<OutputQueue> OutputQueue::create(const StreamFormat& format, Callback callback,
                                                 platform::ThreadLoop& owner) {
    auto decoder = Decoder::create(format);
    // Gives nullptr when the decoder cannot be created.
    if (!decoder) return nullptr;
    return std::unique_ptr<OutputQueue>(new OutputQueue(std::move(decoder), std::move(callback), owner));
}

OutputQueue::OutputQueue(std::unique_ptr<Decoder> decoder, Callback callback, platform::ThreadLoop& owner)
    : decoder_(std::move(decoder)), callback_(std::move(callback)), owner_(owner) {
    // The check uses `this`, so dispose() must unwatch before the queue goes away.
    watch_ = Device::shared().watch([this] { check(); });
}

OutputQueue::~OutputQueue() {
    dispose();
}

QueueBuffer* OutputQueue::allocateBuffer(std::size_t capacity) {
    std::lock_guard lock(mutex_);
    if (disposed_) return nullptr;
    auto buffer = std::make_unique<QueueBuffer>();
    buffer->audioData.resize(capacity);
    // The queue owns each buffer; the raw pointer stays valid until dispose().
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

bool OutputQueue::enqueue(QueueBuffer* buffer, std::size_t bytes, const std::vector<PacketDescription>& packets) {
    {
        std::lock_guard lock(mutex_);
        const auto owns = [buffer](const auto& owned) { return owned.get() == buffer; };
        const auto holds = [buffer](const Entry& entry) { return entry.buffer == buffer; };
        // Rejects a buffer this queue did not allocate, and one that is already waiting or
        // sounding.
        if (disposed_ || std::none_of(buffers_.begin(), buffers_.end(), owns) ||
            std::any_of(waiting_.begin(), waiting_.end(), holds) ||
            std::any_of(sounding_.begin(), sounding_.end(), holds)) {
            return false;
        }
        buffer->audioDataByteSize = std::min(bytes, buffer->audioData.size());
        // endFrame stays 0 until the entry is decoded.
        waiting_.push_back({buffer, buffer->audioDataByteSize, packets, 0});
    }
    // Wakes the audio thread so the buffer is decoded now rather than at the next tick.
    Device::shared().wake();
    return true;
}

void OutputQueue::start() {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    running_ = true;
    paused_ = false;
    output_.play();
}

void OutputQueue::pause() {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    paused_ = true;
    output_.pause();
}

void OutputQueue::flush() {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    handBackAll();
    // Flushing keeps the play state: output restarts only if the queue was running and not paused.
    if (running_ && !paused_) output_.play();
}

void OutputQueue::stop() {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    handBackAll();
    running_ = false;
}

void OutputQueue::dispose() {
    // Outside the lock: the check may be waiting for it on the audio thread.
    if (auto* device = Device::opened(); device && watch_) device->unwatch(watch_);
    // Zero marks no watch, since ids start at 1, so a second dispose() skips unwatching.
    watch_ = 0;
    std::lock_guard lock(mutex_);
    disposed_ = true;
    *alive_ = false;
    output_.stop();
    waiting_.clear();
    sounding_.clear();
    buffers_.clear();
}

void OutputQueue::setVolume(float volume) {
    std::lock_guard lock(mutex_);
    output_.setVolume(volume);
}

// On the audio thread: decodes what came in and hands back what has been played.
void OutputQueue::check() {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    decodeWaiting();
    handBackPlayed();
}

void OutputQueue::decodeWaiting() {
    while (!waiting_.empty()) {
        Entry entry = std::move(waiting_.front());
        waiting_.pop_front();
        decodeEntry(entry);
        // The stamp is the running total of frames written after this buffer. For example, two
        // buffers of 1152 frames get 1152 and 2304, and each is returned once playback reaches its
        // stamp.
        entry.endFrame = output_.framesWritten();
        sounding_.push_back(std::move(entry));
    }
}

void OutputQueue::decodeEntry(const Entry& entry) {
    pcm_.clear();
    const std::uint8_t* data = entry.buffer->audioData.data();
    // With no packet descriptions, the whole byte count is decoded as one run.
    if (entry.packets.empty()) {
        decoder_->decode(data, entry.bytes, pcm_);
    } else {
        for (const auto& packet : entry.packets) {
            const auto offset = static_cast<std::uint64_t>(packet.startOffset);
            // A packet that starts before the data or runs past its end is skipped.
            if (packet.startOffset < 0 || offset + packet.dataByteSize > entry.bytes) continue;
            decoder_->decode(data + offset, packet.dataByteSize, pcm_);
        }
    }
    const int channels = decoder_->channels();
    // The channel count is unknown until some packet has decoded, so nothing is written before
    // then.
    if (channels <= 0) return;
    output_.write(pcm_.data(), pcm_.size() / static_cast<std::size_t>(channels), decoder_->sampleRate(), channels);
}

void OutputQueue::handBackPlayed() {
    if (sounding_.empty()) return;
    const std::uint64_t played = output_.framesPlayed();
    // Entries are returned in order, stopping at the first one not yet fully played.
    while (!sounding_.empty() && sounding_.front().endFrame <= played) {
        handBack(sounding_.front().buffer);
        sounding_.pop_front();
    }
}

void OutputQueue::handBackAll() {
    output_.stop();
    for (const auto& entry : sounding_) handBack(entry.buffer);
    for (const auto& entry : waiting_) handBack(entry.buffer);
    sounding_.clear();
    waiting_.clear();
    // The decoder forgets the stream, so data enqueued next starts clean.
    decoder_->reset();
}

void OutputQueue::handBack(QueueBuffer* buffer) {
    // The shared flag and a copy of the callback travel with the task, so it runs on the owner's
    // thread and touches `this` only while the queue is alive.
    owner_.post([this, alive = alive_, callback = callback_, buffer] {
        if (*alive) callback(*this, buffer);
    });
}

}  // namespace audio
