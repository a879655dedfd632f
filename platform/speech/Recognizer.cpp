/*
 * Records one utterance from a capture source and decodes it with a single process-wide
 * pocketsphinx decoder. create() posts start(), which opens the source, borrows the decoder and
 * begins an utterance. A timer then calls pull() every tenth of a second to feed the captured
 * samples and decide, from the decoder's speech detection and the settings, when to stop.
 * endRecording() ends the utterance, gathers the hypotheses and gives the decoder back. report()
 * then sets the state to Done and posts the delegate's calls. state_ guards each entry point, so
 * stopRecording(), cancel() or a late timer do nothing once recording has ended.
 */
#include "platform/speech/Recognizer.h"

#include "platform/audio/CaptureSource.h"
#include "platform/io/Json.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Settings.h"
#include "platform/script/AsciiText.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <filesystem>

namespace speech {
namespace {

constexpr int kSampleRate = 16000;
constexpr double kPullSeconds = 0.1;
constexpr std::size_t kMostResults = 5;

// Read on every call, so a changed setting takes effect at the next pull. A missing or non-numeric
// value gives the fallback.
double setting(const std::string& key, double fallback) {
    const auto value = platform::Settings::shared().value(key);
    return value.is_number() ? value.get<double>() : fallback;
}

// One pocketsphinx decoder for the process, loaded on first use (it takes a moment) and lent
// to one recognizer at a time.
class Decoder {
public:
    static Decoder& shared() {
        static Decoder decoder;
        return decoder;
    }

    // The decoder, or null with the reason.
    ps_decoder_t* borrow(std::string& error) {
        // A second recognizer fails to start rather than sharing the utterance under way.
        if (lent_) {
            error = "another recognition is running";
            return nullptr;
        }
        // A failed load leaves decoder_ null, so the next borrow tries loading again.
        if (!decoder_ && !load(error)) return nullptr;
        lent_ = true;
        return decoder_;
    }
    void giveBack() { lent_ = false; }
    ps_decoder_t* get() const { return decoder_; }

private:
    bool load(std::string& error) {
        const std::filesystem::path models = TOLBIN_SPEECH_MODELS;
        const auto acoustic = models / "en-us" / "en-us";
        const auto language = models / "en-us" / "en-us.lm.bin";
        const auto dictionary = models / "en-us" / "cmudict-en-us.dict";
        std::error_code missing;
        // The error code keeps exists() from throwing; an unreadable path counts as missing.
        if (!std::filesystem::exists(acoustic, missing) || !std::filesystem::exists(dictionary, missing)) {
            error = "no English speech model is installed";
            return false;
        }
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", language.c_str(),
                                       "-dict", dictionary.c_str(), "-samprate", "16000", "-logfn", "/dev/null",
                                       nullptr);
        decoder_ = config ? ps_init(config) : nullptr;
        // The configuration is freed here whether or not ps_init succeeded.
        if (config) cmd_ln_free_r(config);
        if (!decoder_) error = "the speech model could not be loaded";
        return decoder_ != nullptr;
    }

    ps_decoder_t* decoder_ = nullptr;
    bool lent_ = false;
};

// The n-best hypotheses of the finished utterance, distinct and best first.
std::vector<Hypothesis> hypotheses(ps_decoder_t* decoder) {
    std::vector<Hypothesis> results;
    logmath_t* logmath = ps_get_logmath(decoder);
    const auto add = [&](const char* text, int score) {
        // Empty and repeated texts are skipped, and the score in the decoder's log base is turned
        // into a natural log.
        if (!text || !*text || std::ranges::any_of(results, [&](const Hypothesis& h) { return h.text == text; })) return;
        results.push_back({text, logmath_log_to_ln(logmath, score)});
    };
    ps_nbest_t* nbest = ps_nbest(decoder);
    // Each text is read after stepping with ps_nbest_next. The loop stops after five distinct
    // texts, and the iterator is freed here only when it was left unfinished.
    while (nbest && results.size() < kMostResults) {
        nbest = ps_nbest_next(nbest);
        if (!nbest) break;
        int score = 0;
        const char* text = ps_nbest_hyp(nbest, &score);
        add(text, score);
    }
    if (nbest) ps_nbest_free(nbest);
    // With no n-best list, the single best hypothesis is used; it may still be empty and add
    // nothing.
    if (results.empty()) {
        int score = 0;
        const char* text = ps_get_hyp(decoder, &score);
        add(text, score);
    }
    return results;
}

}  // namespace

bool Recognizer::supportsLanguage(const std::string& language) {
    const std::string lower = platform::lowerCase(language);
    // An empty language counts as English. "EN-gb", "en_US" and "en" pass; "eng" does not.
    return lower.empty() || lower == "en" || lower.starts_with("en-") || lower.starts_with("en_");
}

