/*
 * Tests FrameSplitter, which takes MP3, MP2 or ADTS bytes in pushes of any size and reports the
 * stream format, the bit rate, readiness and whole packets through callbacks. The split helper
 * records every callback into a Split, so each test can compare packets and event order. The
 * fixture makes the encoded files once for the whole suite. The tests cover piece sizes and start
 * offsets, skipping tags and garbage, header fields, and how discard and close change what later
 * pushes produce.
 */
#include "platform/audio/FrameSplitter.h"

#include "testkit/AudioFixtures.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using audio::Codec;
using audio::FrameSplitter;
using audio::StreamFormat;

namespace {

// Everything a splitter reported, in the order it came.
struct Split {
    // Callback names in order; a run of packet callbacks is recorded once, so the order of the
    // other events around it shows.
    std::vector<std::string> events;
    std::vector<std::string> packets;
    // The variableFramesInPacket of each packet, kept in step with packets.
    std::vector<std::uint32_t> framesPerPacket;
    StreamFormat format;
    int bitRate = 0;
};

// Pushes bytes from offset from in pieces of piece bytes, with the last piece shorter. With piece
// equal to the size, the stream goes in one push.
Split split(Codec codec, const std::string& bytes, std::size_t piece, std::size_t from = 0) {
    Split result;
    FrameSplitter splitter(
        codec, {.dataFormat =
                    [&](const StreamFormat& format) {
                        result.events.push_back("format");
                        result.format = format;
                    },
                .bitRate =
                    [&](int bitRate) {
                        result.events.push_back("bit rate");
                        result.bitRate = bitRate;
                    },
                .readyToProduce = [&] { result.events.push_back("ready"); },
                .packets =
                    [&](const std::uint8_t* data, std::size_t size, const std::vector<audio::PacketDescription>& found) {
                        if (result.events.empty() || result.events.back() != "packets") result.events.push_back("packets");
                        for (const auto& packet : found) {
                            // Every description must lie inside the data handed over. A failed
                            // ASSERT here only leaves the lambda, and the test goes on.
                            ASSERT_LE(packet.startOffset + packet.dataByteSize, size);
                            result.packets.emplace_back(reinterpret_cast<const char*>(data) + packet.startOffset,
                                                        packet.dataByteSize);
                            result.framesPerPacket.push_back(packet.variableFramesInPacket);
                        }
                    }});
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = from; at < bytes.size(); at += piece) {
        splitter.push(data + at, std::min(piece, bytes.size() - at));
    }
    return result;
}

