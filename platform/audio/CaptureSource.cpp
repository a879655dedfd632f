/*
 * Opens a capture source by the "audio.capture" setting: an OpenAL capture device when the setting
 * is absent, otherwise a simulated source playing silence, a sine tone or a decoded sound file.
 * The simulated source turns the run loop's clock into a frame count since start() and appends
 * loop frames up to that count on each read, so frames arrive at the real-time rate. A sound file
 * is reshaped to the requested rate and channels once, when opened.
 */
#include "platform/audio/CaptureSource.h"

#include "platform/audio/SoundFile.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string_view>

namespace audio {
namespace {

// The default capture device through OpenAL Soft.
class Microphone : public CaptureSource {
public:
    // Room for a few seconds, so a busy main thread loses nothing between reads.
    static constexpr int kBufferSeconds = 4;

    Microphone(int sampleRate, int channels, ALCdevice* device)
        : CaptureSource(sampleRate, channels), device_(device) {}
    ~Microphone() override { alcCaptureCloseDevice(device_); }

    static std::unique_ptr<CaptureSource> open(int sampleRate, int channels, std::string* error) {
        const ALenum format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        ALCdevice* device = alcCaptureOpenDevice(nullptr, static_cast<ALCuint>(sampleRate), format,
                                                 sampleRate * kBufferSeconds);
        if (!device) {
            if (error) *error = "no microphone could be opened";
            return nullptr;
        }
        return std::make_unique<Microphone>(sampleRate, channels, device);
    }

    void start() override { alcCaptureStart(device_); }
    void stop() override { alcCaptureStop(device_); }

    std::size_t read(std::vector<std::int16_t>& pcm) override {
        ALCint available = 0;
        // ALC_CAPTURE_SAMPLES counts frames, so the vector grows by frames times channels.
        alcGetIntegerv(device_, ALC_CAPTURE_SAMPLES, 1, &available);
        if (available <= 0) return 0;
        const std::size_t from = pcm.size();
        pcm.resize(from + static_cast<std::size_t>(available) * static_cast<std::size_t>(channels()));
        alcCaptureSamples(device_, pcm.data() + from, available);
        return static_cast<std::size_t>(available);
    }

private:
    ALCdevice* device_;
};

// A loop of PCM (empty for silence) made in step with the run loop's clock.
class SimulatedCapture : public CaptureSource {
public:
    SimulatedCapture(int sampleRate, int channels, std::vector<std::int16_t> loop)
        : CaptureSource(sampleRate, channels), loop_(std::move(loop)) {}

    void start() override {
        if (running_) return;
        running_ = true;
        startedAt_ = platform::RunLoop::nowNanoseconds();
        // position_ is kept, so a restarted loop goes on from where it stopped.
        madeThisRun_ = 0;
    }

    void stop() override {
        if (!running_) return;
        // Frames due up to the stop are saved in held_ so a later read still returns them.
        make(held_);
        running_ = false;
    }

    std::size_t read(std::vector<std::int16_t>& pcm) override {
        const std::size_t before = pcm.size();
        // Held frames come first, ahead of any made since.
        pcm.insert(pcm.end(), held_.begin(), held_.end());
        held_.clear();
        if (running_) make(pcm);
        return (pcm.size() - before) / static_cast<std::size_t>(channels());
    }

private:
    // Appends the frames due since the last call.
    void make(std::vector<std::int16_t>& pcm) {
        // If the clock reports 12000 periods and 10000 frames were already made this run, 2000
        // frames are appended.
        const auto due = platform::RunLoop::periodsSince(startedAt_, static_cast<std::uint64_t>(sampleRate()));
        if (due <= madeThisRun_) return;
        const auto frames = static_cast<std::size_t>(due - madeThisRun_);
        madeThisRun_ = due;
        const auto width = static_cast<std::size_t>(channels());
        if (loop_.empty()) {
            pcm.resize(pcm.size() + frames * width, 0);
            return;
        }
        const std::size_t loopFrames = loop_.size() / width;
        for (std::size_t i = 0; i < frames; ++i) {
            const auto* frame = loop_.data() + position_ * width;
            pcm.insert(pcm.end(), frame, frame + width);
            // loop_ is not empty here and holds whole frames, so loopFrames is at least one.
            position_ = (position_ + 1) % loopFrames;
        }
    }

