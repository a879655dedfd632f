#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

// Where recorded sound comes from: 16-bit interleaved PCM at the rate and channel count it was
// opened with. The microphone is the default capture device; the container setting
// "audio.capture" puts a simulated source in its place (desktops without a microphone, and CI):
//   "silence", "tone" (440 Hz) or "tone:<hertz>", or the path of a sound file played in a loop.
// A simulated source makes its frames as the run loop's clock moves, like a device in real time.
// Not thread-safe: one reader at a time.
class CaptureSource {
public:
    static constexpr const char* kSettingKey = "audio.capture";

    // The source the setting names, or the microphone; nothing (and why) when it cannot be opened.
    static std::unique_ptr<CaptureSource> open(int sampleRate, int channels, std::string* error = nullptr);

    virtual ~CaptureSource() = default;

    virtual void start() = 0;
    // Frames captured before the stop can still be read; none arrive until the next start.
    virtual void stop() = 0;
    // Appends every frame captured so far and not yet read; returns how many.
    virtual std::size_t read(std::vector<std::int16_t>& pcm) = 0;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }

protected:
    CaptureSource(int sampleRate, int channels) : sampleRate_(sampleRate), channels_(channels) {}

private:
    int sampleRate_;
    int channels_;
};

}  // namespace audio
