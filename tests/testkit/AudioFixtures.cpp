/*
 * Builds audio and video files for tests and reads them back. Tones become interleaved 16-bit
 * samples in toneSamples; libsndfile writes those straight to WAV, AIFF, CAF, FLAC, Ogg Vorbis or
 * Opus, while MP3, AAC, MP2 and IMA CAF go through a temporary WAV beside the target that lame or
 * ffmpeg encodes and that is then deleted. External tools go through run, which spawns them
 * without a shell and throws unless they exit with status 0. readBytes, readPcmFile and
 * cafFormatFlags let tests check what was written.
 */
#include "testkit/AudioFixtures.h"

#include <sndfile.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

// Declared for posix_spawnp so each tool inherits the test process's environment, including the
// PATH it is looked up in.
extern char** environ;

namespace testkit {
namespace {

// Runs a program without a shell, so paths need no quoting; throws when it fails.
void run(const std::vector<std::string>& arguments) {
    // argv points into the caller's strings, which outlive the spawn; the cast only satisfies
    // posix_spawnp's signature, and the trailing null ends the list.
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error(arguments[0] + " could not be started");
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A tool killed by a signal fails WIFEXITED and counts as failed, like a nonzero exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments[0] + " failed");
}

// Appends rather than replaces the extension: out.mp3 gives out.mp3.wav, so the temporary file
// never collides with the output.
std::filesystem::path beside(const std::filesystem::path& file, const char* extension) {
    return std::filesystem::path(file).concat(extension);
}

void encodeWithFfmpeg(const std::filesystem::path& file, const ToneSpec& spec, const std::vector<std::string>& output) {
    const auto wav = beside(file, ".wav");
    writeSoundFile(wav, SoundFormat::Wav, spec);
    // -nostdin keeps ffmpeg off the test's standard input and -y overwrites an existing output;
    // the caller's options go between the input and the output path.
    std::vector<std::string> command{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav.string()};
    command.insert(command.end(), output.begin(), output.end());
    command.push_back(file.string());
    run(command);
    std::filesystem::remove(wav);
}

}  // namespace

std::vector<std::int16_t> toneSamples(const ToneSpec& spec) {
    std::vector<std::int16_t> samples;
    double phase = 0.0;  // carried across tones, so a change of tone makes no click
    for (const auto& tone : spec.tones) {
        // Each tone is rounded to whole frames: 0.1 s at 22050 Hz gives 2205 frames, each written
        // once per channel, so 2 channels give 4410 samples.
        const auto frames = static_cast<std::size_t>(std::lround(tone.seconds * spec.sampleRate));
        for (std::size_t i = 0; i < frames; ++i) {
            // The sample is taken before the phase advances, so the first one is 0; a frequency of
            // 0 writes silence and leaves the phase unchanged.
            const double value = tone.frequency > 0 ? spec.amplitude * std::sin(phase) : 0.0;
            phase += 2.0 * std::numbers::pi * tone.frequency / spec.sampleRate;
            for (int channel = 0; channel < spec.channels; ++channel) {
                // Amplitude is a fraction of full scale: 0.5 peaks at lround(16383.5) = 16384.
                samples.push_back(static_cast<std::int16_t>(std::lround(value * 32767.0)));
            }
        }
    }
    return samples;
}

// Sums the requested durations, so it can differ from the written length by the per-tone rounding
// to whole frames.
double toneSeconds(const ToneSpec& spec) {
    double seconds = 0.0;
    for (const auto& tone : spec.tones) seconds += tone.seconds;
    return seconds;
}

void writeSoundFile(const std::filesystem::path& file, SoundFormat format, const ToneSpec& spec) {
    writePcmFile(file, format, toneSamples(spec), spec.sampleRate, spec.channels);
}

void writePcmFile(const std::filesystem::path& file, SoundFormat format, const std::vector<std::int16_t>& samples,
                  int sampleRate, int channels, int bits) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    // Eight-bit WAV is unsigned and other containers get signed 8-bit; any other bit depth gives
    // 16-bit, and Ogg and Opus take no PCM subtype.
    const int subtype = bits == 8 ? (format == SoundFormat::Wav ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8) : SF_FORMAT_PCM_16;
    switch (format) {
        case SoundFormat::Wav: info.format = SF_FORMAT_WAV | subtype; break;
        case SoundFormat::Aiff: info.format = SF_FORMAT_AIFF | subtype; break;
        case SoundFormat::Caf: info.format = SF_FORMAT_CAF | subtype; break;
        case SoundFormat::Flac: info.format = SF_FORMAT_FLAC | subtype; break;
        case SoundFormat::Ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
        case SoundFormat::Opus: info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS; break;
    }
    SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!sound) throw std::runtime_error(std::string("libsndfile: ") + sf_strerror(nullptr));
    // libsndfile counts frames, so 44100 interleaved stereo samples are written as 22050 frames.
    sf_writef_short(sound, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    sf_close(sound);
}

