/*
 * Decodes a CAF file of IMA4 audio into interleaved 16-bit PCM, entirely in memory. decodeCafIma4
 * walks the chunks through a bounds-checked big-endian Reader, takes the format from the desc
 * chunk and the packets from the data chunk, then decodes each channel's 34-byte packet into 64
 * frames written to their interleaved slots. A malformed or unsupported file gives nothing rather
 * than a partial sound.
 */
#include "platform/audio/CafIma4.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace audio {
namespace {

constexpr std::size_t kFramesPerPacket = 64;
constexpr std::size_t kBytesPerChannelPacket = 34;  // a 2-byte header and 64 four-bit codes

constexpr std::array<int, 89> kSteps{
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::array<int, 16> kStepChanges{-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Big-endian reads within the bytes; nothing past their end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> number(std::size_t at, std::size_t size) const {
        // Testing size against size() - at after at <= size() keeps at + size from wrapping
        // around.
        if (at > bytes_.size() || size > bytes_.size() - at) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes_[at + i]);
        return value;
    }
    std::string_view text(std::size_t at, std::size_t size) const {
        // substr shortens a read past the end, so a comparison sees a shorter view.
        return at <= bytes_.size() ? bytes_.substr(at, size) : std::string_view();
    }
    std::size_t size() const { return bytes_.size(); }

private:
    std::string_view bytes_;
};

struct Description {
    double sampleRate = 0;
    int channels = 0;
};

// The 'desc' chunk of an IMA4 file with one or two channels in packets of the usual size.
std::optional<Description> ima4Description(const Reader& chunk, std::size_t at) {
    // Reads the rate at 0, the format tag at 8, bytes per packet at 16, frames per packet at 20
    // and channels at 24.
    const auto rate = chunk.number(at, 8);
    const auto bytesPerPacket = chunk.number(at + 16, 4);
    const auto framesPerPacket = chunk.number(at + 20, 4);
    const auto channels = chunk.number(at + 24, 4);
    if (!rate || !bytesPerPacket || !framesPerPacket || !channels || chunk.text(at + 8, 4) != "ima4") return std::nullopt;
    // The rate is stored as the bits of a big-endian double.
    const double sampleRate = std::bit_cast<double>(*rate);
    // Written with ! so that a NaN rate fails as well.
    if (!(sampleRate >= 1 && sampleRate <= 384000) || (*channels != 1 && *channels != 2)) return std::nullopt;
    if (*framesPerPacket != kFramesPerPacket || *bytesPerPacket != kBytesPerChannelPacket * *channels) return std::nullopt;
    return Description{sampleRate, static_cast<int>(*channels)};
}

// One channel's packet: a predictor and step index, then 64 codes, low nibble first.
void decodePacket(std::string_view packet, int channel, int channels, std::int16_t* out) {
    const auto header = static_cast<std::uint16_t>(static_cast<std::uint8_t>(packet[0]) << 8 |
                                                   static_cast<std::uint8_t>(packet[1]));
    // The top nine bits hold the starting predictor, sign-extended through the int16 cast; the low
    // seven bits hold the step index, capped at 88.
    int predictor = static_cast<std::int16_t>(header & 0xFF80);
    int index = std::min(header & 0x7F, 88);
    for (std::size_t i = 0; i < kFramesPerPacket; ++i) {
        const auto byte = static_cast<std::uint8_t>(packet[2 + i / 2]);
        const int code = i % 2 == 0 ? byte & 0x0F : byte >> 4;
        const int step = kSteps[std::size_t(index)];
        // A code adds an eighth of the step, plus the step, half and quarter for bits 2, 1 and 0:
        // with a step of 16, code 5 gives 2 + 16 + 4 = 22, and bit 3 makes it a subtraction.
        int difference = step >> 3;
        if (code & 4) difference += step;
        if (code & 2) difference += step >> 1;
        if (code & 1) difference += step >> 2;
        predictor = std::clamp(code & 8 ? predictor - difference : predictor + difference, -32768, 32767);
        // The index moves by the code's entry in kStepChanges and stays within 0..88, the range of
        // kSteps.
        index = std::clamp(index + kStepChanges[std::size_t(code)], 0, 88);
        // Frame i of this channel lands at i * channels + channel, interleaving the channels.
        out[i * std::size_t(channels) + std::size_t(channel)] = static_cast<std::int16_t>(predictor);
    }
}

}  // namespace

std::optional<PcmSound> decodeCafIma4(std::string_view bytes) {
    const Reader file(bytes);
    if (file.text(0, 4) != "caff") return std::nullopt;
    std::optional<Description> description;
    std::string_view data;
    // Chunks follow an 8-byte file header, each with a 4-byte type and an 8-byte size; the loop
    // stops at the first data chunk, so only a desc before it is used.
    for (std::size_t at = 8; at + 12 <= file.size() && data.empty();) {
        const std::string_view type = file.text(at, 4);
        // The loop bound keeps at + 12 within the file, so this read always has its 8 bytes.
        const std::uint64_t announced = *file.number(at + 4, 8);
        const std::size_t body = at + 12;
        // A data chunk of unknown size (all bits set) runs to the end of the file.
        const std::size_t size = std::min<std::uint64_t>(announced, file.size() - body);
        if (type == "desc") description = ima4Description(file, body);
        if (type == "data" && size > 4) data = file.text(body + 4, size - 4);  // after the edit count
        // A zero-size chunk still moves on by its 12-byte header.
        at = body + size;
    }
    if (!description || data.empty()) return std::nullopt;
    const std::size_t packetBytes = kBytesPerChannelPacket * std::size_t(description->channels);
    // A trailing partial packet is dropped; fewer bytes than one packet give nothing.
    const std::size_t packets = data.size() / packetBytes;
    if (packets == 0) return std::nullopt;
    PcmSound sound;
    sound.sampleRate = static_cast<int>(description->sampleRate);
    sound.channels = description->channels;
    sound.samples.resize(packets * kFramesPerPacket * std::size_t(sound.channels));
    for (std::size_t packet = 0; packet < packets; ++packet) {
        std::int16_t* out = sound.samples.data() + packet * kFramesPerPacket * std::size_t(sound.channels);
        for (int channel = 0; channel < sound.channels; ++channel) {
            // Each packet group holds one 34-byte block per channel, in channel order.
            decodePacket(data.substr(packet * packetBytes + kBytesPerChannelPacket * std::size_t(channel)), channel,
                         sound.channels, out);
        }
    }
    return sound;
}

}  // namespace audio
