/*
 * Turns sound bytes into 16-bit interleaved PCM by trying decoders in a fixed order: libsndfile,
 * then the ADTS splitter and decoder, then the CAF IMA4 decoder, then a GStreamer pipeline reading
 * a file. PcmStream::open prefers a SndfileStream, which decodes as it is read and keeps its
 * libsndfile handle, its virtual I/O table and its memory view together in one heap object. When
 * libsndfile cannot open the sound, open decodes it whole and serves it from a DecodedStream.
 * SoundFile::decode and decodeLinearPcm return a whole sound or the reason there is none.
 */
#include "platform/audio/SoundFile.h"

#include "platform/audio/CafIma4.h"
#include "platform/audio/Decoder.h"
#include "platform/audio/FrameSplitter.h"
#include "platform/io/Files.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace audio {
namespace {

// libsndfile reading from memory.
struct MemoryFile {
    std::string_view bytes;
    sf_count_t position = 0;
};

// These callbacks let libsndfile read a MemoryFile, which it passes back as the void* user data.
// Lambdas without captures convert to the plain function pointers the table needs.
SF_VIRTUAL_IO memoryIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* file) -> sf_count_t {
        return static_cast<sf_count_t>(static_cast<MemoryFile*>(file)->bytes.size());
    };
    io.seek = [](sf_count_t offset, int whence, void* file) -> sf_count_t {
        auto* memory = static_cast<MemoryFile*>(file);
        const auto size = static_cast<sf_count_t>(memory->bytes.size());
        const sf_count_t base = whence == SEEK_CUR ? memory->position : whence == SEEK_END ? size : 0;
        // Positions are clamped to the bytes. With 100 bytes at position 90, SEEK_CUR +20 lands on
        // 100 and returns it.
        memory->position = std::clamp<sf_count_t>(base + offset, 0, size);
        return memory->position;
    };
    io.read = [](void* out, sf_count_t count, void* file) -> sf_count_t {
        auto* memory = static_cast<MemoryFile*>(file);
        const auto size = static_cast<sf_count_t>(memory->bytes.size());
        // A request past the end returns only the bytes that are left, and 0 once the position
        // equals the size.
        const sf_count_t taken = std::min(count, size - memory->position);
        std::memcpy(out, memory->bytes.data() + memory->position, static_cast<std::size_t>(taken));
        memory->position += taken;
        return taken;
    };
    // Writing is refused by reporting 0 bytes written; these files are only opened with SFM_READ.
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* file) -> sf_count_t { return static_cast<MemoryFile*>(file)->position; };
    return io;
}

// libsndfile reading a file, or bytes in memory, a piece at a time.
class SndfileStream : public PcmStream {
public:
    static std::unique_ptr<SndfileStream> reading(const std::filesystem::path& path) {
        std::unique_ptr<SndfileStream> stream(new SndfileStream);
        // sf_open fills info_, and opened() then rejects a null handle.
        stream->file_ = sf_open(path.c_str(), SFM_READ, &stream->info_);
        return opened(std::move(stream));
    }
    // Over bytes that outlive the stream.
    static std::unique_ptr<SndfileStream> viewing(std::string_view bytes) {
        std::unique_ptr<SndfileStream> stream(new SndfileStream);
        stream->openVirtual(bytes);
        return opened(std::move(stream));
    }
    static std::unique_ptr<SndfileStream> keeping(std::string bytes) {
        std::unique_ptr<SndfileStream> stream(new SndfileStream);
        // kept_ is filled before openVirtual because memory_ views its characters. The stream
        // lives on the heap behind a private constructor, so that view and the &memory_ handed to
        // libsndfile stay valid.
        stream->kept_ = std::move(bytes);
        stream->openVirtual(stream->kept_);
        return opened(std::move(stream));
    }
    ~SndfileStream() override {
        if (file_) sf_close(file_);
    }

    // The channels as the file has them, before any are left out.
    int fileChannels() const { return info_.channels; }

