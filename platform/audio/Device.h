#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace audio {

// The one OpenAL device and context of the process, shared by every sound source (players,
// output queues and canvas sounds).
//
// Sources and queues register a check with watch(): it runs on the device's audio thread every
// few milliseconds, at once after wake(), and before and after each loopback render, so what a
// source has played is seen without any other thread polling OpenAL.
class Device {
public:
    using WatchId = std::uint64_t;

    // The process's device, opened on first use: the default output, or where none opens, a
    // silent output that keeps real time (one log line says so).
    static Device& shared();
    // Tests: the shared device becomes a loopback device whose samples are rendered only when
    // asked. Call before any source exists; an open loopback device of the same shape is kept.
    static Device& openLoopback(int rate, int channels);
    // The shared device when one is open, without opening one: for sources going away, which may
    // be as late as the process's exit.
    static Device* opened();

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool isLoopback() const { return loopback_ && !paced_; }
    int rate() const { return rate_; }
    int channels() const { return channels_; }

    // Loopback only: renders `frames` frames of interleaved float samples into `out`.
    void render(float* out, int frames);

    WatchId watch(std::function<void()> check);
    // Returns once the check is not running and never will again.
    void unwatch(WatchId id);
    void wake();

private:
    enum class Kind { Default, Loopback, Silent };
    Device(Kind kind, int rate, int channels);
    bool openLoopbackContext();
    void serve();
    void runChecks();
    bool watching();
    void renderLocked(float* out, int frames);

    void* device_ = nullptr;   // ALCdevice
    void* context_ = nullptr;  // ALCcontext
    bool loopback_ = false;
    bool paced_ = false;  // a loopback device rendered in real time by the audio thread
    int rate_ = 0;
    int channels_ = 0;

    std::mutex renderMutex_;
    std::mutex checksMutex_;
    std::map<WatchId, std::function<void()>> checks_;
    WatchId nextWatch_ = 1;

    std::mutex wakeMutex_;
    std::condition_variable woken_;
    bool wakeRequested_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace audio
