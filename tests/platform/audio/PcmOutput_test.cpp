#include "platform/audio/PcmOutput.h"

#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"

#include <gtest/gtest.h>

using testkit::goertzelLevel;
using testkit::LoopbackAudio;

namespace {

std::size_t frames(double seconds) {
    return static_cast<std::size_t>(seconds * LoopbackAudio::kRate);
}

void write(audio::PcmOutput& output, const testkit::ToneSpec& spec) {
    const auto samples = testkit::toneSamples(spec);
    output.write(samples.data(), samples.size() / static_cast<std::size_t>(spec.channels), spec.sampleRate,
                 spec.channels);
}

// A stream may change its rate or channels (a station's jingle, a new track): the PCM of the
// new shape waits until the old has played, then plays on.
TEST(PcmOutput, PcmOfAnotherRateOrChannelCountPlaysAfterWhatCameBefore) {
    LoopbackAudio sound;
    audio::PcmOutput output;
    output.play();
    write(output, {.tones = {{440, 0.3}}, .sampleRate = 44100, .channels = 2});
    write(output, {.tones = {{880, 0.3}}, .sampleRate = 22050, .channels = 1});
    write(output, {.tones = {{660, 0.3}}, .sampleRate = 22050, .channels = 1});
    EXPECT_EQ(output.framesWritten(), frames(0.3) + 2 * 6615);
    for (int step = 0; step < 120; ++step) {
        sound.render(0.01);
        output.framesPlayed();  // as the owner does, every few milliseconds
    }

    const auto mono = sound.mono();
    const auto first = testkit::firstNonSilentFrame(mono);
    const auto last = testkit::lastNonSilentFrame(mono);
    ASSERT_TRUE(first && last);
    EXPECT_NEAR(static_cast<double>(*last - *first) / LoopbackAudio::kRate, 0.9, 0.03);
    EXPECT_GT(goertzelLevel(mono, *first + frames(0.05), frames(0.2), 440), 0.3);
    EXPECT_GT(goertzelLevel(mono, *first + frames(0.35), frames(0.2), 880), 0.2);
    EXPECT_GT(goertzelLevel(mono, *first + frames(0.65), frames(0.2), 660), 0.2);
    EXPECT_EQ(output.framesPlayed(), output.framesWritten()) << "every frame counts as played";
}

}  // namespace
