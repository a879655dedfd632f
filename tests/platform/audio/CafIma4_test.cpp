/*
 * Checks the IMA4-in-CAF decoder two ways. Encoded one-second tones must decode through
 * SoundFile::decode to their rate, channel count, length and frequency. decodeCafIma4 must return
 * nothing, or less than the whole, for every truncated prefix, and nothing for a CAF of another
 * codec.
 */
#include "platform/audio/CafIma4.h"

#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* name;
    int sampleRate;
    int channels;
    double frequency;
};

// ffmpeg's IMA4 in CAF decodes to its tone, rate, channels and length, through SoundFile too.
TEST(CafIma4, RealFilesDecodeToTheirToneAndLength) {
    ScratchFolder folder;
    const Case cases[] = {{"mono 44.1 kHz", 44100, 1, 440}, {"stereo 22.05 kHz", 22050, 2, 880}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / (std::string(c.name) + ".caf");
        testkit::makeImaCaf(file, {.tones = {{c.frequency, 1.0}}, .sampleRate = c.sampleRate, .channels = c.channels});
        const auto sound = audio::SoundFile::decode(file).sound;
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->sampleRate, c.sampleRate);
        EXPECT_EQ(sound->channels, c.channels);
        // Whole packets of 64 frames: the last one padded.
        EXPECT_NEAR(sound->duration(), 1.0, 64.0 / c.sampleRate);
        const auto mono = testkit::toFloat(sound->samples, sound->channels);
        // Half a second of frames. At 44100 Hz the window is 22050 frames starting at 11025, so it
        // measures 0.25 s to 0.75 s, clear of the start and of the padded end.
        const std::size_t window = static_cast<std::size_t>(c.sampleRate) / 2;
        EXPECT_NEAR(testkit::goertzelLevel(mono, window / 2, window, c.frequency, c.sampleRate), 0.5, 0.05);
        // Half again the tone's frequency must stay near silent, so a wrong pitch or broad noise
        // fails.
        EXPECT_LT(testkit::goertzelLevel(mono, window / 2, window, c.frequency * 1.5, c.sampleRate), 0.02);
    }
}

// A file cut anywhere, or with another codec, gives nothing or what its whole packets hold.
TEST(CafIma4, CutFilesAndOtherCodecsGiveOnlyWhatTheyHold) {
    ScratchFolder folder;
    testkit::makeImaCaf(folder.path() / "tone.caf", {.tones = {{440, 0.1}}});
    const std::string bytes = testkit::readBytes(folder.path() / "tone.caf");
    const auto whole = audio::decodeCafIma4(bytes);
    ASSERT_TRUE(whole);
    // Every prefix length is tried, from empty up to one byte short. A prefix that decodes must
    // hold strictly fewer samples than the whole file.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const auto cut = audio::decodeCafIma4(std::string_view(bytes).substr(0, size));
        if (cut) {
            ASSERT_LT(cut->samples.size(), whole->samples.size()) << size;
        }
    }
    // The same tone in a CAF of another codec must be refused outright.
    testkit::writeSoundFile(folder.path() / "pcm.caf", testkit::SoundFormat::Caf, {.tones = {{440, 0.1}}});
    EXPECT_FALSE(audio::decodeCafIma4(testkit::readBytes(folder.path() / "pcm.caf")));
}

}  // namespace
