/*
 * Speaks a text with espeak-ng. speak() synthesises the whole text into a buffer on a detached
 * worker thread; back on the main thread, play() sends it to a PcmOutput and polls until every
 * frame has played. The engine's state is global, so every engine call goes through one mutex, and
 * its synthesis callback appends to the Synthesis passed as user data. A shared atomic flag lets
 * cancel() and the destructor stop a synthesis that is still running. finish() reports once,
 * whether the end came from playback, an error or a cancel.
 */
#include "platform/speech/Vocalizer.h"

#include "platform/audio/PcmOutput.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Threads.h"
#include "platform/script/AsciiText.h"

#include <espeak-ng/speak_lib.h>

#include <mutex>

namespace speech {
namespace {

constexpr double kPlayCheckSeconds = 0.02;

// espeak-ng keeps one global state: every call goes through this lock.
std::mutex engineMutex;
int engineRate = 0;  // the engine's sample rate once started, -1 when it cannot start

struct Synthesis {
    std::vector<std::int16_t> pcm;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// Returning 1 once cancelled ends espeak_Synth early, and the samples gathered so far are then
// discarded.
int collect(short* wav, int count, espeak_EVENT* events) {
    auto* synthesis = static_cast<Synthesis*>(events->user_data);
    if (synthesis->cancelled->load()) return 1;  // stops the synthesis
    if (wav && count > 0) synthesis->pcm.insert(synthesis->pcm.end(), wav, wav + count);
    return 0;
}

void initializeLocked() {
    if (engineRate != 0) return;
    // Synchronous output hands samples to the callback instead of playing them, and espeak_Synth
    // returns only when the text is done.
    engineRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (engineRate <= 0) {
        // -1 records the failure, so later calls fail at once instead of retrying.
        engineRate = -1;
        VTLog("speech: espeak-ng could not be started");
        return;
    }
    espeak_SetSynthCallback(collect);
}

// Empty when the voice is set.
std::string selectVoiceLocked(const std::string& voice, const std::string& language) {
    if (!voice.empty()) {
        return espeak_SetVoiceByName(voice.c_str()) == EE_OK ? "" : "unknown voice '" + voice + "'";
    }
    // No language means English, and the name is lower-cased before the lookup.
    const std::string languages = platform::lowerCase(language.empty() ? "en" : language);
    espeak_VOICE spec{};
    spec.languages = languages.c_str();
    if (espeak_SetVoiceByProperties(&spec) == EE_OK) return "";
    return "no voice for the language '" + language + "'";
}

// Synthesises the whole text; empty when it went well.
std::string synthesize(const std::string& voice, const std::string& language, const std::string& text,
                       Synthesis& synthesis, int& sampleRate) {
    std::lock_guard lock(engineMutex);
    initializeLocked();
    if (engineRate < 0) return "the speech engine could not be started";
    sampleRate = engineRate;
    if (auto error = selectVoiceLocked(voice, language); !error.empty()) return error;
    // The size counts the terminating zero.
    const espeak_ERROR result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                             nullptr, &synthesis);
    // A cancel during synthesis is reported as "cancelled", whatever the engine returned.
    if (synthesis.cancelled->load()) return "cancelled";
    return result == EE_OK ? "" : "the text could not be spoken";
}

}  // namespace

void Vocalizer::initialize() {
    std::lock_guard lock(engineMutex);
    initializeLocked();
}

std::shared_ptr<Vocalizer> Vocalizer::create(std::string voice, std::string language, Finished finished) {
    return std::shared_ptr<Vocalizer>(new Vocalizer(std::move(voice), std::move(language), std::move(finished)));
}

Vocalizer::Vocalizer(std::string voice, std::string language, Finished finished)
    : voice_(std::move(voice)), language_(std::move(language)), finished_(std::move(finished)) {}

Vocalizer::~Vocalizer() {
    cancelled_->store(true);
    if (timer_ != 0) platform::RunLoop::cancel(timer_);
}

void Vocalizer::speak(const std::string& text) {
    std::weak_ptr<Vocalizer> weakSelf = weak_from_this();
    platform::Threads::detach(
        [weakSelf, cancelled = cancelled_, voice = voice_, language = language_, text] {
            Synthesis synthesis{{}, cancelled};
            int sampleRate = 0;
            std::string error = synthesize(voice, language, text, synthesis, sampleRate);
            platform::RunLoop::post([weakSelf, pcm = std::move(synthesis.pcm), sampleRate, error = std::move(error)] {
                const auto self = weakSelf.lock();
                if (!self) return;
                // A cancel that came while synthesising wins over the samples, which are then
                // dropped unplayed.
                if (!error.empty() || self->cancelled_->load()) self->finish(error.empty() ? "cancelled" : error);
                else self->play(pcm, sampleRate);
            });
        },
        "vocalizer");
}

void Vocalizer::play(const std::vector<std::int16_t>& pcm, int sampleRate) {
    // Text that gave no samples finishes at once, without error.
    if (pcm.empty()) {
        finish("");
        return;
    }
    output_ = std::make_unique<audio::PcmOutput>();
    output_->write(pcm.data(), pcm.size(), sampleRate, 1);
    output_->play();
    timer_ = platform::RunLoop::every(kPlayCheckSeconds, [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) self->checkPlayed();
    });
}

void Vocalizer::checkPlayed() {
    // Polled every 20 ms. Playback counts as done once every written frame has played.
    if (output_ && output_->framesPlayed() >= output_->framesWritten()) finish("");
}

void Vocalizer::cancel() {
    cancelled_->store(true);
    // Still synthesising: the worker's answer finishes it.
    if (output_) finish("cancelled");
}

void Vocalizer::finish(const std::string& error) {
    // Reports only once, even when a cancel and the end of playback both reach here.
    if (done_) return;
    done_ = true;
    if (timer_ != 0) platform::RunLoop::cancel(timer_);
    timer_ = 0;
    if (output_) output_->stop();
    output_.reset();
    // The owner may let go of us in the call.
    const auto keepAlive = shared_from_this();
    if (finished_) finished_(error);
}

}  // namespace speech