    std::size_t read(std::vector<std::int16_t>& pcm, std::size_t frames) override {
        // chunk_ holds the file's full channel count per frame. For example, 4096 frames of a
        // 6-channel file need 24576 shorts, even though the stream reports at most two channels.
        chunk_.resize(frames * static_cast<std::size_t>(info_.channels));
        const sf_count_t got = sf_readf_short(file_, chunk_.data(), static_cast<sf_count_t>(frames));
        if (got <= 0) {
            // At the end, the frames really read replace the header's count, which makes frames()
            // exact. A header announcing 1000 frames that yields only 990 leaves frames_ at 990.
            frames_ = position_;
            return 0;
        }
        const std::size_t from = pcm.size();
        pcm.insert(pcm.end(), chunk_.begin(), chunk_.begin() + got * info_.channels);
        // foldToStereo gets only the samples this call appended, starting at `from`, together with
        // the file's channel count.
        foldToStereo(pcm, from, info_.channels);
        position_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }

    void seek(std::uint64_t frame) override {
        const sf_count_t at = sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET);
        // A negative result means the seek failed, and the old position is kept.
        if (at >= 0) position_ = static_cast<std::uint64_t>(at);
    }

private:
    SndfileStream() = default;
    void openVirtual(std::string_view bytes) {
        memory_.bytes = bytes;
        io_ = memoryIo();
        file_ = sf_open_virtual(&io_, SFM_READ, &info_, &memory_);
    }
    // Rejects a stream that has no handle, no channels or no positive rate. Channels are capped at
    // 2, and an unknown or non-positive frame count becomes 0.
    static std::unique_ptr<SndfileStream> opened(std::unique_ptr<SndfileStream> stream) {
        const SF_INFO& info = stream->info_;
        if (!stream->file_ || info.channels < 1 || info.samplerate <= 0) return nullptr;
        stream->sampleRate_ = info.samplerate;
        stream->channels_ = std::min(info.channels, 2);
        stream->frames_ = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
        return stream;
    }

    std::string kept_;
    MemoryFile memory_{{}};
    SF_VIRTUAL_IO io_{};
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    std::vector<short> chunk_;
    std::uint64_t position_ = 0;
};

// A sound decoded whole, read from memory.
class DecodedStream : public PcmStream {
public:
    explicit DecodedStream(PcmSound sound) : sound_(std::move(sound)) {
        sampleRate_ = sound_.sampleRate;
        channels_ = sound_.channels;
        frames_ = sound_.frames();
    }
    std::size_t read(std::vector<std::int16_t>& pcm, std::size_t frames) override {
        // The inner min stops the subtraction from wrapping when position_ is at or past the end,
        // so reads there return 0. With 1000 frames at position 990, asking for 4096 yields 10.
        const std::size_t taken = std::min<std::size_t>(frames, frames_ - std::min(position_, frames_));
        const auto from = sound_.samples.begin() + static_cast<std::ptrdiff_t>(position_ * channels_);
        pcm.insert(pcm.end(), from, from + static_cast<std::ptrdiff_t>(taken * channels_));
        position_ += taken;
        return taken;
    }
    // Seeking past the end parks the position at the end, so the next read returns 0.
    void seek(std::uint64_t frame) override { position_ = std::min(frame, frames_); }

private:
    PcmSound sound_;
    std::uint64_t position_ = 0;
};

// Fold lets decodeWithSndfile accept files with more than two channels; Refuse makes it reject
// them.
enum class ExtraChannels { Fold, Refuse };

std::optional<PcmSound> decodeWithSndfile(const std::string& bytes, ExtraChannels extra = ExtraChannels::Fold) {
    const auto stream = SndfileStream::viewing(bytes);
    // Refuse checks the file's own channel count, because channels() already reports at most two.
    if (!stream || (extra == ExtraChannels::Refuse && stream->fileChannels() > 2)) return std::nullopt;
    PcmSound sound;
    sound.sampleRate = stream->sampleRate();
    sound.channels = stream->channels();
    // The loop body is empty because each read appends 4096 frames at most to sound.samples
    // itself, until it returns 0.
    while (stream->read(sound.samples, 4096) > 0) {
    }
    // An empty result counts as a failure, so decodeBytes goes on to its next decoder.
    if (sound.frames() == 0) return std::nullopt;
    return sound;
}

