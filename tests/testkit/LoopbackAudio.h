#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The process's sound device as a loopback device: samples are rendered only when a test asks,
// in steps, and kept for measuring.
namespace testkit {

class LoopbackAudio {
public:
    static constexpr int kRate = 44100;
    static constexpr std::size_t kStepFrames = 1024;

    explicit LoopbackAudio(int channels = 2);

    // Renders `seconds` of sound in steps of kStepFrames (virtual time: as fast as it goes).
    void render(double seconds);
    void renderFrames(std::size_t frames);
    void clear() { samples_.clear(); }

    int channels() const { return channels_; }
    std::size_t frames() const { return samples_.size() / static_cast<std::size_t>(channels_); }
    // Every channel averaged, frame by frame.
    std::vector<float> mono() const;

private:
    int channels_;
    std::vector<float> samples_;
};

// Measures on mono samples at LoopbackAudio::kRate unless told otherwise.
double rms(const std::vector<float>& samples, std::size_t from, std::size_t count);
std::vector<double> rmsPerWindow(const std::vector<float>& samples, std::size_t window);
// The amplitude of the `frequency` component (Goertzel), comparable with a sine's peak.
double goertzelLevel(const std::vector<float>& samples, std::size_t from, std::size_t count, double frequency,
                     int sampleRate = LoopbackAudio::kRate);
// The first and last frames whose magnitude passes `threshold`.
std::optional<std::size_t> firstNonSilentFrame(const std::vector<float>& samples, float threshold = 0.01f);
std::optional<std::size_t> lastNonSilentFrame(const std::vector<float>& samples, float threshold = 0.01f);
std::vector<float> toFloat(const std::vector<std::int16_t>& pcm, int channels);

}  // namespace testkit
