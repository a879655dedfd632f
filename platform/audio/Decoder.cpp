/*
 * Builds streaming decoders that turn compressed audio bytes into interleaved 16-bit PCM: mpg123
 * for MPEG audio and faad2 for AAC. Each decode call takes the next bytes, appends whatever frames
 * they complete and updates the sample rate and channel count it reports; reset() begins a new
 * stream. AAC output with more than two channels is cut to stereo by foldToStereo.
 */
#include "platform/audio/Decoder.h"

#include "platform/runtime/Log.h"

#include <mpg123.h>
#include <neaacdec.h>

#include <mutex>

namespace audio {
namespace {

class MpegDecoder : public Decoder {
public:
    MpegDecoder() {
        static std::once_flag initialised;
        // mpg123_init runs once per process, however many decoders are made.
        std::call_once(initialised, [] { mpg123_init(); });
        handle_ = mpg123_new(nullptr, nullptr);
        if (!handle_) return;
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // 16-bit output at the stream's own rate and channel count, whatever they are.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i) {
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        }
        // In feed mode the caller pushes bytes with mpg123_feed instead of mpg123 reading a file.
        open_ = mpg123_open_feed(handle_) == MPG123_OK;
    }
    ~MpegDecoder() override {
        if (handle_) mpg123_delete(handle_);
    }

    bool usable() const { return open_; }

    bool decode(const std::uint8_t* bytes, std::size_t size, std::vector<std::int16_t>& pcm) override {
        if (mpg123_feed(handle_, bytes, size) != MPG123_OK) return false;
        while (true) {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            std::size_t audioBytes = 0;
            const int result = mpg123_decode_frame(handle_, &frame, &audio, &audioBytes);
            // The format is known only once a frame header has been read, and is taken again each
            // time it is reported.
            if (result == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0;
                int encoding = 0;
                mpg123_getformat(handle_, &rate, &channels, &encoding);
                sampleRate_ = static_cast<int>(rate);
                channels_ = channels;
            } else if (result == MPG123_OK) {
                const auto* samples = reinterpret_cast<const std::int16_t*>(audio);
                pcm.insert(pcm.end(), samples, samples + audioBytes / sizeof(std::int16_t));
            } else {
                // Running out of fed bytes or reaching the end counts as success; any other result
                // is a decode failure.
                return result == MPG123_NEED_MORE || result == MPG123_DONE;
            }
        }
    }

    void reset() override {
        mpg123_close(handle_);
        // Reopening the feed starts the handle on a fresh stream.
        open_ = mpg123_open_feed(handle_) == MPG123_OK;
    }

private:
    mpg123_handle* handle_ = nullptr;
    bool open_ = false;
};

class AacDecoder : public Decoder {
public:
    AacDecoder() { open(); }
    ~AacDecoder() override { close(); }

    bool usable() const { return handle_ != nullptr; }

    bool decode(const std::uint8_t* bytes, std::size_t size, std::vector<std::int16_t>& pcm) override {
        auto* data = const_cast<unsigned char*>(bytes);  // faad2 does not write to it
        if (!initialised_) {
            unsigned long rate = 0;
            unsigned char channels = 0;
            // Set up from the first ADTS header.
            if (NeAACDecInit(handle_, data, static_cast<unsigned long>(size), &rate, &channels) < 0) return false;
            // Later calls skip this setup until reset().
            initialised_ = true;
        }
        bool decoded = true;
        while (size > 0) {
            NeAACDecFrameInfo info{};
            auto* samples = static_cast<std::int16_t*>(
                NeAACDecDecode(handle_, &info, data, static_cast<unsigned long>(size)));
            // A bad frame is logged and marks the call as failed, but the remaining bytes are
            // still decoded.
            if (info.error) {
                VTLog("audio: AAC frame did not decode: %s", NeAACDecGetErrorMessage(info.error));
                decoded = false;
            }
            // Stops when faad2 consumes nothing or claims more than remains, which would loop
            // forever or step past the end.
            if (info.bytesconsumed == 0 || info.bytesconsumed > size) break;
            data += info.bytesconsumed;
            size -= info.bytesconsumed;
            // A frame that consumed bytes but gave no samples is skipped.
            if (!samples || info.samples == 0 || info.channels == 0) continue;
            sampleRate_ = static_cast<int>(info.samplerate);
            const std::size_t first = pcm.size();
            // info.samples counts samples across all channels, not frames.
            pcm.insert(pcm.end(), samples, samples + info.samples);
            foldToStereo(pcm, first, info.channels);
            // The reported channel count is capped at 2 to match the folded PCM.
            channels_ = std::min<int>(info.channels, 2);
        }
        return decoded;
    }

    void reset() override {
        close();
        open();
    }

private:
    void open() {
        handle_ = NeAACDecOpen();
        if (!handle_) return;
        NeAACDecConfigurationPtr configuration = NeAACDecGetCurrentConfiguration(handle_);
        configuration->outputFormat = FAAD_FMT_16BIT;
        configuration->downMatrix = 1;  // 5.1 comes out as stereo
        NeAACDecSetConfiguration(handle_, configuration);
        // A reopened handle needs the first-header setup again.
        initialised_ = false;
    }
    void close() {
        if (handle_) NeAACDecClose(handle_);
        handle_ = nullptr;
    }

    NeAACDecHandle handle_ = nullptr;
    bool initialised_ = false;
};

}  // namespace

std::unique_ptr<Decoder> Decoder::create(const StreamFormat& format) {
    // Any codec other than Mpeg gets the AAC decoder.
    if (format.codec == Codec::Mpeg) {
        auto decoder = std::make_unique<MpegDecoder>();
        if (decoder->usable()) return decoder;
    } else {
        auto decoder = std::make_unique<AacDecoder>();
        if (decoder->usable()) return decoder;
    }
    // A decoder whose library handle could not be set up gives nothing.
    platform::logError("audio: the decoder could not be set up");
    return nullptr;
}

void foldToStereo(std::vector<std::int16_t>& pcm, std::size_t fromIndex, int channels) {
    if (channels <= 2) return;
    std::size_t out = fromIndex;
    const auto stride = static_cast<std::size_t>(channels);
    // Keeps the first two samples of each frame and packs them from fromIndex on: 6 channels and
    // 12 samples become 4. Writing never overtakes reading, so it works in place; a trailing
    // partial frame is dropped.
    for (std::size_t in = fromIndex; in + stride <= pcm.size(); in += stride) {
        pcm[out++] = pcm[in];
        pcm[out++] = pcm[in + 1];
    }
    pcm.resize(out);
}

}  // namespace audio
