#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// Exactly these interleaved samples, written with libsndfile as 16-bit PCM (or 8-bit, which
// keeps each sample's high byte).
void writePcmFile(const std::filesystem::path& file, SoundFormat format, const std::vector<std::int16_t>& samples,
                  int sampleRate, int channels, int bits = 16);

// Stereo 44.1 kHz samples that differ from their neighbours (within +-10,000), so a frame lost,
// repeated or shifted shows; each seed gives other samples.
std::vector<std::int16_t> distinctSamples(double seconds, int seed);

// A PCM file as libsndfile reads it.
struct PcmFileContents {
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
    int channels = 0;
    bool isCaf = false;
    bool is16Bit = false;
    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};
std::optional<PcmFileContents> readPcmFile(const std::filesystem::path& file);
// The format flags of a linear-PCM CAF file's description chunk (2: little-endian integers);
// all bits set when the file does not begin with one.
std::uint32_t cafFormatFlags(const std::filesystem::path& file);

// lame at a constant bit rate; with an ID3v2 tag when asked.
void makeMp3(const std::filesystem::path& file, const ToneSpec& spec, int kbps, bool id3Tag = false);
// ffmpeg's AAC-LC encoder, as an ADTS stream or in an MP4 box (".m4a").
void makeAdts(const std::filesystem::path& file, const ToneSpec& spec, int kbps = 128);
void makeM4a(const std::filesystem::path& file, const ToneSpec& spec, int kbps = 128);
// ffmpeg's MPEG-1 layer II encoder.
void makeMp2(const std::filesystem::path& file, const ToneSpec& spec, int kbps = 192);
// ffmpeg's IMA4 (QuickTime's IMA ADPCM) in a CAF file, as phone games ship short sounds.
void makeImaCaf(const std::filesystem::path& file, const ToneSpec& spec);
// A video clip as phones play them: H.264 test pictures and an AAC sine at 44.1 kHz in MP4,
// its index first so that it plays while it downloads.
void makeVideoClip(const std::filesystem::path& file, double seconds, double frequency);

std::string readBytes(const std::filesystem::path& file);

}  // namespace testkit
