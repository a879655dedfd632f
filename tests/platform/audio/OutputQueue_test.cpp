/*
 * Tests OutputQueue by playing split MP3 and ADTS files into LoopbackAudio, which renders only
 * when told to, so each test controls time. QueueDriver splits the whole file up front, packs
 * whole packets into four buffers, and refills each buffer when the queue's callback hands it
 * back. Those callbacks are posted to a ThreadLoop, so buffers come back only when that loop runs.
 * The tests check order, timing and tones, then pause, flush, running dry, volume, dispose, and
 * which thread the callbacks run on.
 */
#include "platform/audio/OutputQueue.h"

#include "platform/audio/FrameSplitter.h"
#include "platform/runtime/ThreadLoop.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testkit::goertzelLevel;
using testkit::LoopbackAudio;

namespace {

constexpr std::size_t kBufferBytes = 4096;
// Seconds rendered per step; playToEnd also counts its time limit in these.
constexpr double kStep = 0.05;

// Plays a file the way the stream engine does: four 4096-byte buffers filled with whole
// packets, each refilled when the queue hands it back on the owner's loop.
class QueueDriver {
public:
    // The splitter runs to the end before the queue is made, so format_ is set when create needs
    // it and every packet is already in packets_. The callback records the buffer and its thread,
    // puts the buffer back on the free list and, if refill is set, fills again at once.
    explicit QueueDriver(const std::string& bytes, audio::Codec codec = audio::Codec::Mpeg) {
        audio::FrameSplitter splitter(
            codec,
            {.dataFormat = [this](const audio::StreamFormat& format) { format_ = format; },
             .packets = [this](const std::uint8_t* data, std::size_t, const std::vector<audio::PacketDescription>& found) {
                 for (const auto& packet : found) {
                     packets_.emplace_back(reinterpret_cast<const char*>(data) + packet.startOffset, packet.dataByteSize);
                     // Only the last packet's count is kept, and fill uses it for every
                     // description.
                     framesPerPacket_ = packet.variableFramesInPacket;
                 }
             }});
        splitter.push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        queue = audio::OutputQueue::create(format_, [this](audio::OutputQueue&, audio::QueueBuffer* buffer) {
            returned.push_back(buffer);
            returnedOnThread.push_back(std::this_thread::get_id());
            free_.push_back(buffer);
            if (refill) fill();
        }, loop);
        // Four buffers are allocated and filled before start, so the queue holds data the moment
        // it starts.
        for (int i = 0; i < 4; ++i) free_.push_back(queue->allocateBuffer(kBufferBytes));
        fill();
    }

    void fill() {
        // Filling stops when no buffer is free or every packet has gone out. A buffer coming back
        // later resumes filling through the callback.
        while (!free_.empty() && next_ < packets_.size()) {
            audio::QueueBuffer* buffer = free_.front();
            free_.pop_front();
            std::vector<audio::PacketDescription> descriptions;
            std::size_t used = 0;
            // A packet that does not fit in the space left starts the next buffer, so no packet is
            // split across two buffers.
            while (next_ < packets_.size() && used + packets_[next_].size() <= kBufferBytes) {
                const auto& packet = packets_[next_++];
                std::memcpy(buffer->audioData.data() + used, packet.data(), packet.size());
                descriptions.push_back(
                    {static_cast<std::int64_t>(used), static_cast<std::uint32_t>(packet.size()), framesPerPacket_});
                used += packet.size();
            }
            ASSERT_TRUE(queue->enqueue(buffer, used, descriptions));
            enqueued.push_back(buffer);
        }
    }

    // Done when every packet was enqueued and every enqueued buffer has come back.
    bool allPlayed() const { return next_ == packets_.size() && returned.size() == enqueued.size(); }

    // Renders in steps, running the loop between them, until everything came back.
    void playToEnd(LoopbackAudio& sound, double limitSeconds) {
        // With kStep at 0.05, a limit of 4.0 s allows at most 80 steps.
        for (double t = 0; t < limitSeconds && !allPlayed(); t += kStep) step(sound);
    }
    void step(LoopbackAudio& sound, double seconds = kStep) {
        // Running the loop after each render delivers, on this thread, the callbacks posted during
        // that render. fill may then enqueue more before the next step.
        sound.render(seconds);
        loop.runPending();
    }

