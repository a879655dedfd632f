#include "platform/audio/SoundFile.h"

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
    const std::string& bytes;
    sf_count_t position = 0;
};

SF_VIRTUAL_IO memoryIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* file) -> sf_count_t {
        return static_cast<sf_count_t>(static_cast<MemoryFile*>(file)->bytes.size());
    };
    io.seek = [](sf_count_t offset, int whence, void* file) -> sf_count_t {
        auto* memory = static_cast<MemoryFile*>(file);
        const auto size = static_cast<sf_count_t>(memory->bytes.size());
        const sf_count_t base = whence == SEEK_CUR ? memory->position : whence == SEEK_END ? size : 0;
        memory->position = std::clamp<sf_count_t>(base + offset, 0, size);
        return memory->position;
    };
    io.read = [](void* out, sf_count_t count, void* file) -> sf_count_t {
        auto* memory = static_cast<MemoryFile*>(file);
        const auto size = static_cast<sf_count_t>(memory->bytes.size());
        const sf_count_t taken = std::min(count, size - memory->position);
        std::memcpy(out, memory->bytes.data() + memory->position, static_cast<std::size_t>(taken));
        memory->position += taken;
        return taken;
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* file) -> sf_count_t { return static_cast<MemoryFile*>(file)->position; };
    return io;
}

enum class ExtraChannels { Fold, Refuse };

std::optional<PcmSound> decodeWithSndfile(const std::string& bytes, ExtraChannels extra = ExtraChannels::Fold) {
    MemoryFile memory{bytes};
    SF_VIRTUAL_IO io = memoryIo();
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!file) return std::nullopt;
    if (extra == ExtraChannels::Refuse && info.channels > 2) {
        sf_close(file);
        return std::nullopt;
    }
    PcmSound sound;
    sound.sampleRate = info.samplerate;
    std::vector<short> chunk(4096 * static_cast<std::size_t>(std::max(info.channels, 1)));
    sf_count_t frames = 0;
    while ((frames = sf_readf_short(file, chunk.data(), 4096)) > 0) {
        sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + frames * info.channels);
    }
    sf_close(file);
    foldToStereo(sound.samples, 0, info.channels);
    sound.channels = std::min(info.channels, 2);
    if (sound.frames() == 0 || sound.sampleRate <= 0) return std::nullopt;
    return sound;
}

std::optional<PcmSound> decodeAdts(const std::string& bytes) {
    std::optional<StreamFormat> format;
    std::vector<std::uint8_t> packets;
    std::vector<PacketDescription> descriptions;
    FrameSplitter splitter(Codec::Adts, {.dataFormat = [&](const StreamFormat& found) { format = found; },
                                         .packets = [&](const std::uint8_t* data, std::size_t size,
                                                        const std::vector<PacketDescription>& found) {
                                             packets.assign(data, data + size);
                                             descriptions = found;
                                         }});
    splitter.push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!format) return std::nullopt;
    auto decoder = Decoder::create(*format);
    if (!decoder) return std::nullopt;
    PcmSound sound;
    for (const auto& packet : descriptions) {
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
    static const bool initialised = gst_init_check(nullptr, nullptr, nullptr);
    if (!initialised) {
        error = "GStreamer could not be set up";
        return std::nullopt;
    }
    GstElement* pipeline = gst_parse_launch(
        "filesrc name=source ! decodebin ! audioconvert ! audioresample ! "
        "audio/x-raw,format=S16LE,layout=interleaved,channels=[1,2] ! appsink name=sink sync=false",
        nullptr);
    if (!pipeline) {
        error = "the GStreamer decoding elements are missing";
        return std::nullopt;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    g_object_set(source, "location", path.c_str(), nullptr);
    gst_object_unref(source);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    PcmSound sound;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            error = failure ? failure->message : "GStreamer failed";
            if (failure) g_error_free(failure);
            gst_message_unref(message);
            break;
        }
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
        if (!sample) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
            if (std::chrono::steady_clock::now() > deadline) {
                error = "decoding took too long";
                break;
            }
            continue;
        }
        if (sound.sampleRate == 0) {
            const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
            gst_structure_get_int(caps, "rate", &sound.sampleRate);
            gst_structure_get_int(caps, "channels", &sound.channels);
        }
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
            sound.samples.insert(sound.samples.end(), samples, samples + map.size / sizeof(std::int16_t));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    if (!error.empty() || sound.frames() == 0) {
        if (error.empty()) error = "no sound in it";
        return std::nullopt;
    }
    return sound;
}

DecodedSound decodeBytes(const std::string& bytes, const std::filesystem::path* path) {
    if (bytes.empty()) return {std::nullopt, "no sound data"};
    if (auto sound = decodeWithSndfile(bytes)) return {std::move(sound), {}};
    if (auto sound = decodeAdts(bytes)) return {std::move(sound), {}};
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
        std::filesystem::remove(name);
        if (sound) return {std::move(sound), {}};
    }
    return {std::nullopt, "not a sound that can be decoded (" + error + ")"};
}

}  // namespace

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
    if (auto sound = decodeWithSndfile(*bytes, ExtraChannels::Refuse)) return {std::move(sound), {}};
    return {std::nullopt, "not a mono or stereo sound libsndfile reads: " + path.string()};
}

}  // namespace audio