std::shared_ptr<Recognizer> Recognizer::create(Detection detection, std::string language, Delegate delegate) {
    std::shared_ptr<Recognizer> recognizer(new Recognizer(detection, std::move(language), std::move(delegate)));
    // A recognizer released before the next turn of the run loop never starts.
    platform::RunLoop::post([weak = std::weak_ptr<Recognizer>(recognizer)] {
        if (const auto self = weak.lock()) self->start();
    });
    return recognizer;
}

Recognizer::Recognizer(Detection detection, std::string language, Delegate delegate)
    : detection_(detection), language_(std::move(language)), delegate_(std::move(delegate)) {}

Recognizer::~Recognizer() {
    if (timer_ != 0) platform::RunLoop::cancel(timer_);
    // A recognizer dropped mid-recording ends its utterance and frees the decoder for the next
    // one.
    if (state_ == State::Recording) {
        ps_end_utt(Decoder::shared().get());
        Decoder::shared().giveBack();
    }
}

void Recognizer::start() {
    // A cancel() before this turn has already moved the state past Starting, so nothing is opened.
    if (state_ != State::Starting) return;
    if (!supportsLanguage(language_)) {
        fail("the language '" + language_ + "' is not supported: only English can be recognised");
        return;
    }
    std::string error;
    source_ = audio::CaptureSource::open(kSampleRate, 1, &error);
    if (!source_) {
        fail(error);
        return;
    }
    ps_decoder_t* decoder = Decoder::shared().borrow(error);
    if (!decoder) {
        fail(error);
        return;
    }
    ps_start_utt(decoder);
    state_ = State::Recording;
    startedAt_ = platform::RunLoop::now();
    source_->start();
    // The timer holds a weak reference, so it does not keep the recognizer alive.
    timer_ = platform::RunLoop::every(kPullSeconds, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->pull();
    });
}

void Recognizer::feed() {
    std::vector<std::int16_t> pcm;
    source_->read(pcm);
    if (!pcm.empty()) ps_process_raw(Decoder::shared().get(), pcm.data(), pcm.size(), FALSE, FALSE);
}

void Recognizer::pull() {
    if (state_ != State::Recording) return;
    feed();
    const double now = platform::RunLoop::now();
    if (ps_get_in_speech(Decoder::shared().get())) {
        heardSpeech_ = true;
        lastSpeechAt_ = now;
    }
    // With the defaults, speech last heard at 2.0 s on a Short detection ends recording at the
    // first pull at or after 2.3 s.
    const double pause = detection_ == Detection::Long ? setting("speech.longPause", 1.0)
                                                       : setting("speech.shortPause", 0.3);
    const bool paused = heardSpeech_ && now - lastSpeechAt_ >= pause;
    // Silence before any speech never ends recording early; only the maximum, 15 s from the start
    // by default, does.
    if (paused || now - startedAt_ >= setting("speech.maxRecording", 15.0)) endRecording(false);
}

void Recognizer::stopRecording() {
    if (state_ == State::Recording) endRecording(false);
}

void Recognizer::cancel() {
    if (state_ == State::Recording) endRecording(true);
    else if (state_ == State::Starting) report(true, {}, "cancelled");
}

void Recognizer::endRecording(bool cancelled) {
    platform::RunLoop::cancel(timer_);
    timer_ = 0;
    state_ = State::Decoding;
    // A cancel skips the last samples and the decoding; the source is released either way.
    if (!cancelled) {
        source_->stop();
        feed();  // what was captured up to the stop
    }
    source_.reset();
    ps_decoder_t* decoder = Decoder::shared().get();
    ps_end_utt(decoder);
    auto results = cancelled ? std::vector<Hypothesis>{} : hypotheses(decoder);
    // The decoder goes back only after its hypotheses are read, since the next borrower starts a
    // new utterance on it.
    Decoder::shared().giveBack();
    report(true, std::move(results), cancelled ? "cancelled" : "");
}

void Recognizer::fail(const std::string& error) {
    VTLog("speech: recognition failed: %s", error.c_str());
    report(false, {}, error);
}

void Recognizer::report(bool recorded, std::vector<Hypothesis> results, const std::string& error) {
    // Done is set at once, so later calls do nothing. The delegate is called a turn later from a
    // copy, which still runs if the recognizer has gone by then.
    state_ = State::Done;
    platform::RunLoop::post([delegate = delegate_, recorded, results = std::move(results), error] {
        if (recorded && delegate.didFinishRecording) delegate.didFinishRecording();
        if (delegate.didFinish) delegate.didFinish(results, "", error);
    });
}

}  // namespace speech
