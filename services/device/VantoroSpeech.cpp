/*
 * Runs one speech job at a time for a page whose config has hasSpeech set. recognize and vocalize
 * store their arguments in fields, mark the command busy and create the recognizer or vocalizer on
 * a later run-loop turn. The engine's callbacks then send vantoro.speech.record, .recognize or
 * .vocalize events, drop the engine and clear bBusy. cancel and stopRecording act on whichever
 * engine is held, and bCancelled is carried into the finishing events.
 */
#include "services/device/VantoroSpeech.h"

#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"
#include "platform/speech/Vocalizer.h"

using platform::EventScript;
using platform::RunLoop;

namespace {

// One result "hi" with score 0.5 gives "[{ text:'hi', score:0.500000 }, ]", keeping the trailing
// comma; an empty list gives "[]".
std::string resultsArray(const std::vector<speech::Hypothesis>& results) {
    std::string array = "[";
    for (const auto& result : results) {
        array += "{ text:'" + platform::escapeScriptString(result.text) +
                 "', score:" + platform::formatFixed(result.score, 6) + " }, ";
    }
    return array + "]";
}

}  // namespace

void VantoroSpeech::initWithWebView(const std::shared_ptr<VantoroWebView>& webView) {
    // The base class is set up before the delegate's speech engines.
    VantoroCommand::initWithWebView(webView);
    if (auto* delegate = VantoroDelegate::sharedDelegate()) delegate->initSpeech();
}

bool VantoroSpeech::hasSpeech() const {
    const auto page = webView();
    const auto config = page ? page->config() : nullptr;
    return config && config->hasSpeech;
}

void VantoroSpeech::inject(const std::string& script) {
    if (const auto page = webView()) page->injectJS(script);
}

bool VantoroSpeech::busyAnswered() {
    // Busy means the flag is set or either engine is still held. The page then gets a failed busy
    // event, and the new request is dropped.
    if (!bBusy && !_recnuance && !_vocnuance) return false;
    inject(EventScript("vantoro.speech.busy").field("success", false).field("message", "busy"));
    return true;
}

void VantoroSpeech::recognize(const Arguments& arguments, const Options&) {
    if (!hasSpeech() || busyAnswered()) return;
    language = arguments.at(1);
    bRecording = true;
    bCancelled = false;
    bBusy = true;
    // 3 asks for long end-of-speech detection and 2 for short; the posted closure reads it back.
    detection = flagFromText(arguments.at(0)) ? 3 : 2;
    // The engine is made on a later run-loop turn from the fields set above. A command that is
    // gone by then does nothing.
    RunLoop::after(0, [weakSelf = weak_from_this()] {
        const auto self = weakSelf.lock();
        if (!self) return;
        // Engine callbacks hold only a weak reference, so the engine never keeps the command
        // alive.
        std::weak_ptr<VantoroSpeech> weak = self;
        self->_recnuance = speech::Recognizer::create(
            self->detection == 3 ? speech::Recognizer::Detection::Long : speech::Recognizer::Detection::Short,
            self->language,
            {[weak] {
                 if (const auto command = weak.lock()) command->didFinishRecording();
             },
             [weak](const auto& results, const auto& suggestion, const auto& error) {
                 if (const auto command = weak.lock()) command->didFinishRecognition(results, suggestion, error);
             }});
    });
}

void VantoroSpeech::didFinishRecording() {
    bRecording = false;
    inject(EventScript("vantoro.speech.record").field("success", !bCancelled).field("cancelled", bCancelled));
}

void VantoroSpeech::didFinishRecognition(const std::vector<speech::Hypothesis>& results,
                                         const std::string& suggestion, const std::string& error) {
    // The engine is dropped before the event, and bBusy is cleared after it, so a new job can
    // start from the page's handler only once both are done.
    _recnuance.reset();
    const bool failed = !error.empty();
    inject(EventScript("vantoro.speech.recognize")
               .field("success", !failed && !results.empty())
               .raw("results", failed ? "[]" : resultsArray(results))
               .field("suggestion", suggestion)
               .field("error", error)
               .field("cancelled", bCancelled));
    bBusy = false;
}

void VantoroSpeech::stopRecording(const Arguments&, const Options&) {
    if (!hasSpeech()) return;
    // Only a recognizer that is still recording is told to stop.
    if (_recnuance && _recnuance->isRecording()) _recnuance->stopRecording();
}

void VantoroSpeech::vocalize(const Arguments& arguments, const Options&) {
    if (!hasSpeech() || busyAnswered()) return;
    text = arguments.at(0);
    voice = arguments.at(1);
    language = arguments.at(2);
    bCancelled = false;
    bBusy = true;
    RunLoop::after(0, [weakSelf = weak_from_this()] {
        const auto self = weakSelf.lock();
        if (!self) return;
        self->_vocnuance =
            speech::Vocalizer::create(self->voice, self->language, [weak = weakSelf](const std::string& error) {
                if (const auto command = weak.lock()) command->didFinishSpeaking(error);
            });
        self->_vocnuance->speak(self->text);
    });
}

void VantoroSpeech::didFinishSpeaking(const std::string& error) {
    _vocnuance.reset();
    inject(EventScript("vantoro.speech.vocalize")
               .field("success", error.empty())
               .field("error", error)
               .field("cancelled", bCancelled));
    bBusy = false;
}

// bCancelled is set only when an engine is held, so a cancel with nothing running leaves it false;
// each new job resets it.
void VantoroSpeech::cancel(const Arguments&, const Options&) {
    if (!hasSpeech()) return;
    if (_vocnuance) {
        bCancelled = true;
        _vocnuance->cancel();
    }
    if (_recnuance) {
        bCancelled = true;
        _recnuance->cancel();
    }
}
