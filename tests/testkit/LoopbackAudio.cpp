/*
 * Drives the shared audio device as a loopback, pulling interleaved float samples into a growing
 * buffer only when a test renders. It also measures mono signals: RMS overall and per window, a
 * Goertzel amplitude at one frequency, the first and last sample above a threshold, and int16
 * conversion. mixDown serves both mono() and toFloat.
 */
#include "testkit/LoopbackAudio.h"

#include "platform/audio/Device.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace testkit {
namespace {

template <typename Sample>
std::vector<float> mixDown(const std::vector<Sample>& interleaved, int channels, float scale) {
    // A trailing partial frame is dropped: 5 samples in 2 channels give 2 frames.
    std::vector<float> mixed(interleaved.size() / static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += static_cast<float>(interleaved[i * static_cast<std::size_t>(channels) + c]);
        // Channels are averaged, not summed: stereo 0.5 and -0.5 give 0.
        mixed[i] = sum * scale / static_cast<float>(channels);
    }
    return mixed;
}

}  // namespace

LoopbackAudio::LoopbackAudio(int channels) : channels_(channels) {
    // renderFrames later draws its samples from audio::Device::shared().
    audio::Device::openLoopback(kRate, channels);
}

void LoopbackAudio::render(double seconds) {
    // 0.5 s gives lround(22050.0), which is 22050 frames.
    renderFrames(static_cast<std::size_t>(std::lround(seconds * kRate)));
}

void LoopbackAudio::renderFrames(std::size_t frames) {
    auto& device = audio::Device::shared();
    while (frames > 0) {
        // 3000 frames render as 1024, 1024 and 952.
        const std::size_t step = std::min(frames, kStepFrames);
        const std::size_t start = samples_.size();
        // The buffer is grown first so the device writes into the new tail; data() is taken after
        // the resize because growth may move it.
        samples_.resize(start + step * static_cast<std::size_t>(channels_));
        device.render(samples_.data() + start, static_cast<int>(step));
        frames -= step;
    }
}

std::vector<float> LoopbackAudio::mono() const {
    return mixDown(samples_, channels_, 1.0f);
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t count) {
    // The range is clipped to the buffer; a range starting at or past its end gives 0.
    const std::size_t end = std::min(samples.size(), from + count);
    if (from >= end) return 0.0;
    double sum = 0.0;
    for (std::size_t i = from; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(end - from));
}

std::vector<double> rmsPerWindow(const std::vector<float>& samples, std::size_t window) {
    std::vector<double> levels;
    // Only whole windows count: 10 samples in windows of 4 give 2 levels.
    for (std::size_t from = 0; from + window <= samples.size(); from += window) levels.push_back(rms(samples, from, window));
    return levels;
}

double goertzelLevel(const std::vector<float>& samples, std::size_t from, std::size_t count, double frequency,
                     int sampleRate) {
    const std::size_t end = std::min(samples.size(), from + count);
    if (from >= end) return 0.0;
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / sampleRate);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (std::size_t i = from; i < end; ++i) {
        const double current = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // The bin magnitude sqrt(power) is scaled by 2/N so that a sine of peak A over whole periods
    // reads about A; power is clamped at 0 against rounding below zero.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(end - from);
}

std::optional<std::size_t> firstNonSilentFrame(const std::vector<float>& samples, float threshold) {
    const auto found = std::find_if(samples.begin(), samples.end(), [threshold](float s) { return std::fabs(s) > threshold; });
    if (found == samples.end()) return std::nullopt;
    return static_cast<std::size_t>(found - samples.begin());
}

std::optional<std::size_t> lastNonSilentFrame(const std::vector<float>& samples, float threshold) {
    const auto found = std::find_if(samples.rbegin(), samples.rend(), [threshold](float s) { return std::fabs(s) > threshold; });
    if (found == samples.rend()) return std::nullopt;
    // This converts back to a forward index. With size 5 and the last loud sample at 3, found is
    // rbegin()+1, so rend() - found is 4, and less 1 gives 3.
    return static_cast<std::size_t>(samples.rend() - found - 1);
}

std::vector<float> toFloat(const std::vector<std::int16_t>& pcm, int channels) {
    // Dividing by 32768 maps -32768 to exactly -1.0.
    return mixDown(pcm, channels, 1.0f / 32768.0f);
}

}  // namespace testkit
