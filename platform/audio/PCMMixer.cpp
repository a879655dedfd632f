/*
 * Mixes two 16-bit stereo PCM files into a new CAF file, working in blocks of kBlockFrames frames.
 * mix() opens and checks both inputs with openInput, creates the destination, then copyUntil
 * copies the first file alone up to the offset and mixToEnd sums both files block by block until
 * both run out. Every status is a non-zero int32, either libsndfile's error number or one of
 * PCMMixer's codes, and each step runs only while the previous one returned 0.
 */
#include "platform/audio/PCMMixer.h"

#include "platform/runtime/Log.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <memory>

namespace audio {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

using Block = std::array<short, PCMMixer::kBlockFrames * PCMMixer::kChannels>;

bool isMixable(const SF_INFO& info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    // The header's endianness is not checked, because sf_readf_short always hands back native
    // shorts.
    return (major == SF_FORMAT_CAF || major == SF_FORMAT_WAV) && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 &&
           info.samplerate == PCMMixer::kSampleRate && info.channels == PCMMixer::kChannels;
}

// libsndfile's reason for the last failed open, never 0.
std::int32_t openFailure() {
    const int error = sf_error(nullptr);
    // sf_error(nullptr) reports the last failed open, and 0 becomes SF_ERR_SYSTEM so a failed open
    // can never look like success.
    return error ? error : SF_ERR_SYSTEM;
}

// An input, or the status that refuses it: files libsndfile cannot read as PCM at all (such
// as AAC) are of an unsupported format too.
std::int32_t openInput(const std::filesystem::path& path, SoundHandle& handle) {
    SF_INFO info{};
    handle.reset(sf_open(path.c_str(), SFM_READ, &info));
    if (!handle) {
        const std::int32_t error = openFailure();
        return error == SF_ERR_UNRECOGNISED_FORMAT || error == SF_ERR_MALFORMED_FILE ? PCMMixer::kUnsupportedDataFormat
                                                                                       : error;
    }
    return isMixable(info) ? 0 : PCMMixer::kUnsupportedDataFormat;
}

std::int32_t writeBlock(SNDFILE* out, const short* samples, sf_count_t frames) {
    // A write that takes fewer frames than asked is treated as a failure.
    return sf_writef_short(out, samples, frames) == frames ? 0 : PCMMixer::kInvalidPacketOffset;
}

// Reads up to a block; a read failure counts as the end of that file, as the phone's does.
sf_count_t readBlock(SNDFILE* in, short* samples, sf_count_t frames) {
    return std::max<sf_count_t>(sf_readf_short(in, samples, frames), 0);
}

std::int32_t copyUntil(SNDFILE* first, SNDFILE* out, sf_count_t frames) {
    Block block;
    while (frames > 0) {
        const sf_count_t read = readBlock(first, block.data(), std::min<sf_count_t>(frames, PCMMixer::kBlockFrames));
        // If the first file is shorter than the offset, copying stops early, so the second sound
        // starts right where the first file ends.
        if (read == 0) break;
        if (const auto status = writeBlock(out, block.data(), read)) return status;
        frames -= read;
    }
    return 0;
}

std::int32_t mixToEnd(SNDFILE* first, SNDFILE* sound, SNDFILE* out) {
    Block a;
    Block b;
    for (;;) {
        const sf_count_t readA = readBlock(first, a.data(), PCMMixer::kBlockFrames);
        const sf_count_t readB = readBlock(sound, b.data(), PCMMixer::kBlockFrames);
        // The longer read sets the block length; when both files are exhausted, mixing ends.
        const sf_count_t frames = std::max(readA, readB);
        if (frames == 0) return 0;
        // The shorter input's tail is filled with zeros so that it adds silence. For example, with
        // readA 1024 and readB 300, b[600..2047] is cleared.
        std::fill(a.begin() + readA * PCMMixer::kChannels, a.begin() + frames * PCMMixer::kChannels, 0);
        std::fill(b.begin() + readB * PCMMixer::kChannels, b.begin() + frames * PCMMixer::kChannels, 0);
        for (sf_count_t i = 0; i < frames * PCMMixer::kChannels; ++i) {
            // The sum is computed as int and then clamped, e.g. 30000 + 10000 = 40000 becomes
            // 32767.
            a[i] = static_cast<short>(std::clamp(a[i] + b[i], -32768, 32767));
        }
        if (const auto status = writeBlock(out, a.data(), frames)) return status;
    }
}

}  // namespace

std::int32_t PCMMixer::mix(const std::filesystem::path& first, const std::filesystem::path& sound, double offset,
                           const std::filesystem::path& destination) {
    SoundHandle in;
    SoundHandle added;
    std::int32_t status = openInput(first, in);
    // The second input is opened only when the first passed, so the first failure is the one
    // reported.
    if (status == 0) status = openInput(sound, added);
    if (status != 0) {
        platform::logError("audio: cannot mix %s with %s (status %d)", first.c_str(), sound.c_str(), status);
        return status;
    }
    SF_INFO format{};
    format.samplerate = kSampleRate;
    format.channels = kChannels;
    format.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    SoundHandle out(sf_open(destination.c_str(), SFM_WRITE, &format));
    if (!out) return openFailure();
    // Not a number, negative or absurd offsets are read as 0 or as "after the first file".
    const double seconds = offset > 0 ? std::min(offset, 1e9) : 0.0;
    // Example: an offset of 1.5 s is 66150 frames, which copyUntil writes as 64 full blocks plus
    // 614 frames.
    const auto offsetFrames = static_cast<sf_count_t>(seconds * kSampleRate);
    status = copyUntil(in.get(), out.get(), offsetFrames);
    if (status == 0) status = mixToEnd(in.get(), added.get(), out.get());
    // release() hands the file to sf_close so that its status is returned. On the earlier returns,
    // SndfileCloser closes it and discards the status.
    if (status == 0) status = sf_close(out.release());
    return status;
}

}  // namespace audio
