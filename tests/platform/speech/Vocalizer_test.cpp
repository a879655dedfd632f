/*
 * Tests the speech vocalizer: choosing a voice by name or by language, cancelling during
 * synthesis, and an owner that lets go before the speech ends. Sound goes to a loopback device and
 * the run loop runs on virtual time. A test steps both forward in 0.02 steps until the completion
 * callback stores its error string, which is empty on success. The callback also counts its calls
 * and notes whether it ran on the main thread.
 */
#include "platform/speech/Vocalizer.h"

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using platform::RunLoop;
using speech::Vocalizer;

namespace {

// A vocalizer whose answer is kept, with sound on the loopback device and virtual time.
class VocalizerTest : public ::testing::Test {
protected:
    // Virtual time is turned on before any vocalizer exists, so all its timing follows
    // RunLoop::advance.
    VocalizerTest() { RunLoop::useVirtualClock(true); }
    void TearDown() override { documents.finishWork(); }

    std::shared_ptr<Vocalizer> make(const std::string& voice, const std::string& language) {
        return Vocalizer::create(voice, language, [this](const std::string& error) {
            ++answers;
            onMainThread = RunLoop::isMainThread();
            answer = error;
        });
    }

    // Plays and moves virtual time on until the answer came; the synthesis runs on a real thread.
    bool runUntilAnswered() {
        // The limit is wall-clock time because synthesis runs on a real thread that virtual time
        // does not drive.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            sound.render(0.02);
            RunLoop::advance(0.02);
        }
        return answer.has_value();
    }

    testkit::LoopbackAudio sound{1};
    testkit::TempDocuments documents;
    std::optional<std::string> answer;
    int answers = 0;
    bool onMainThread = false;
};

// An empty name falls back to the language, and both empty still succeed. A named voice wins over
// a language it does not match, while an unknown name or language gives its error text. Sound is
// heard exactly when there is no error.
TEST_F(VocalizerTest, PicksTheVoiceByNameElseByLanguage) {
    struct Case {
        std::string voice;
        std::string language;
        std::string error;
    };
    for (const auto& item : std::vector<Case>{{"", "en-US", ""},
                                              {"", "", ""},
                                              {"gmw/en", "fr-FR", ""},
                                              {"no-such-voice", "en-US", "unknown voice 'no-such-voice'"},
                                              {"", "xx-NOPE", "no voice for the language 'xx-NOPE'"}}) {
        SCOPED_TRACE(item.voice + "/" + item.language);
        answer.reset();
        sound.clear();
        const auto vocalizer = make(item.voice, item.language);
        vocalizer->speak("Hi");
        ASSERT_TRUE(runUntilAnswered());
        EXPECT_EQ(*answer, item.error);
        EXPECT_TRUE(onMainThread);
        EXPECT_EQ(testkit::firstNonSilentFrame(sound.mono()).has_value(), item.error.empty());
    }
}

TEST_F(VocalizerTest, CancelDuringSynthesisAnswersOnceAndPlaysNothing) {
    const auto vocalizer = make("", "en");
    // The long text keeps synthesis busy, so cancel arrives while it is still running.
    vocalizer->speak(std::string(2000, 'a') + " and a long tail of words to keep the engine busy for a while");
    vocalizer->cancel();
    ASSERT_TRUE(runUntilAnswered());
    EXPECT_EQ(*answer, "cancelled");
    // A second cancel after the answer, plus half a unit more of sound and time, must add no
    // answer and no sound.
    vocalizer->cancel();
    sound.render(0.5);
    RunLoop::advance(0.5);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(testkit::firstNonSilentFrame(sound.mono()));
}

TEST_F(VocalizerTest, AnOwnerThatLetsGoMeanwhileHearsNothing) {
    // The only shared pointer is a temporary dropped at the end of this statement. The test then
    // waits for all threads and advances time, and the callback must never run.
    make("", "en")->speak("Gone before it is said");
    EXPECT_TRUE(platform::Threads::joinAll(120));
    RunLoop::advance(1);
    EXPECT_EQ(answers, 0);
}

}  // namespace