    platform::ThreadLoop loop;
    std::unique_ptr<audio::OutputQueue> queue;
    std::vector<audio::QueueBuffer*> enqueued;
    std::vector<audio::QueueBuffer*> returned;
    std::vector<std::thread::id> returnedOnThread;
    bool refill = true;

private:
    audio::StreamFormat format_;
    std::vector<std::string> packets_;
    std::uint32_t framesPerPacket_ = 0;
    std::size_t next_ = 0;
    std::deque<audio::QueueBuffer*> free_;
};

class OutputQueueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new ScratchFolder;
        testkit::makeMp3(folder->path() / "two.mp3", {.tones = {{440, 1.0}, {880, 1.0}}}, 128);
        testkit::makeAdts(folder->path() / "two.aac", {.tones = {{440, 1.0}, {880, 1.0}}, .channels = 2}, 128);
        testkit::makeMp3(folder->path() / "one.mp3", {.tones = {{660, 2.0}}}, 128);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static std::string file(const char* name) { return testkit::readBytes(folder->path() / name); }
    // Converts seconds to a frame count at LoopbackAudio's rate, truncating.
    static std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * LoopbackAudio::kRate); }

    // A 440 Hz then an 880 Hz second, in four buffers refilled as they come back.
    void playsBothTonesInOrder(const std::string& bytes, audio::Codec codec) {
        QueueDriver driver(bytes, codec);
        ASSERT_TRUE(driver.queue);
        driver.step(sound);
        EXPECT_FALSE(testkit::firstNonSilentFrame(sound.mono())) << "nothing sounds before start";
        sound.clear();

        driver.queue->start();
        driver.playToEnd(sound, 4.0);
        ASSERT_TRUE(driver.allPlayed());
        sound.render(0.3);

        const auto mono = sound.mono();
        const auto first = testkit::firstNonSilentFrame(mono);
        const auto last = testkit::lastNonSilentFrame(mono);
        ASSERT_TRUE(first && last);
        EXPECT_LT(*first, frames(0.06)) << "starts at once";
        EXPECT_NEAR(static_cast<double>(*last - *first) / LoopbackAudio::kRate, 2.0, 0.08);
        // The 0.4 s windows lie 0.3 s into each one-second tone: from 0.3 to 0.7 s and from 1.3 to
        // 1.7 s after the first sound.
        const std::size_t window = frames(0.4);
        EXPECT_GT(goertzelLevel(mono, *first + frames(0.3), window, 440), 0.25);
        EXPECT_LT(goertzelLevel(mono, *first + frames(0.3), window, 880), 0.02);
        EXPECT_GT(goertzelLevel(mono, *first + frames(1.3), window, 880), 0.25);
        EXPECT_LT(goertzelLevel(mono, *first + frames(1.3), window, 440), 0.02);
        // No gap: every 20 ms from start to end has sound.
        const auto levels = testkit::rmsPerWindow({mono.begin() + *first, mono.begin() + *last}, frames(0.02));
        // The last window is left out, as it can run past the end of the sound.
        EXPECT_GT(*std::min_element(levels.begin(), levels.end() - 1), 0.1);

        EXPECT_EQ(driver.returned, driver.enqueued) << "one callback per buffer, in enqueue order";
        for (const auto& id : driver.returnedOnThread) EXPECT_EQ(id, std::this_thread::get_id());
    }

    static ScratchFolder* folder;
    LoopbackAudio sound;
};
ScratchFolder* OutputQueueTest::folder = nullptr;

TEST_F(OutputQueueTest, BuffersPlayInOrderForTheirLengthAndComeBackOneByOneOnTheOwnersLoop) {
    for (const auto& [name, codec] : {std::pair{"two.mp3", audio::Codec::Mpeg}, std::pair{"two.aac", audio::Codec::Adts}}) {
        SCOPED_TRACE(name);
        sound.clear();
        playsBothTonesInOrder(file(name), codec);
    }
}

TEST_F(OutputQueueTest, PauseHoldsTheSoundAndTheBuffersUntilStart) {
    QueueDriver driver(file("one.mp3"));
    driver.queue->start();
    driver.step(sound, 0.5);
    const std::size_t returnedBeforePause = driver.returned.size();
    driver.queue->pause();
    sound.clear();
    // Ten steps render 0.5 s and run the loop each time, so any buffer returned while paused would
    // show in returned.
    for (int i = 0; i < 10; ++i) driver.step(sound);
    // The level is measured from 10 ms to 0.4 s, leaving out the first 10 ms after the pause.
    EXPECT_LT(testkit::rms(sound.mono(), frames(0.01), frames(0.4)), 1e-4) << "silence while paused";
    EXPECT_EQ(driver.returned.size(), returnedBeforePause);

    driver.queue->start();
    sound.clear();
    driver.playToEnd(sound, 4.0);
    sound.render(0.2);
    const auto mono = sound.mono();
    // 0.5 s of the two-second tone played before the pause, so the cleared recording should end
    // about 1.5 s in.
    EXPECT_NEAR(static_cast<double>(*testkit::lastNonSilentFrame(mono)) / LoopbackAudio::kRate, 1.5, 0.08)
        << "goes on where it stopped";
    EXPECT_EQ(driver.returned, driver.enqueued);
}

