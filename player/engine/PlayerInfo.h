#pragma once

#include "platform/audio/FrameSplitter.h"
#include "platform/audio/OutputQueue.h"
#include "platform/runtime/ThreadLoop.h"
#include "player/records/Guarded.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class XMLTrack;

// One output buffer of the engine's queue.
struct Buffer {
    audio::QueueBuffer* handle = nullptr;
};

// The state one engine's threads share. Flags, counters and indexes are atomics; the parser
// and the buffer being filled belong to whoever holds `mutex` (the caching thread while it
// feeds); each list has its lock, and the track files are read and written under `fileLock`.
struct PlayerInfo {
    static constexpr int kNone = -1;
    static constexpr std::size_t kBufferCount = 4;
    static constexpr std::size_t kBufferBytes = 4096;
    static constexpr std::size_t kMaxPacketDescriptions = 128;
    static constexpr std::size_t kScratchBytes = 8192;

    std::unique_ptr<audio::FrameSplitter> fileStream;
    audio::StreamFormat format;
    std::array<audio::QueueBuffer*, kBufferCount> queueBuffers{};
    std::vector<audio::PacketDescription> packetDescs;
    audio::QueueBuffer* fillBuffer = nullptr;
    std::size_t fillBytes = 0;
    std::size_t fillPackets = 0;

    std::atomic<int> packetCount{0};
    std::atomic<int> readyToProduce{0};
    std::atomic<int> kbps{0};

    std::atomic<bool> bStop{false};
    std::atomic<bool> bClosing{false};
    std::atomic<bool> bStreamDone{true};
    std::atomic<bool> bEnded{false};
    std::atomic<bool> bQueueReady{false};
    std::atomic<bool> bFormatSeen{false};
    std::atomic<bool> bRunning{false};
    std::atomic<bool> bPrimed{false};
    std::atomic<bool> bHeadersDone{false};
    std::atomic<bool> bAdts{false};
    std::atomic<bool> bAudioStarted{false};
    std::atomic<bool> bAudioDone{true};
    std::atomic<bool> bPodcast{false};
    std::atomic<bool> bCacherWaiting{false};
    std::atomic<bool> bStarving{false};
    std::atomic<bool> bAbortChunk{false};

    std::atomic<int> icyState{0};
    std::atomic<int> metaInterval{0};
    std::atomic<int> icyRemaining{0};
    std::atomic<int> ticks{0};
    std::atomic<int> pendingSwitch{kNone};
    std::atomic<int> pendingRestart{kNone};
    std::atomic<int> pendingSeek{kNone};

    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(kScratchBytes);
    std::size_t scratchFill = 0;

    std::mutex trackLock;
    Guarded<std::shared_ptr<XMLTrack>> writeTrack{trackLock};
    Guarded<std::shared_ptr<XMLTrack>> readTrack{trackLock};
    std::atomic<int> writeIndex{0};
    std::atomic<int> readIndex{0};

    std::mutex freeLock;
    std::deque<Buffer> freeBuffers;
    std::mutex queuedLock;
    std::deque<Buffer> queuedBuffers;
    std::mutex fileLock;

    std::mutex mutex;
    std::condition_variable cond;
    // Set with every signal and cleared by the waiter, so a signal sent while the caching
    // thread is busy still wakes its next wait.
    bool signalled = false;
    // The caching thread's hold on `mutex`, which its waits inside the parser release.
    std::unique_lock<std::mutex>* cachingHold = nullptr;
    // The caching thread is inside the parser (it may be waiting there with `mutex` released).
    bool insideParser = false;

    // Run loops of the download and audio threads; the queue hands its buffers back on the
    // audio thread's.
    platform::ThreadLoop streamLoop;
    platform::ThreadLoop audioLoop;

    // Locks `mutex`, wakes the caching thread and unlocks.
    void signal();

    std::size_t freeCount();
    std::size_t queuedCount();

    // The queue, while it exists: calls on it and its disposal never overlap.
    bool withQueue(const std::function<void(audio::OutputQueue&)>& use);
    void setQueue(std::unique_ptr<audio::OutputQueue> queue);
    std::unique_ptr<audio::OutputQueue> takeQueue();

private:
    std::mutex queueLock;
    std::unique_ptr<audio::OutputQueue> queue;
};
