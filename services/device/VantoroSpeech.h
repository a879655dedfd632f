#pragma once

#include "core/bridge/VantoroCommand.h"
#include "platform/speech/Recognizer.h"

#include <memory>
#include <string>
#include <vector>

namespace speech {
class Vocalizer;
}

// Recognises speech and speaks text for pages whose application has speech switched on, one
// piece of work at a time. Answers with "vantoro.speech.*" events. Main thread.
class VantoroSpeech : public VantoroCommand, public std::enable_shared_from_this<VantoroSpeech> {
public:
    // Sets the speech engines up through the application delegate, once per process.
    void initWithWebView(const std::shared_ptr<VantoroWebView>& webView) override;

    // Script commands.
    void recognize(const Arguments& arguments, const Options& options);  // long end-of-speech, language
    void stopRecording(const Arguments& arguments, const Options& options);
    void vocalize(const Arguments& arguments, const Options& options);  // text, voice, language
    void cancel(const Arguments& arguments, const Options& options);

private:
    bool hasSpeech() const;
    bool busyAnswered();
    void didFinishRecording();
    void didFinishRecognition(const std::vector<speech::Hypothesis>& results, const std::string& suggestion,
                              const std::string& error);
    void didFinishSpeaking(const std::string& error);
    void inject(const std::string& script);

    std::shared_ptr<speech::Recognizer> _recnuance;
    std::shared_ptr<speech::Vocalizer> _vocnuance;
    bool bCancelled = false;
    bool bRecording = false;
    bool bBusy = false;
    std::string voice;
    std::string language;
    std::string text;
    unsigned detection = 2;
};