    std::vector<std::int16_t> loop_;
    std::vector<std::int16_t> held_;  // made before a stop, not yet read
    bool running_ = false;
    std::int64_t startedAt_ = 0;
    std::uint64_t madeThisRun_ = 0;
    std::size_t position_ = 0;
};

// One second of a sine at half of full scale: a whole number of cycles for whole frequencies.
std::vector<std::int16_t> toneLoop(double frequency, int sampleRate, int channels) {
    std::vector<std::int16_t> pcm;
    pcm.reserve(static_cast<std::size_t>(sampleRate * channels));
    for (int i = 0; i < sampleRate; ++i) {
        // The amplitude is half of full scale, about 16383; a whole frequency completes whole
        // cycles in the one-second loop, so it repeats without a jump.
        const double value = 0.5 * std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate);
        // Every channel gets the same sample.
        pcm.insert(pcm.end(), static_cast<std::size_t>(channels), static_cast<std::int16_t>(value * 32767.0));
    }
    return pcm;
}

// A decoded sound in the capture's shape: nearest frames for another rate, channels copied or
// averaged.
std::vector<std::int16_t> reshape(const PcmSound& sound, int sampleRate, int channels) {
    std::vector<std::int16_t> pcm;
    const std::size_t frames = static_cast<std::size_t>(sound.duration() * sampleRate);
    pcm.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        // The source index is i * sourceRate / targetRate rounded down: from 44100 to 22050 Hz,
        // frame 10 takes source frame 20; the min keeps it within the sound.
        const std::size_t source = std::min(i * static_cast<std::size_t>(sound.sampleRate) / static_cast<std::size_t>(sampleRate),
                                            sound.frames() - 1);
        const auto* frame = sound.samples.data() + source * static_cast<std::size_t>(sound.channels);
        for (int channel = 0; channel < channels; ++channel) {
            // Equal counts copy, a mono source fills every channel, and anything else averages the
            // first two source channels.
            if (sound.channels == channels) pcm.push_back(frame[channel]);
            else if (sound.channels == 1) pcm.push_back(frame[0]);
            else pcm.push_back(static_cast<std::int16_t>((frame[0] + frame[1]) / 2));
        }
    }
    return pcm;
}

std::unique_ptr<CaptureSource> openSimulated(const std::string& setting, int sampleRate, int channels,
                                             std::string* error) {
    if (setting == "silence") return std::make_unique<SimulatedCapture>(sampleRate, channels, std::vector<std::int16_t>{});
    constexpr std::string_view kTone = "tone";
    if (setting.starts_with(kTone)) {
        double frequency = 440.0;
        if (setting.size() > kTone.size()) {
            // atof gives 0 for text that is no number, so "tone:abc" fails the positive check, as
            // does any suffix not starting with a colon.
            if (setting[kTone.size()] != ':' || (frequency = std::atof(setting.c_str() + kTone.size() + 1)) <= 0) {
                if (error) *error = "capture setting \"" + setting + "\" names no tone frequency";
                return nullptr;
            }
        }
        return std::make_unique<SimulatedCapture>(sampleRate, channels, toneLoop(frequency, sampleRate, channels));
    }
    const auto decoded = SoundFile::decode(std::filesystem::path(setting));
    // A sound with no frames is refused because reshape indexes up to frames() - 1.
    if (!decoded.sound || decoded.sound->frames() == 0) {
        if (error) *error = "capture sound " + setting + " does not play: " + decoded.error;
        return nullptr;
    }
    return std::make_unique<SimulatedCapture>(sampleRate, channels, reshape(*decoded.sound, sampleRate, channels));
}

}  // namespace

std::unique_ptr<CaptureSource> CaptureSource::open(int sampleRate, int channels, std::string* error) {
    if (sampleRate <= 0 || channels < 1 || channels > 2) {
        if (error) *error = "capture needs a positive sample rate and one or two channels";
        return nullptr;
    }
    const auto setting = platform::Settings::shared().text(kSettingKey);
    std::string why;
    // A present setting, even one that cannot be opened, replaces the microphone.
    auto source = setting ? openSimulated(*setting, sampleRate, channels, &why) : Microphone::open(sampleRate, channels, &why);
    if (!source) {
        platform::logError("audio: %s", why.c_str());
        if (error) *error = why;
    }
    return source;
}

}  // namespace audio