std::optional<PcmSound> decodeAdts(const std::string& bytes) {
    std::optional<StreamFormat> format;
    std::vector<std::uint8_t> packets;
    std::vector<PacketDescription> descriptions;
    // During push, the splitter reports the stream format and the packets through these callbacks,
    // which copy the format, the packet bytes and their descriptions out.
    FrameSplitter splitter(Codec::Adts, {.dataFormat = [&](const StreamFormat& found) { format = found; },
                                         .packets = [&](const std::uint8_t* data, std::size_t size,
                                                        const std::vector<PacketDescription>& found) {
                                             packets.assign(data, data + size);
                                             descriptions = found;
                                         }});
    splitter.push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Without a reported format, the bytes are not treated as ADTS.
    if (!format) return std::nullopt;
    auto decoder = Decoder::create(*format);
    if (!decoder) return std::nullopt;
    PcmSound sound;
    for (const auto& packet : descriptions) {
        // Each description locates one packet inside the copied bytes by offset and size, and the
        // decoder appends that packet's PCM to sound.samples.
        decoder->decode(packets.data() + packet.startOffset, packet.dataByteSize, sound.samples);
    }
    sound.sampleRate = decoder->sampleRate();
    sound.channels = decoder->channels();
    if (sound.frames() == 0) return std::nullopt;
    return sound;
}

// GStreamer, for what libsndfile does not read (AAC in an MP4 box); from a file, so the
// demuxer may seek to an index at the end.
std::optional<PcmSound> decodeWithGStreamer(const std::filesystem::path& path, std::string& error) {
    // The function-local static runs gst_init_check once per process. A failure is kept and
    // reported again on every later call.
    static const bool initialised = gst_init_check(nullptr, nullptr, nullptr);
    if (!initialised) {
        error = "GStreamer could not be set up";
        return std::nullopt;
    }
    // The caps filter makes audioconvert and audioresample deliver interleaved little-endian
    // 16-bit samples in one or two channels. sync=false lets appsink take buffers as fast as they
    // decode, not at playback speed.
    GstElement* pipeline = gst_parse_launch(
        "filesrc name=source ! decodebin ! audioconvert ! audioresample ! "
        "audio/x-raw,format=S16LE,layout=interleaved,channels=[1,2] ! appsink name=sink sync=false",
        nullptr);
    if (!pipeline) {
        error = "the GStreamer decoding elements are missing";
        return std::nullopt;
    }
    // The source element is only needed to set its location, so its reference is dropped at once.
    // The sink and the bus are kept for the loop and released after it.
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    g_object_set(source, "location", path.c_str(), nullptr);
    gst_object_unref(source);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    PcmSound sound;
    // The 60-second deadline bounds the whole decode, but it is only checked when a pull times
    // out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
        // Errors are checked before each pull, so a failing pipeline ends the loop instead of
        // waiting out the deadline.
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            error = failure ? failure->message : "GStreamer failed";
            if (failure) g_error_free(failure);
            gst_message_unref(message);
            break;
        }
        // Waits at most 100 ms for a sample. Having no sample while the sink reports end-of-stream
        // means everything has been pulled.
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
        if (!sample) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
            if (std::chrono::steady_clock::now() > deadline) {
                error = "decoding took too long";
                break;
            }
            continue;
        }
        // Rate and channels are read from the first sample's caps only; a sampleRate of 0 means no
        // sample has come yet.
        if (sound.sampleRate == 0) {
            const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
            gst_structure_get_int(caps, "rate", &sound.sampleRate);
            gst_structure_get_int(caps, "channels", &sound.channels);
        }
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
            // map.size is in bytes, so 4096 bytes append 2048 samples.
            sound.samples.insert(sound.samples.end(), samples, samples + map.size / sizeof(std::int16_t));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    // The pipeline is brought to the NULL state before its references are dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    // An empty sound with no error still fails, and gets its own message.
    if (!error.empty() || sound.frames() == 0) {
        if (error.empty()) error = "no sound in it";
        return std::nullopt;
    }
    return sound;
}