std::uint32_t cafFormatFlags(const std::filesystem::path& file) {
    const std::string bytes = readBytes(file);
    // Returns ~0u unless the file has at least 36 bytes with desc at offset 8 and lpcm at offset
    // 28; a missing file reads as empty and so gives ~0u too.
    if (bytes.size() < 36 || bytes.compare(8, 4, "desc") != 0 || bytes.compare(28, 4, "lpcm") != 0) return ~0u;
    std::uint32_t flags = 0;  // big-endian, right after the format id
    for (std::size_t i = 32; i < 36; ++i) flags = flags << 8 | static_cast<std::uint8_t>(bytes[i]);
    return flags;
}

std::vector<std::int16_t> distinctSamples(double seconds, int seed) {
    // Assumes stereo at 44100 Hz: one second gives 88200 samples.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(std::lround(seconds * 44100)) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Values run from -10000 to 10000; with seed 0, sample 0 is -10000 and sample 1 is 7919 -
        // 10000 = -2081, and another seed offsets every value.
        samples[i] = static_cast<std::int16_t>(
            static_cast<int>((i * 7919 + static_cast<std::size_t>(seed) * 104729) % 20001) - 10000);
    }
    return samples;
}

std::optional<PcmFileContents> readPcmFile(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (!sound) return std::nullopt;
    PcmFileContents contents;
    contents.sampleRate = info.samplerate;
    contents.channels = info.channels;
    contents.isCaf = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF;
    contents.is16Bit = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    // Sized from the header's frame count, then shrunk to the frames actually read, so a short
    // read leaves no zero-filled tail.
    contents.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    contents.samples.resize(static_cast<std::size_t>(sf_readf_short(sound, contents.samples.data(), info.frames) *
                                                     info.channels));
    sf_close(sound);
    return contents;
}

void makeMp3(const std::filesystem::path& file, const ToneSpec& spec, int kbps, bool id3Tag) {
    const auto wav = beside(file, ".wav");
    writeSoundFile(wav, SoundFormat::Wav, spec);
    std::vector<std::string> command{"lame", "--quiet", "--cbr", "-b", std::to_string(kbps)};
    // The optional ID3v2 tag carries a title and an artist, so tests get an MP3 that begins with a
    // tag.
    if (id3Tag) command.insert(command.end(), {"--id3v2-only", "--tt", "A tone", "--ta", "tolbin tests"});
    command.insert(command.end(), {wav.string(), file.string()});
    run(command);
    std::filesystem::remove(wav);
}

void makeAdts(const std::filesystem::path& file, const ToneSpec& spec, int kbps) {
    encodeWithFfmpeg(file, spec, {"-c:a", "aac", "-b:a", std::to_string(kbps) + "k", "-f", "adts"});
}

void makeM4a(const std::filesystem::path& file, const ToneSpec& spec, int kbps) {
    encodeWithFfmpeg(file, spec, {"-c:a", "aac", "-b:a", std::to_string(kbps) + "k", "-f", "mp4"});
}

void makeMp2(const std::filesystem::path& file, const ToneSpec& spec, int kbps) {
    encodeWithFfmpeg(file, spec, {"-c:a", "mp2", "-b:a", std::to_string(kbps) + "k", "-f", "mp2"});
}

void makeImaCaf(const std::filesystem::path& file, const ToneSpec& spec) {
    encodeWithFfmpeg(file, spec, {"-c:a", "adpcm_ima_qt", "-f", "caf"});
}

void makeVideoClip(const std::filesystem::path& file, double seconds, double frequency) {
    const std::string duration = std::to_string(seconds);
    // A 160x120 test pattern at 25 fps plus a sine of the given frequency; std::to_string writes
    // the duration with six decimals, such as 2.000000, and -shortest ends the file with the
    // shorter stream.
    run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "testsrc=size=160x120:rate=25:duration=" + duration, "-f", "lavfi", "-i",
         "sine=frequency=" + std::to_string(frequency) + ":sample_rate=44100:duration=" + duration, "-c:v", "libx264",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", "-shortest", "-f", "mp4",
         file.string()});
}

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testkit
