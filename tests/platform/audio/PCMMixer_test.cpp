/*
 * Checks PCMMixer::mix, which takes a first recording, a sound, an offset in seconds and a
 * destination, and returns 0 on success or a status constant. Tests write 16-bit stereo inputs at
 * kRate into a scratch folder, mix into out(), read the result back and compare it with
 * expectedMix, a reference built from the same samples. The failure tests check that refused
 * formats, missing inputs and an unwritable destination leave no destination file, and that writes
 * cut short by a file size limit give their own status.
 */
#include "platform/audio/PCMMixer.h"

#include "testkit/AudioFixtures.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using audio::PCMMixer;
using testkit::SoundFormat;

namespace {

// Every input here is written at this rate, so frames are seconds times 44100: 2.5 s is frame
// 110250.
constexpr int kRate = 44100;

// Interleaved stereo of one repeated value, two samples per frame: 0.5 s gives 22050 frames, so
// 44100 samples.
std::vector<std::int16_t> constant(double seconds, std::int16_t value) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * kRate) * 2, value);
}

// What the mix must hold: the first file, with the sound added from the offset frame.
std::vector<std::int16_t> expectedMix(const std::vector<std::int16_t>& first, const std::vector<std::int16_t>& sound,
                                      std::size_t offsetFrames) {
    // The mix runs to the later of the two ends, and any gap stays zero: a 1 s first file and a 2
    // s sound at frame 22050 give max(88200, 44100 + 176400) = 220500 samples.
    std::vector<std::int16_t> mixed(std::max(first.size(), offsetFrames * 2 + sound.size()), 0);
    std::copy(first.begin(), first.end(), mixed.begin());
    for (std::size_t i = 0; i < sound.size(); ++i) {
        // The sum is taken in int before clamping, so 30000 + 10000 = 40000 becomes 32767 instead
        // of wrapping. The frame offset is doubled because the samples are interleaved.
        mixed[offsetFrames * 2 + i] = static_cast<std::int16_t>(std::clamp(mixed[offsetFrames * 2 + i] + sound[i], -32768, 32767));
    }
    return mixed;
}

// Each test gets a fresh ScratchFolder, so the fixed input names and out.caf never carry over
// between tests.
class PCMMixerTest : public ::testing::Test {
protected:
    std::filesystem::path write(const char* name, const std::vector<std::int16_t>& samples,
                                SoundFormat format = SoundFormat::Caf) {
        const auto file = folder.path() / name;
        testkit::writePcmFile(file, format, samples, kRate, 2);
        return file;
    }
    std::filesystem::path out() const { return folder.path() / "out.caf"; }

    ScratchFolder folder;
};

TEST_F(PCMMixerTest, TheSoundIsAddedExactlyFromItsOffsetFrame) {
    const auto first = testkit::distinctSamples(4.0, 1);
    const auto sound = testkit::distinctSamples(1.0, 2);
    ASSERT_EQ(PCMMixer::mix(write("first.caf", first), write("sound.caf", sound), 2.5, out()), 0);

    const auto mixed = testkit::readPcmFile(out());
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(mixed->isCaf);
    EXPECT_TRUE(mixed->is16Bit);
    EXPECT_EQ(mixed->sampleRate, kRate);
    EXPECT_EQ(mixed->channels, 2);
    EXPECT_EQ(testkit::cafFormatFlags(out()), 2u) << "integer samples, little-endian";
    // std::mismatch finds the first output sample that differs from the first file, and halving
    // its index gives its frame, which must be exactly 110250. This relies on the sound being
    // non-zero at its first frame.
    const auto firstChanged = std::mismatch(mixed->samples.begin(), mixed->samples.end(), first.begin()).first;
    EXPECT_EQ((firstChanged - mixed->samples.begin()) / 2, 110250);
    EXPECT_EQ(mixed->samples, expectedMix(first, sound, 110250));
}

// The offset of 0.25 s is frame 11025, and the 0.5 s sound spans 22050 frames, ending inside the 1
// s first file, so the output stays 44100 frames. The sums 30000 + 10000 and -30000 - 10000 clamp,
// while -30000 + 10000 = -20000 stays in range.
TEST_F(PCMMixerTest, SumsAreClampedToTheSampleRange) {
    struct Case {
        std::int16_t first, sound, expected;
    };
    for (const Case& c : {Case{30000, 10000, 32767}, Case{-30000, -10000, -32768}, Case{-30000, 10000, -20000}}) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(PCMMixer::mix(write("first.caf", constant(1.0, c.first)), write("sound.caf", constant(0.5, c.sound)),
                                0.25, out()),
                  0);
        const auto mixed = testkit::readPcmFile(out());
        ASSERT_TRUE(mixed);
        ASSERT_EQ(mixed->frames(), 44100u);
        EXPECT_EQ(mixed->samples[0], c.first);
        // Checks the span's first sample at frame 11025, its last at index (11025 + 22050) * 2 - 1
        // = 66149, and the sample right after it, which is the first file alone.
        EXPECT_EQ(mixed->samples[11025 * 2], c.expected);
        EXPECT_EQ(mixed->samples[(11025 + 22050) * 2 - 1], c.expected);
        EXPECT_EQ(mixed->samples[(11025 + 22050) * 2], c.first);
    }
}

