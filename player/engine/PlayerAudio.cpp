#include "player/engine/Player.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/Threads.h"
#include "player/records/XMLTrack.h"

#include <chrono>
#include <cstring>

namespace {

// Bit rates above this are in bit/s, below in kbit/s.
constexpr int kHighestKbps = 31999;

}  // namespace

// Any property the parser reports: the audio thread starts once the parser can produce packets.
void Player::mypFileStreamProperties() {
    auto& info = *myInfo;
    if (info.bClosing) return;
    if (info.readyToProduce && !info.bAudioStarted) {
        info.bAudioStarted = true;
        platform::Threads::detach([self = shared_from_this()] { self->audioThread(); }, "audio");
    }
}

void Player::readyToProducePackets() {
    auto& info = *myInfo;
    if (info.bClosing) return;
    if (!info.bFormatSeen) {
        info.bFormatSeen = true;
        if (info.cachingHold) {
            info.cond.wait_for(*info.cachingHold, std::chrono::duration<double>(timing.parserPause),
                               [&info] { return info.bStop || info.bClosing; });
        }
    }
    info.readyToProduce = 1;
    takeBitRate(parsedBitRate_);
}

void Player::takeBitRate(int bitsPerSecond) {
    auto& info = *myInfo;
    if (info.bClosing) return;
    parsedBitRate_ = bitsPerSecond;
    if (info.readyToProduce && bitsPerSecond > 0) {
        info.kbps = bitsPerSecond > kHighestKbps ? bitsPerSecond / 1000 : bitsPerSecond;
        if (const auto track = info.writeTrack.get()) track->bitrate = info.kbps.load();
    }
    mypFileStreamProperties();
}

// Copies whole packets into the buffer being filled, enqueueing each buffer when the next packet
// no longer fits. Packets that come before the queue exists, or when no buffer is free, are
// dropped.
void Player::mypFileStreamPackets(const std::uint8_t* bytes, const std::vector<audio::PacketDescription>& packets) {
    auto& info = *myInfo;
    if (info.bClosing || !info.bQueueReady) return;
    for (const auto& packet : packets) {
        const std::size_t size = packet.dataByteSize;
        if (size > PlayerInfo::kBufferBytes) continue;  // could never fit a buffer
        if (!info.fillBuffer || size > PlayerInfo::kBufferBytes - info.fillBytes) {
            enqueueFillBuffer();
            if (!takeFillBuffer()) break;
        }
        std::memcpy(info.fillBuffer->audioData.data() + info.fillBytes, bytes + packet.startOffset, size);
        info.packetDescs.push_back({static_cast<std::int64_t>(info.fillBytes), packet.dataByteSize,
                                    packet.variableFramesInPacket});
        info.fillBytes += size;
        ++info.fillPackets;
        if (info.fillPackets == PlayerInfo::kMaxPacketDescriptions) enqueueFillBuffer();
    }
    info.packetCount += static_cast<int>(packets.size());
    if (info.packetCount > 1 && !info.bPrimed) {
        info.bPrimed = true;
        info.bRunning = true;
        // Wakes the audio thread's wait for the first packets at once.
        info.audioLoop.post([] {});
    }
}

bool Player::takeFillBuffer() {
    auto& info = *myInfo;
    Buffer buffer;
    {
        std::lock_guard hold(info.freeLock);
        if (info.freeBuffers.empty()) return false;
        buffer = info.freeBuffers.front();
        info.freeBuffers.pop_front();
    }
    {
        std::lock_guard hold(info.queuedLock);
        info.queuedBuffers.push_back(buffer);
    }
    info.fillBuffer = buffer.handle;
    return true;
}

void Player::enqueueFillBuffer() {
    auto& info = *myInfo;
    if (!info.fillBuffer) return;
    info.withQueue([&info](audio::OutputQueue& queue) {
        queue.enqueue(info.fillBuffer, info.fillBytes, info.packetDescs);
    });
    info.fillBuffer = nullptr;
    info.fillBytes = 0;
    info.fillPackets = 0;
    info.packetDescs.clear();
}

// Read but not enqueued yet: the packets in the buffer being filled and a frame begun in the
// parser. They belong where playback was, so a switch or a skip drops them with the queue.
void Player::dropParsed() {
    auto& info = *myInfo;
    info.fillBytes = 0;
    info.fillPackets = 0;
    info.packetDescs.clear();
    if (info.fileStream) info.fileStream->discard();
}

// The queue played a buffer (or dropped it in a flush): buffers come back in the order they
// were enqueued, so the oldest queued one is free again.
void Player::mypAudioQueuePackets() {
    auto& info = *myInfo;
    Buffer buffer;
    {
        std::lock_guard hold(info.queuedLock);
        if (info.queuedBuffers.empty()) return;
        buffer = info.queuedBuffers.front();
        info.queuedBuffers.pop_front();
    }
    {
        std::lock_guard hold(info.freeLock);
        info.freeBuffers.push_back(buffer);
    }
    info.signal();
}

// Owns the output queue from the parser's first format until the download has ended and any
// lingering is over; the queue hands its buffers back on this thread's loop.
void Player::audioThread() {
    auto& info = *myInfo;
    if (createQueue()) {
        info.bQueueReady = true;
        info.signal();
        while (!info.bPrimed && !info.bStreamDone) {
            info.audioLoop.runUntil([&info] { return info.bPrimed || info.bStreamDone; }, timing.tick);
        }
        bReady = true;
        do {
            info.audioLoop.runFor(timing.tick);
        } while (bPaused && !info.bStreamDone);
        info.audioLoop.runFor(timing.tick);
        info.withQueue([](audio::OutputQueue& queue) { queue.start(); });
    }
    tickWhile([&info] { return !info.bStreamDone; });
    if (bLinger) {
        bLingering = true;
        tickWhile([this] { return bLinger.load(); });
        bLingering = false;
    }
    disposeQueue();
    finishPlayback();
}

bool Player::createQueue() {
    auto& info = *myInfo;
    auto queue = audio::OutputQueue::create(
        info.format, [this](audio::OutputQueue&, audio::QueueBuffer*) { mypAudioQueuePackets(); }, info.audioLoop);
    if (!queue) {
        platform::logError("Player: the stream's audio format cannot be played");
        return false;
    }
    queue->setVolume(fVolume);
    {
        std::lock_guard hold(info.freeLock);
        for (auto& handle : info.queueBuffers) {
            handle = queue->allocateBuffer(PlayerInfo::kBufferBytes);
            info.freeBuffers.push_back(Buffer{handle});
        }
    }
    info.setQueue(std::move(queue));
    return true;
}

void Player::tickWhile(const std::function<bool()>& waiting) {
    while (waiting()) myInfo->audioLoop.runFor(timing.tick);
}

void Player::disposeQueue() {
    auto& info = *myInfo;
    auto queue = info.takeQueue();
    if (!queue) return;
    queue->flush();
    queue->stop();
    {
        std::lock_guard hold(info.freeLock);
        info.freeBuffers.clear();
        info.queueBuffers.fill(nullptr);
    }
    {
        std::lock_guard hold(info.queuedLock);
        info.queuedBuffers.clear();
    }
    queue->dispose();
}

void Player::finishPlayback() {
    myInfo->bAudioDone = true;
    bPlaying = false;
    bStopping = false;
    bReady = false;
}