DecodedSound decodeBytes(const std::string& bytes, const std::filesystem::path* path) {
    if (bytes.empty()) return {std::nullopt, "no sound data"};
    // The decoders that work in memory come first. GStreamer, which needs a file, is the last
    // resort.
    if (auto sound = decodeWithSndfile(bytes)) return {std::move(sound), {}};
    if (auto sound = decodeAdts(bytes)) return {std::move(sound), {}};
    if (auto sound = decodeCafIma4(bytes)) return {std::move(sound), {}};
    std::string error;
    if (path) {
        if (auto sound = decodeWithGStreamer(*path, error)) return {std::move(sound), {}};
    } else {
        // GStreamer reads from a file of its own.
        std::string name = (std::filesystem::temp_directory_path() / "tolbin-sound-XXXXXX").string();
        const int descriptor = ::mkstemp(name.data());
        if (descriptor < 0) return {std::nullopt, "no temporary file for decoding"};
        ::close(descriptor);
        auto sound = platform::Files::writeAtomic(name, bytes) ? decodeWithGStreamer(name, error) : std::nullopt;
        // The temporary file is removed whether or not decoding worked.
        std::filesystem::remove(name);
        if (sound) return {std::move(sound), {}};
    }
    // error holds GStreamer's reason. It is empty when the temporary file could not be written.
    return {std::nullopt, "not a sound that can be decoded (" + error + ")"};
}

}  // namespace

std::unique_ptr<PcmStream> PcmStream::open(const std::filesystem::path& path, std::string* error) {
    // Sounds that libsndfile opens are streamed from the file. Anything else is read and decoded
    // whole by SoundFile::decode, which tries libsndfile once more first.
    if (auto stream = SndfileStream::reading(path)) return stream;
    DecodedSound decoded = SoundFile::decode(path);
    if (decoded.sound) return std::make_unique<DecodedStream>(std::move(*decoded.sound));
    if (error) *error = decoded.error;
    return nullptr;
}

std::unique_ptr<PcmStream> PcmStream::open(std::string bytes, std::string* error) {
    // The first view is only a probe over the caller's copy. Once it succeeds, the bytes are moved
    // into a stream that keeps them, so its view cannot outlive them.
    if (SndfileStream::viewing(bytes)) return SndfileStream::keeping(std::move(bytes));
    // bytes was not moved on this path, so it still holds the sound.
    DecodedSound decoded = decodeBytes(bytes, nullptr);
    if (!decoded.sound) {
        if (error) *error = decoded.error;
        return nullptr;
    }
    return std::make_unique<DecodedStream>(std::move(*decoded.sound));
}

DecodedSound SoundFile::decode(const std::filesystem::path& path) {
    const auto bytes = platform::Files::readFile(path);
    if (!bytes) return {std::nullopt, "cannot read " + path.string()};
    return decodeBytes(*bytes, &path);
}

DecodedSound SoundFile::decode(const std::string& bytes) {
    return decodeBytes(bytes, nullptr);
}

DecodedSound SoundFile::decodeLinearPcm(const std::filesystem::path& path) {
    const auto bytes = platform::Files::readFile(path);
    if (!bytes) return {std::nullopt, "cannot read " + path.string()};
    // What libsndfile cannot open at all (AAC or IMA4 in CAF) takes the other decoders, as decode.
    if (!SndfileStream::viewing(*bytes)) return decodeBytes(*bytes, &path);
    if (auto sound = decodeWithSndfile(*bytes, ExtraChannels::Refuse)) return {std::move(sound), {}};
    return {std::nullopt, "not a mono or stereo sound libsndfile reads: " + path.string()};
}

}  // namespace audio
