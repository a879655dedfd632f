/*
 * Feeds MP3 and ADTS files through FrameSplitter to collect packets and the stream format, builds
 * a Decoder from that format and checks the PCM it produces. One test compares output rate,
 * channels, length and tone against what was encoded. The other decodes a few packets, resets,
 * then decodes from a later packet, so it can check that no earlier state leaks into the new
 * output.
 */
#include "platform/audio/Decoder.h"
#include "platform/audio/FrameSplitter.h"

#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using audio::Codec;

namespace {

// The packets and the format of one whole file, as the splitter reported them.
struct Packets {
    audio::StreamFormat format;
    std::vector<std::string> packets;
};

// The file is pushed in one piece, and format keeps its default if the splitter never reports one.
// Each packet is copied out of the callback's buffer into its own string, so the list outlives the
// push.
Packets splitFile(Codec codec, const std::filesystem::path& file) {
    Packets result;
    audio::FrameSplitter splitter(
        codec, {.dataFormat = [&](const audio::StreamFormat& format) { result.format = format; },
                .packets = [&](const std::uint8_t* data, std::size_t, const std::vector<audio::PacketDescription>& found) {
                    for (const auto& packet : found) {
                        result.packets.emplace_back(reinterpret_cast<const char*>(data) + packet.startOffset,
                                                    packet.dataByteSize);
                    }
                }});
    const std::string bytes = testkit::readBytes(file);
    splitter.push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return result;
}

// Decodes packets[from] onward, in order, into pcm.
void decodeAll(audio::Decoder& decoder, const std::vector<std::string>& packets, std::size_t from,
               std::vector<std::int16_t>& pcm) {
    for (std::size_t i = from; i < packets.size(); ++i) {
        decoder.decode(reinterpret_cast<const std::uint8_t*>(packets[i].data()), packets[i].size(), pcm);
    }
}

struct DecoderCase {
    const char* name;
    Codec codec;
    int sampleRate;
    int channels;
    double frequency;
    // faad2 plays a stream below 24 kHz as HE-AAC would, at twice the rate, and mono as stereo,
    // as HE-AAC v2's parametric stereo would.
    int outputRate;
    int outputChannels;
};

TEST(Decoder, RealEncodersDecodeToTheirToneAndLength) {
    ScratchFolder folder;
    // The last two columns follow the note above: the 22.05 kHz AAC case comes out at 44100 Hz,
    // and the mono 48 kHz AAC case as two channels.
    const DecoderCase cases[] = {
        {"mp3 mono 44.1 kHz", Codec::Mpeg, 44100, 1, 440, 44100, 1},
        {"mp3 stereo 22.05 kHz (MPEG-2)", Codec::Mpeg, 22050, 2, 880, 22050, 2},
        {"aac stereo 44.1 kHz", Codec::Adts, 44100, 2, 440, 44100, 2},
        {"aac mono 48 kHz", Codec::Adts, 48000, 1, 1000, 48000, 2},
        {"aac stereo 22.05 kHz", Codec::Adts, 22050, 2, 440, 44100, 2},
    };
    for (const DecoderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / (std::string(c.name) + (c.codec == Codec::Mpeg ? ".mp3" : ".aac"));
        const testkit::ToneSpec spec{.tones = {{c.frequency, 1.5}}, .sampleRate = c.sampleRate, .channels = c.channels};
        if (c.codec == Codec::Mpeg) {
            testkit::makeMp3(file, spec, 128);
        } else {
            testkit::makeAdts(file, spec, 96);
        }
        const Packets split = splitFile(c.codec, file);
        auto decoder = audio::Decoder::create(split.format);
        ASSERT_TRUE(decoder);
        std::vector<std::int16_t> pcm;
        decodeAll(*decoder, split.packets, 0, pcm);

        EXPECT_EQ(decoder->sampleRate(), c.outputRate);
        EXPECT_EQ(decoder->channels(), c.outputChannels);
        const auto mono = testkit::toFloat(pcm, decoder->channels());
        // Encoders add up to a few frames of delay and padding.
        EXPECT_NEAR(static_cast<double>(mono.size()) / c.outputRate, 1.5, 0.1);
        // A half-second window centred on the output. At 44100 Hz, 1.5 s gives about 66150 frames,
        // so the window covers 22050 frames starting at frame 22050.
        const std::size_t window = static_cast<std::size_t>(c.outputRate) / 2;
        const std::size_t middle = mono.size() / 2 - window / 2;
        EXPECT_NEAR(testkit::goertzelLevel(mono, middle, window, c.frequency, c.outputRate), 0.5, 0.08);
        EXPECT_LT(testkit::goertzelLevel(mono, middle, window, c.frequency * 1.5, c.outputRate), 0.02);
    }
}

TEST(Decoder, AfterAResetItDecodesFromAnyPacket) {
    ScratchFolder folder;
    for (const auto codec : {Codec::Mpeg, Codec::Adts}) {
        const auto file = folder.path() / (codec == Codec::Mpeg ? "tone.mp3" : "tone.aac");
        // Two one-second tones, 440 Hz then 880 Hz, at the testkit's default rate and channels.
        const testkit::ToneSpec spec{.tones = {{440, 1.0}, {880, 1.0}}};
        codec == Codec::Mpeg ? testkit::makeMp3(file, spec, 128) : testkit::makeAdts(file, spec, 128);
        const Packets split = splitFile(codec, file);
        auto decoder = audio::Decoder::create(split.format);
        ASSERT_TRUE(decoder);
        std::vector<std::int16_t> pcm;
        // Ten packets from the start fill the decoder with state from the 440 Hz tone before the
        // reset.
        decodeAll(*decoder, {split.packets.begin(), split.packets.begin() + 10}, 0, pcm);
        decoder->reset();
        pcm.clear();
        // Well into the second tone.
        decodeAll(*decoder, split.packets, split.packets.size() * 3 / 4, pcm);
        const auto mono = testkit::toFloat(pcm, decoder->channels());
        // There must be enough output for the 4096-frame window starting at frame 4096 to fit.
        ASSERT_GT(mono.size(), 8192u);
        EXPECT_GT(testkit::goertzelLevel(mono, 4096, 4096, 880), 0.4);
        // Almost no 440 Hz may remain, so nothing held from before the reset reached the output.
        EXPECT_LT(testkit::goertzelLevel(mono, 4096, 4096, 440), 0.05);
    }
}

}  // namespace
