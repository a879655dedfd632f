#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Sound files made at test time: tones written with libsndfile, MP3 made with lame and ADTS
// or MP4 AAC made with ffmpeg, so that every decoder is fed what real encoders write.
namespace testkit {

struct Tone {
    double frequency = 440.0;  // 0 is silence
    double seconds = 1.0;
};

struct ToneSpec {
    std::vector<Tone> tones{Tone{}};
    int sampleRate = 44100;
    int channels = 1;
    double amplitude = 0.5;  // of full scale
};

std::vector<std::int16_t> toneSamples(const ToneSpec& spec);
double toneSeconds(const ToneSpec& spec);

enum class SoundFormat { Wav, Aiff, Caf, Flac, Ogg, Opus };
// Written with libsndfile (Opus only at 8, 12, 16, 24 or 48 kHz).
void writeSoundFile(const std::filesystem::path& file, SoundFormat format, const ToneSpec& spec);

// lame at a constant bit rate; with an ID3v2 tag when asked.
void makeMp3(const std::filesystem::path& file, const ToneSpec& spec, int kbps, bool id3Tag = false);
// ffmpeg's AAC-LC encoder, as an ADTS stream or in an MP4 box (".m4a").
void makeAdts(const std::filesystem::path& file, const ToneSpec& spec, int kbps = 128);
void makeM4a(const std::filesystem::path& file, const ToneSpec& spec, int kbps = 128);
// ffmpeg's MPEG-1 layer II encoder.
void makeMp2(const std::filesystem::path& file, const ToneSpec& spec, int kbps = 192);

std::string readBytes(const std::filesystem::path& file);

}  // namespace testkit