TEST_F(OutputQueueTest, FlushDropsWhatIsQueuedAndHandsEveryBufferBack) {
    QueueDriver driver(file("one.mp3"));
    driver.queue->start();
    driver.step(sound, 0.3);
    // With refill off, the buffers flush hands back stay free instead of being filled again.
    driver.refill = false;
    driver.queue->flush();
    driver.loop.runPending();
    EXPECT_EQ(driver.returned, driver.enqueued) << "all four come back, in order";
    sound.clear();
    sound.render(0.5);
    EXPECT_FALSE(testkit::firstNonSilentFrame(sound.mono()));

    // Still started: what is enqueued next plays without another start.
    driver.refill = true;
    // fill goes on from the next packet not yet enqueued, so the flushed packets are not sent
    // again.
    driver.fill();
    driver.step(sound, 0.5);
    // The recording holds 0.5 s of silence and then 0.5 s of playing, so the window from 0.55 to
    // 0.85 s falls in the new sound.
    EXPECT_GT(goertzelLevel(sound.mono(), frames(0.55), frames(0.3), 660), 0.25);
}

TEST_F(OutputQueueTest, AfterRunningDryItPlaysOnWhenDataComes) {
    QueueDriver driver(file("one.mp3"));
    driver.refill = false;
    driver.queue->start();
    driver.playToEnd(sound, 2.0);  // plays the four buffers and runs dry
    EXPECT_EQ(driver.returned.size(), 4u);
    sound.clear();
    driver.refill = true;
    driver.fill();
    driver.step(sound, 0.5);
    const auto first = testkit::firstNonSilentFrame(sound.mono());
    ASSERT_TRUE(first);
    // Sound must begin within 10 ms of the new data, with no second start.
    EXPECT_LT(*first, frames(0.01));
}

TEST_F(OutputQueueTest, VolumeScalesTheLevel) {
    QueueDriver driver(file("one.mp3"));
    driver.queue->start();
    driver.step(sound, 0.8);
    driver.queue->setVolume(0.5f);
    driver.step(sound, 0.8);
    const auto mono = sound.mono();
    // The volume changes at 0.8 s. The full window covers 0.3 to 0.7 s, and the half window covers
    // 1.1 to 1.5 s, after the change.
    const double full = goertzelLevel(mono, frames(0.3), frames(0.4), 660);
    const double half = goertzelLevel(mono, frames(1.1), frames(0.4), 660);
    EXPECT_GT(full, 0.25);
    EXPECT_NEAR(half / full, 0.5, 0.03);
}

TEST_F(OutputQueueTest, DisposeWhilePlayingIsCleanAndNothingIsCalledBackAfterIt) {
    QueueDriver driver(file("one.mp3"));
    driver.queue->start();
    driver.step(sound, 0.3);
    sound.render(0.3);  // buffers played but not yet handed back: their callbacks are posted
    driver.queue->dispose();
    // The count is taken right after dispose; running the loop must add none of the posted
    // callbacks.
    const std::size_t returned = driver.returned.size();
    driver.loop.runPending();
    EXPECT_EQ(driver.returned.size(), returned);
    sound.clear();
    sound.render(0.3);
    EXPECT_FALSE(testkit::firstNonSilentFrame(sound.mono()));
    // A disposed queue refuses any further enqueue.
    EXPECT_FALSE(driver.queue->enqueue(driver.enqueued.front(), 100, {}));
    driver.queue.reset();
}

TEST_F(OutputQueueTest, CallbacksRunOnTheThreadThatRunsTheLoop) {
    QueueDriver driver(file("one.mp3"));
    driver.queue->start();
    // What the callbacks record belongs to the owner's thread until it is joined: this thread
    // only learns when the owner is done.
    std::atomic<bool> ownerDone = false;
    std::thread owner([&] {
        driver.loop.runUntil([&] { return driver.returned.size() >= 2; }, 60.0);
        ownerDone = true;
    });
    // This thread keeps rendering until the owner reports two buffers back, for at most 200 steps,
    // or 10 s of sound.
    for (int i = 0; i < 200 && !ownerDone; ++i) sound.render(kStep);
    // Joining before reading returnedOnThread makes the owner's writes visible to this thread.
    owner.join();
    ASSERT_GE(driver.returnedOnThread.size(), 2u);
    EXPECT_NE(driver.returnedOnThread.front(), std::this_thread::get_id());
}

}  // namespace