// A 2 s sound at frame 22050 runs past the 1 s recording, so the output grows to 110250 frames.
TEST_F(PCMMixerTest, ASoundLongerThanTheRecordingLengthensIt) {
    const auto first = testkit::distinctSamples(1.0, 3);
    const auto sound = testkit::distinctSamples(2.0, 4);
    ASSERT_EQ(PCMMixer::mix(write("first.caf", first), write("sound.caf", sound), 0.5, out()), 0);
    const auto mixed = testkit::readPcmFile(out());
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->frames(), 22050u + 88200u);
    EXPECT_EQ(mixed->samples, expectedMix(first, sound, 22050));
}

// The 3 s offset lies past the 1 s recording, yet the sound is expected at frame 44100, the
// recording's end, with no silence between.
TEST_F(PCMMixerTest, AnOffsetPastTheRecordingPutsTheSoundRightAfterIt) {
    const auto first = testkit::distinctSamples(1.0, 5);
    const auto sound = testkit::distinctSamples(0.5, 6);
    ASSERT_EQ(PCMMixer::mix(write("first.caf", first), write("sound.caf", sound), 3.0, out()), 0);
    const auto mixed = testkit::readPcmFile(out());
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->samples, expectedMix(first, sound, 44100));
}

TEST_F(PCMMixerTest, WavInputsAreAccepted) {
    const auto first = testkit::distinctSamples(1.0, 7);
    const auto sound = testkit::distinctSamples(0.3, 8);
    ASSERT_EQ(PCMMixer::mix(write("first.wav", first, SoundFormat::Wav), write("sound.wav", sound, SoundFormat::Wav),
                            0.1, out()),
              0);
    const auto mixed = testkit::readPcmFile(out());
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(mixed->isCaf);
    EXPECT_EQ(mixed->samples, expectedMix(first, sound, 4410));
}

// Each of the four inputs breaks one condition: one channel, 22050 Hz, 8-bit samples, or ADTS AAC.
// Each is refused both as the first file and as the sound.
TEST_F(PCMMixerTest, OtherFormatsAreRefusedBeforeTheDestinationIsMade) {
    const auto good = write("good.caf", testkit::distinctSamples(0.5, 9));
    const auto mono = folder.path() / "mono.caf";
    testkit::writePcmFile(mono, SoundFormat::Caf, testkit::distinctSamples(0.5, 10), kRate, 1);
    const auto slow = folder.path() / "slow.caf";
    testkit::writePcmFile(slow, SoundFormat::Caf, testkit::distinctSamples(0.5, 11), 22050, 2);
    const auto eightBit = folder.path() / "eight.wav";
    testkit::writePcmFile(eightBit, SoundFormat::Wav, testkit::distinctSamples(0.5, 12), kRate, 2, 8);
    const auto adts = folder.path() / "sound.aac";
    testkit::makeAdts(adts, {.tones = {{440, 0.5}}, .sampleRate = kRate, .channels = 2});

    for (const auto& bad : {mono, slow, eightBit, adts}) {
        SCOPED_TRACE(bad.filename());
        EXPECT_EQ(PCMMixer::mix(good, bad, 0.0, out()), PCMMixer::kUnsupportedDataFormat);
        EXPECT_EQ(PCMMixer::mix(bad, good, 0.0, out()), PCMMixer::kUnsupportedDataFormat);
        EXPECT_FALSE(std::filesystem::exists(out()));
    }
}

TEST_F(PCMMixerTest, AMissingInputOrAnUnwritableDestinationIsALibraryError) {
    const auto good = write("good.caf", testkit::distinctSamples(0.5, 13));
    const auto missing = folder.path() / "missing.caf";
    for (const auto& [first, sound, destination] :
         {std::tuple{missing, good, out()}, std::tuple{good, missing, out()},
          std::tuple{good, good, folder.path() / "no-folder" / "out.caf"}}) {
        const auto status = PCMMixer::mix(first, sound, 0.0, destination);
        EXPECT_NE(status, 0);
        EXPECT_NE(status, PCMMixer::kUnsupportedDataFormat);
        EXPECT_FALSE(std::filesystem::exists(destination));
    }
}

// A 2 s stereo 16-bit output holds 352800 bytes of samples, far past the 64 KiB limit, so the
// writes fall short. The limit is lifted at the end of the block, before the check.
TEST_F(PCMMixerTest, AShortWriteIsAnInvalidPacketOffset) {
    const auto first = write("first.caf", testkit::distinctSamples(2.0, 14));
    const auto sound = write("sound.caf", testkit::distinctSamples(1.0, 15));
    std::int32_t status = 0;
    {
        testkit::FileSizeLimit full(64 * 1024);
        status = PCMMixer::mix(first, sound, 1.0, out());
    }
    EXPECT_EQ(status, PCMMixer::kInvalidPacketOffset);
}

}  // namespace
