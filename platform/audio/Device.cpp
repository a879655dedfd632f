/*
 * Keeps one OpenAL device for the whole process in a static slot guarded by a mutex. shared()
 * opens the default output and falls back to a silent loopback device, while openLoopback() swaps
 * in a loopback device that is rendered only on request. Each device with a context runs an audio
 * thread in serve() that sleeps on a condition variable. When it wakes, it renders silence at
 * real-time pace if the device is paced, then runs the registered checks. render() runs the same
 * checks before and after each loopback render, under the render mutex.
 */
#include "platform/audio/Device.h"

#include "platform/runtime/Log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <pthread.h>

#include <chrono>
#include <memory>
#include <vector>

namespace audio {
namespace {

// While the device is paced or has checks, the audio thread wakes at least this often; with
// neither, it sleeps until wake() or shutdown.
constexpr auto kCheckInterval = std::chrono::milliseconds(10);
constexpr int kSilentRate = 44100;

// Function-local statics are built on first use, so no other static's initialisation order
// matters.
std::mutex& currentMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<Device>& current() {
    static std::unique_ptr<Device> device;
    return device;
}

template <typename Function>
Function loopbackFunction(const char* name) {
    // A null device asks for an entry point valid for any device; the result is cast to the
    // extension's function-pointer type.
    return reinterpret_cast<Function>(alcGetProcAddress(nullptr, name));
}

}  // namespace

Device& Device::shared() {
    std::lock_guard lock(currentMutex());
    // A constructor that fails returns early with context_ still null, and that null is the test
    // for falling back. If the silent device fails too, it stays without a context or thread.
    if (!current()) {
        current().reset(new Device(Kind::Default, 0, 0));
        if (!current()->context_) current().reset(new Device(Kind::Silent, kSilentRate, 2));
    }
    return *current();
}

Device* Device::opened() {
    std::lock_guard lock(currentMutex());
    return current().get();
}

Device& Device::openLoopback(int rate, int channels) {
    // Destroyed after the lock is let go: its audio thread may be running a check that is
    // waiting for a player's lock, whose holder may be waiting for ours (Device::shared).
    std::unique_ptr<Device> replaced;
    // The lock is declared after `replaced`, so it is released before `replaced` is destroyed.
    std::lock_guard lock(currentMutex());
    auto& device = current();
    // The silent device has loopback_ set but is paced, so isLoopback() is false and it is always
    // replaced.
    if (!device || !device->isLoopback() || device->rate_ != rate || device->channels_ != channels) {
        replaced = std::move(device);
        device.reset(new Device(Kind::Loopback, rate, channels));
    }
    return *device;
}

// Any early return leaves no context and starts no thread, so the destructor has nothing to join.
Device::Device(Kind kind, int rate, int channels) : rate_(rate), channels_(channels) {
    if (kind == Kind::Default) {
        auto* device = alcOpenDevice(nullptr);
        if (!device) return;
        auto* context = alcCreateContext(device, nullptr);
        if (!context) {
            alcCloseDevice(device);
            return;
        }
        device_ = device;
        context_ = context;
        ALCint frequency = 0;
        // The rate the device actually mixes at; it stays 0 if the query yields nothing.
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &frequency);
        rate_ = frequency;
        channels_ = 2;
    } else {
        loopback_ = true;
        // Silent is a loopback device that the audio thread renders itself and throws away.
        paced_ = kind == Kind::Silent;
        if (!openLoopbackContext()) {
            platform::logError("audio: OpenAL Soft has no loopback device; there is no sound");
            return;
        }
        if (paced_) platform::logError("audio: no sound output device; playing to a silent output");
    }
    alcMakeContextCurrent(static_cast<ALCcontext*>(context_));
    // The thread uses `this`; the destructor joins it before the context or device is freed.
    thread_ = std::thread([this] { serve(); });
}

bool Device::openLoopbackContext() {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
    const auto openDevice = loopbackFunction<LPALCLOOPBACKOPENDEVICESOFT>("alcLoopbackOpenDeviceSOFT");
    auto* device = openDevice(nullptr);
    if (!device) return false;
    // Float output: no dithering or limiting stands between the sources and the samples.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, channels_ == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,            rate_,
                                 ALC_HRTF_SOFT,            ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,
                                 0};
    // The zero-terminated attribute list fixes the rendered format to the requested rate and
    // channel count.
    auto* context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return false;
    }
    device_ = device;
    context_ = context;
    return true;
}