class FrameSplitterTest : public ::testing::Test {
protected:
    // The files are made once and shared by every test of the suite. They are held through a
    // static pointer, so they are created here and removed in TearDownTestSuite.
    static void SetUpTestSuite() {
        folder = new ScratchFolder;
        const testkit::ToneSpec spec{.tones = {{440, 1.0}, {880, 1.0}}, .channels = 2};
        testkit::makeMp3(folder->path() / "tone.mp3", spec, 128);
        testkit::makeMp3(folder->path() / "tagged.mp3", spec, 128, true);
        testkit::makeAdts(folder->path() / "tone.aac", spec, 128);
        testkit::makeMp2(folder->path() / "tone.mp2", spec, 192);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static std::string file(const char* name) { return testkit::readBytes(folder->path() / name); }

    static ScratchFolder* folder;
};
ScratchFolder* FrameSplitterTest::folder = nullptr;

TEST_F(FrameSplitterTest, AnyPieceSizeGivesTheSamePacketsAndEveryByteOfTheStreamIsInOne) {
    for (const auto& [name, codec] : {std::pair{"tone.mp3", Codec::Mpeg}, std::pair{"tone.aac", Codec::Adts},
                                      std::pair{"tone.mp2", Codec::Mpeg}}) {
        SCOPED_TRACE(name);
        const std::string bytes = file(name);
        // Pushed whole, this split is the reference the piece sizes are held to.
        const Split whole = split(codec, bytes, bytes.size());
        ASSERT_GT(whole.packets.size(), 50u);
        // ADTS headers carry no bit rate: it is measured on the first packets.
        const auto expectedEvents = codec == Codec::Mpeg
                                        ? std::vector<std::string>{"format", "bit rate", "ready", "packets"}
                                        : std::vector<std::string>{"format", "ready", "bit rate", "packets"};
        EXPECT_EQ(whole.events, expectedEvents) << "the format is known before the first packet";
        std::string joined;
        for (const auto& packet : whole.packets) joined += packet;
        EXPECT_EQ(joined, bytes) << "a stream with no tag is nothing but frames";
        // One-byte pieces split every header across pushes. Seven-byte pieces straddle frame edges
        // at shifting offsets. 4096 bytes covers several frames at a time.
        for (std::size_t piece : {1u, 7u, 4096u}) {
            SCOPED_TRACE(piece);
            const Split pieces = split(codec, bytes, piece);
            EXPECT_EQ(pieces.packets, whole.packets);
            EXPECT_EQ(pieces.format.sampleRate, whole.format.sampleRate);
        }
    }
}

TEST_F(FrameSplitterTest, StartingInTheMiddleOfAFrameFindsTheFramesAgain) {
    for (const auto& [name, codec] : {std::pair{"tone.mp3", Codec::Mpeg}, std::pair{"tone.aac", Codec::Adts}}) {
        SCOPED_TRACE(name);
        const std::string bytes = file(name);
        const Split whole = split(codec, bytes, bytes.size());
        // An offset of 1 cuts into the first header, 1001 lands some frames in, and half the size
        // plus 3 starts mid-stream.
        for (std::size_t from : {std::size_t{1}, std::size_t{1001}, bytes.size() / 2 + 3}) {
            for (std::size_t piece : {7u, 4096u}) {
                const Split seeked = split(codec, bytes, piece, from);
                ASSERT_FALSE(seeked.packets.empty());
                // From the first frame that starts after the seek point on, nothing is lost.
                ASSERT_LE(seeked.packets.size(), whole.packets.size());
                // The number of frames skipped is bounded by the seek offset divided by the first
                // packet's size, plus two. With 418-byte frames and from 1001, at most 2 + 2 = 4
                // packets may be missing.
                EXPECT_LE(whole.packets.size() - seeked.packets.size(),
                          from / whole.packets.front().size() + 2);
                // Compared from the end, the packets found must equal the last ones of the full
                // split.
                EXPECT_TRUE(std::equal(seeked.packets.rbegin(), seeked.packets.rend(), whole.packets.rbegin()))
                    << "from " << from << " in pieces of " << piece;
            }
        }
    }
}

TEST_F(FrameSplitterTest, TagsAndGarbageBeforeAndBetweenFramesAreSkipped) {
    const std::string plain = file("tone.mp3");
    const Split expected = split(Codec::Mpeg, plain, plain.size());

    // A tag whose body holds two real frames: read as frames, they would be played.
    const std::string body = plain.substr(0, 2 * expected.packets[1].size()) + std::string(300, '\0');
    const std::size_t size = body.size();
    std::string tag = "ID3";
    // An ID3v2.4 header with no flags. Its size is four 7-bit bytes, high byte first, so a body of
    // 1134 bytes is written as 0, 0, 8, 110.
    tag += {'\x04', '\x00', '\x00', char((size >> 21) & 0x7F), char((size >> 14) & 0x7F), char((size >> 7) & 0x7F),
            char(size & 0x7F)};
    tag += body;
    std::string garbage;
    // Every garbage byte is below 251, so none is 0xFF and no frame sync can appear inside the
    // 3000 bytes themselves.
    for (int i = 0; i < 3000; ++i) garbage += char((i * 7919) % 251);
    garbage += "\xFF\xFB\x90";  // the start of a header, and no frame

    const std::map<std::string, std::string> cases{
        {"made with a tag by lame", file("tagged.mp3")},
        {"a tag holding frames", tag + plain},
        {"garbage first", garbage + plain},
        {"garbage between frames", plain.substr(0, 20000) + garbage + plain.substr(20000)},
    };
    for (const auto& [name, bytes] : cases) {
        // Each case goes in once in 5-byte pieces and once whole, because a tag or garbage split
        // over pushes must be skipped the same way.
        for (std::size_t piece : {std::size_t{5}, bytes.size()}) {
            SCOPED_TRACE(name + " in pieces of " + std::to_string(piece));
            const Split found = split(Codec::Mpeg, bytes, piece);
            if (name == "garbage between frames") {
                // The frame the garbage cut into is damaged; the frames after it come through.
                std::size_t cut = 0;
                // cut becomes the index of the packet that holds byte 20000. With 418-byte
                // packets, 47 of them end by byte 19646 and the 48th would end at 20064, so cut is
                // 47.
                for (std::size_t end = 0; (end += expected.packets[cut].size()) <= 20000;) ++cut;
                // The count must match the plain stream, so a packet is still reported at index
                // cut; only its bytes are left uncompared.
                ASSERT_EQ(found.packets.size(), expected.packets.size());
                for (std::size_t i = 0; i < found.packets.size(); ++i) {
                    if (i != cut) {
                        EXPECT_EQ(found.packets[i], expected.packets[i]) << "packet " << i;
                    }
                }
            } else {
                EXPECT_EQ(found.packets, expected.packets);
            }
        }
    }
}

TEST_F(FrameSplitterTest, FormatAndBitRateComeFromTheHeaders) {
    struct Case {
        int kbps;
        int sampleRate;
        int channels;
        int framesPerPacket;
        int mpegVersion;
    };
    // Three MPEG-1 cases at 1152 frames per packet, and one 22.05 kHz MPEG-2 case whose packets
    // hold 576.
    for (const Case& c : {Case{64, 44100, 1, 1152, 1}, Case{128, 44100, 2, 1152, 1}, Case{320, 48000, 2, 1152, 1},
                          Case{64, 22050, 2, 576, 2}}) {
        SCOPED_TRACE(std::to_string(c.kbps) + " kbit/s at " + std::to_string(c.sampleRate));
        const auto path = folder->path() / ("rate" + std::to_string(c.kbps) + "-" + std::to_string(c.sampleRate) + ".mp3");
        testkit::makeMp3(path, {.tones = {{1000, 0.5}}, .sampleRate = c.sampleRate, .channels = c.channels}, c.kbps);
        const std::string bytes = testkit::readBytes(path);
        // 333-byte pieces make headers fall across pushes at varying points.
        const Split found = split(Codec::Mpeg, bytes, 333);
        EXPECT_EQ(found.bitRate, c.kbps * 1000);
        EXPECT_EQ(found.format.codec, Codec::Mpeg);
        EXPECT_EQ(found.format.sampleRate, c.sampleRate);
        EXPECT_EQ(found.format.channels, c.channels);
        EXPECT_EQ(found.format.framesPerPacket, c.framesPerPacket);
        EXPECT_EQ(found.format.mpegVersion, c.mpegVersion);
        EXPECT_EQ(found.format.layer, 3);
        // The frame count must come on every packet's description, not only in the format.
        EXPECT_TRUE(std::all_of(found.framesPerPacket.begin(), found.framesPerPacket.end(),
                                [&](auto frames) { return frames == static_cast<std::uint32_t>(c.framesPerPacket); }));
    }

    // The 192 kbit/s MP2 file goes through the same Mpeg hint and must report layer 2.
    const Split layer2 = split(Codec::Mpeg, file("tone.mp2"), 100);
    EXPECT_EQ(layer2.format.layer, 2);
    EXPECT_EQ(layer2.format.framesPerPacket, 1152);
    EXPECT_EQ(layer2.bitRate, 192000);

    const std::string adts = file("tone.aac");
    const Split aac = split(Codec::Adts, adts, 100);
    EXPECT_EQ(aac.format.codec, Codec::Adts);
    EXPECT_EQ(aac.format.sampleRate, 44100);
    EXPECT_EQ(aac.format.channels, 2);
    EXPECT_EQ(aac.format.framesPerPacket, 1024);
    EXPECT_EQ(aac.format.aacObjectType, 2) << "AAC-LC";
    EXPECT_NEAR(aac.bitRate, 128000, 40000) << "estimated from the first frames";
}

TEST_F(FrameSplitterTest, DiscardDropsWhatIsHeldSoTheNextBytesSplitAsIfFirst) {
    struct Case {
        const char* before;  // pushed in part, then discarded
        std::size_t cut;
        const char* after;
        Codec codec;
    };
    // The third case cuts 20 bytes into a file that starts with a tag, then feeds a file without
    // one.
    for (const Case& c : {Case{"tone.mp3", 10000, "tone.mp3", Codec::Mpeg}, Case{"tone.aac", 10000, "tone.aac", Codec::Adts},
                          Case{"tagged.mp3", 20, "tone.mp3", Codec::Mpeg}}) {
        SCOPED_TRACE(std::string(c.before) + " cut at " + std::to_string(c.cut));
        const std::string before = file(c.before);
        const std::string after = file(c.after);
        // The reference: what a fresh splitter makes of the second file in one push.
        const Split expected = split(c.codec, after, after.size());
        std::vector<std::string> packets;
        FrameSplitter splitter(c.codec, {.packets = [&](const std::uint8_t* data, auto, const auto& found) {
                                   for (const auto& packet : found) {
                                       packets.emplace_back(reinterpret_cast<const char*>(data) + packet.startOffset,
                                                            packet.dataByteSize);
                                   }
                               }});
        // The cut lies inside a frame (or the tag): what is held of it must not reach the next bytes.
        splitter.push(reinterpret_cast<const std::uint8_t*>(before.data()), c.cut);
        splitter.discard();
        // Packets reported before the discard are thrown away, so only the output of the second
        // push is compared.
        packets.clear();
        splitter.push(reinterpret_cast<const std::uint8_t*>(after.data()), after.size());
        EXPECT_EQ(packets, expected.packets);
    }
}

TEST_F(FrameSplitterTest, TheWrongHintFindsNothingAndCloseStopsEverything) {
    const std::string bytes = file("tone.mp3");
    // With the wrong codec hint, neither file yields a packet, whichever way round.
    EXPECT_TRUE(split(Codec::Adts, bytes, 4096).packets.empty());
    EXPECT_TRUE(split(Codec::Mpeg, file("tone.aac"), 4096).packets.empty());

    int packets = 0;
    FrameSplitter splitter(Codec::Mpeg, {.packets = [&](auto, auto, const auto& found) { packets += int(found.size()); }});
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    splitter.push(data, 10000);
    EXPECT_GT(packets, 0);
    // The first 10000 bytes are enough to produce packets and to make readyToProduce true.
    EXPECT_TRUE(splitter.readyToProduce());
    const int before = packets;
    // After close, pushing the rest of the file must add no packets at all.
    splitter.close();
    splitter.push(data + 10000, bytes.size() - 10000);
    EXPECT_EQ(packets, before);
}

}  // namespace
