// Writes the demo application's sounds as 16-bit mono WAV files: "demo-radio.wav", a slow
// melody the build encodes to MP3 for the demo's radio stream, and "click.wav", its sound effect.
//
// Usage: make_demo_sounds <folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kAmplitude = 0.4 * 32767;
// A minute of the melody, so the stream outlasts a look at the player screen.
constexpr int kMelodyRounds = 8;
constexpr double kNoteSeconds = 0.5;
constexpr double kMelody[] = {440.0, 523.25, 659.25, 587.33, 523.25, 493.88, 440.0, 392.0,
                              349.23, 392.0, 440.0, 493.88, 523.25, 493.88, 440.0, 329.63};
constexpr double kClickSeconds = 0.08;
constexpr double kClickFrequency = 1760.0;

void appendNote(std::vector<std::int16_t>& samples, double frequency, double seconds) {
    const int count = int(seconds * kRate);
    for (int i = 0; i < count; ++i) {
        // Short fades at both ends, so notes join without clicks.
        const double fade = std::min({1.0, i / (0.01 * kRate), (count - i) / (0.01 * kRate)});
        samples.push_back(std::int16_t(kAmplitude * fade * std::sin(2 * M_PI * frequency * i / kRate)));
    }
}

void put(std::FILE* file, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((value >> (8 * i)) & 0xff), file);
}

bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    std::fputs("RIFF", file);
    put(file, 36 + dataBytes, 4);
    std::fputs("WAVEfmt ", file);
    put(file, 16, 4);
    put(file, 1, 2);  // PCM
    put(file, 1, 2);  // mono
    put(file, kRate, 4);
    put(file, kRate * 2, 4);
    put(file, 2, 2);
    put(file, 16, 2);
    std::fputs("data", file);
    put(file, dataBytes, 4);
    for (const auto sample : samples) put(file, std::uint16_t(sample), 2);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_sounds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::int16_t> melody;
    for (int round = 0; round < kMelodyRounds; ++round) {
        for (const double note : kMelody) appendNote(melody, note, kNoteSeconds);
    }
    std::vector<std::int16_t> click;
    appendNote(click, kClickFrequency, kClickSeconds);
    if (!writeWav(folder + "/demo-radio.wav", melody) || !writeWav(folder + "/click.wav", click)) {
        std::perror("make_demo_sounds");
        return 1;
    }
    return 0;
}