Device::~Device() {
    {
        // quit_ is set under wakeMutex_ so the thread's wait predicate cannot miss it.
        std::lock_guard lock(wakeMutex_);
        quit_ = true;
    }
    woken_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (context_) {
        // The new device in openLoopback() has already made its own context current, so only this
        // device's context is cleared.
        if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(context_));
    }
    if (device_) alcCloseDevice(static_cast<ALCdevice*>(device_));
}

void Device::render(float* out, int frames) {
    // Checks run before and after, so a source sees both its queued work picked up and what the
    // render just consumed.
    std::lock_guard lock(renderMutex_);
    runChecks();
    renderLocked(out, frames);
    runChecks();
}

void Device::renderLocked(float* out, int frames) {
    // Looked up once for every device; a default device has no loopback entry, so it returns
    // early.
    static const auto renderSamples = loopbackFunction<LPALCRENDERSAMPLESSOFT>("alcRenderSamplesSOFT");
    if (!loopback_ || !device_ || frames <= 0) return;
    renderSamples(static_cast<ALCdevice*>(device_), out, frames);
}

Device::WatchId Device::watch(std::function<void()> check) {
    WatchId id = 0;
    {
        std::lock_guard lock(checksMutex_);
        // Ids start at 1 and only grow, so 0 never names a watch.
        id = nextWatch_++;
        checks_.emplace(id, std::move(check));
    }
    // Moves the thread out of an untimed wait so the new check starts ticking.
    wake();
    return id;
}

bool Device::watching() {
    std::lock_guard lock(checksMutex_);
    return !checks_.empty();
}

void Device::unwatch(WatchId id) {
    std::lock_guard lock(checksMutex_);
    // runChecks() holds checksMutex_ while calling checks, so taking it here waits out a running
    // check.
    checks_.erase(id);
}

void Device::wake() {
    {
        std::lock_guard lock(wakeMutex_);
        // The flag is set under the lock, so a wake that lands between the predicate test and the
        // wait is not lost.
        wakeRequested_ = true;
    }
    woken_.notify_all();
}

void Device::runChecks() {
    std::lock_guard lock(checksMutex_);
    // Checks run with checksMutex_ held, so a check must not call watch() or unwatch() on this
    // device.
    for (auto& [id, check] : checks_) check();
}

// The audio thread: runs the checks, and renders the silent output at the pace of real time.
void Device::serve() {
    pthread_setname_np(pthread_self(), "audio");
    std::vector<float> discard;
    auto lastRender = std::chrono::steady_clock::now();
    std::unique_lock lock(wakeMutex_);
    while (!quit_) {
        const auto wakeUp = [this] { return quit_ || wakeRequested_; };
        // watching() takes checksMutex_ while wakeMutex_ is held. watch() releases checksMutex_
        // before wake(), so the two locks are never taken in the opposite order.
        if (paced_ || watching()) {
            woken_.wait_for(lock, kCheckInterval, wakeUp);
        } else {
            woken_.wait(lock, wakeUp);  // nothing to look after: no need to tick
        }
        // A wake that arrives while the lock is released below leaves the flag set, and the next
        // wait returns at once.
        wakeRequested_ = false;
        if (quit_) break;
        // Rendering and checks run without wakeMutex_, so wake() never waits on them.
        lock.unlock();
        if (paced_) {
            const auto now = std::chrono::steady_clock::now();
            // For example, 10 ms at 44100 Hz gives 441 frames.
            int frames = static_cast<int>(std::chrono::duration<double>(now - lastRender).count() * rate_);
            if (frames > rate_) {  // the process was held up: no point catching up on silence
                lastRender = now;
                frames = 0;
            }
            if (frames > 0) {
                // lastRender advances by exactly the frames rendered, not to `now`, so the
                // fraction left over carries into the next round. For example, 10.01 ms gives
                // 441.44 frames: 441 are rendered and 0.44 is kept.
                lastRender += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(frames) / rate_));
                discard.resize(static_cast<std::size_t>(frames) * channels_);
                // This keeps the paced render from overlapping render() on another thread.
                std::lock_guard renderLock(renderMutex_);
                renderLocked(discard.data(), frames);
            }
        }
        runChecks();
        lock.lock();
    }
}

}  // namespace audio
