#pragma once

#include "platform/runtime/RunLoop.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audio {
class CaptureSource;
}

namespace speech {

struct Hypothesis {
    std::string text;
    double score = 0;  // the path score, natural log: higher is likelier
};

// Recognises one utterance offline with pocketsphinx, from the capture source at 16 kHz mono
// (the microphone, or the simulated source the setting "audio.capture" names). Recording ends
// at a pause after speech (short or long, the settings "speech.shortPause" and
// "speech.longPause" in seconds), after "speech.maxRecording" seconds, or on stopRecording().
// Then come, each once and in this order, on the main thread: didFinishRecording and didFinish
// with the n-best hypotheses, best first, or what went wrong ("cancelled" after cancel()).
// Only English has a model here. Main thread.
class Recognizer : public std::enable_shared_from_this<Recognizer> {
public:
    enum class Detection { Short = 2, Long = 3 };
    struct Delegate {
        std::function<void()> didFinishRecording;
        std::function<void(const std::vector<Hypothesis>& results, const std::string& suggestion,
                           const std::string& error)>
            didFinish;
    };

    // Starts on the next turn of the run loop.
    static std::shared_ptr<Recognizer> create(Detection detection, std::string language, Delegate delegate);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    bool isRecording() const { return state_ == State::Recording; }
    void stopRecording();
    void cancel();

    // Whether the language has a model: English only.
    static bool supportsLanguage(const std::string& language);

private:
    enum class State { Starting, Recording, Decoding, Done };

    Recognizer(Detection detection, std::string language, Delegate delegate);
    void start();
    void feed();
    void pull();
    void endRecording(bool cancelled);
    void fail(const std::string& error);
    // Posts the delegate's calls; didFinishRecording only when there was a recording.
    void report(bool recorded, std::vector<Hypothesis> results, const std::string& error);

    Detection detection_;
    std::string language_;
    Delegate delegate_;
    State state_ = State::Starting;
    std::unique_ptr<audio::CaptureSource> source_;
    platform::RunLoop::TimerId timer_ = 0;
    double startedAt_ = 0;
    double lastSpeechAt_ = 0;
    bool heardSpeech_ = false;
};

}  // namespace speech
