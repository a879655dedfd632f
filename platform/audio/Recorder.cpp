/*
 * Records capture-source PCM into a file on the main thread. initWithURL checks the settings,
 * opens the capture source and only then the encoder, and subscribes to session interruptions.
 * record() starts the source and a repeating run-loop timer whose pull() moves captured frames
 * into the encoder. pause() stops the source and drains it, and stop() finishes the file.
 * finished_ is set by stop() and fail(), and it turns every later call into a no-op. Delegate
 * calls are posted through weak pointers, so they never keep the recorder alive.
 */
#include "platform/audio/Recorder.h"

#include "platform/audio/CaptureSource.h"
#include "platform/audio/RecordingEncoder.h"
#include "platform/runtime/AudioSession.h"
#include "platform/runtime/Log.h"

namespace audio {
namespace {

// How often a running recording moves what was captured into its file.
constexpr double kPullSeconds = 0.05;

}  // namespace

std::shared_ptr<Recorder> Recorder::initWithURL(const std::filesystem::path& path, const RecorderSettings& settings,
                                                std::string* error) {
    std::string why;
    // The rate is truncated from double, so 44100.7 becomes 44100, and anything below 1 becomes 0
    // and is refused.
    const int rate = static_cast<int>(settings.sampleRate);
    std::unique_ptr<RecordingEncoder> encoder;
    std::unique_ptr<CaptureSource> source;
    if (rate <= 0 || settings.channels < 1 || settings.channels > 2) {
        why = "recording needs a positive sample rate and one or two channels";
    } else if ((source = CaptureSource::open(rate, settings.channels, &why))) {
        // The encoder empties the file: only once there is something to record into it.
        encoder = RecordingEncoder::create(path, settings.format, settings.fileType, rate, settings.channels, &why);
    }
    // This one test covers the refused settings, a source that failed to open and an encoder that
    // failed to open, each with `why` filled in.
    if (!encoder || !source) {
        platform::logError("audio: %s", why.c_str());
        if (error) *error = why;
        return nullptr;
    }
    // The constructor is private, so make_shared can't be used. Interruptions are observed only
    // after construction, because weak_from_this is empty inside the constructor.
    auto recorder = std::shared_ptr<Recorder>(new Recorder(path, std::move(source), std::move(encoder)));
    recorder->observeInterruptions();
    return recorder;
}

Recorder::Recorder(std::filesystem::path path, std::unique_ptr<CaptureSource> source,
                   std::unique_ptr<RecordingEncoder> encoder)
    : path_(std::move(path)), source_(std::move(source)), encoder_(std::move(encoder)) {}

Recorder::~Recorder() {
    // This stops further session callbacks. Callbacks already posted find the weak pointer
    // expired.
    platform::AudioSession::shared().unobserve(interruptionObserver_);
    stopTimer();
}

// The session may call from any thread; the recorder lives on the main thread.
void Recorder::observeInterruptions() {
    interruptionObserver_ = platform::AudioSession::shared().observe(
        [weak = weak_from_this()](platform::AudioSession::Interruption state) {
            platform::RunLoop::post([weak, state] {
                const auto self = weak.lock();
                if (!self || self->finished_) return;
                // Only Begin acts on the recording. End just tells the delegate with shouldResume
                // set to true and leaves recording paused.
                if (state == platform::AudioSession::Interruption::Begin) {
                    self->pause();
                    self->tellDelegate([](RecorderDelegate& delegate, Recorder& recorder) {
                        delegate.audioRecorderBeginInterruption(recorder);
                    });
                } else {
                    self->tellDelegate([](RecorderDelegate& delegate, Recorder& recorder) {
                        delegate.audioRecorderEndInterruption(recorder, true);
                    });
                }
            });
        });
}

bool Recorder::record() {
    if (finished_) return false;
    if (recording_) return true;
    source_->start();
    recording_ = true;
    // The timer holds only a weak reference and pulls every kPullSeconds (0.05 s).
    timer_ = platform::RunLoop::every(kPullSeconds, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->pull();
    });
    return true;
}

bool Recorder::recordForDuration(double seconds) {
    if (!record()) return false;
    // A second call replaces the earlier deadline instead of adding another one.
    if (durationTimer_) platform::RunLoop::cancel(durationTimer_);
    durationTimer_ = platform::RunLoop::after(seconds, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            // The id is cleared before stop(), so stopTimer() doesn't cancel a timer that has
            // already fired.
            self->durationTimer_ = 0;
            self->stop();
        }
    });
    return true;
}

void Recorder::pause() {
    if (!recording_) return;
    // The source is stopped before the final pull, so the frames captured up to this moment still
    // reach the file.
    source_->stop();
    recording_ = false;
    // A duration keeps running through a pause, as the clock does.
    if (timer_) platform::RunLoop::cancel(timer_);
    timer_ = 0;
    pull();
}

void Recorder::stop() {
    if (finished_) return;
    pause();
    if (finished_) return;  // the last frames failed to write
    // This is set before finish(), so record() refuses from here on, even if writing the file
    // fails.
    finished_ = true;
    stopTimer();
    std::string error;
    const bool written = encoder_->finish(&error);
    if (!written) platform::logError("audio: %s", error.c_str());
    tellDelegate([written](RecorderDelegate& delegate, Recorder& recorder) {
        delegate.audioRecorderDidFinishRecording(recorder, written);
    });
}

double Recorder::currentTime() {
    if (finished_) return 0.0;
    if (recording_) pull();
    // Example: 88200 frames at 44100 Hz give 2.0 s. Only frames the encoder accepted are counted.
    return static_cast<double>(frames_) / source_->sampleRate();
}

bool Recorder::pull() {
    // clear() keeps the vector's capacity, so repeated pulls reuse the same storage.
    pcm_.clear();
    const std::size_t frames = source_->read(pcm_);
    if (frames == 0) return true;
    std::string error;
    if (!encoder_->write(pcm_.data(), frames, &error)) {
        fail(error);
        return false;
    }
    frames_ += frames;
    return true;
}

void Recorder::fail(const std::string& error) {
    platform::logError("audio: %s", error.c_str());
    // A failure leaves the recorder finished like stop() does, but it doesn't finish the encoder.
    // The delegate gets an encode error instead of didFinish.
    source_->stop();
    recording_ = false;
    finished_ = true;
    stopTimer();
    tellDelegate([error](RecorderDelegate& delegate, Recorder& recorder) {
        delegate.audioRecorderEncodeErrorDidOccur(recorder, error);
    });
}

void Recorder::stopTimer() {
    // Each id is zeroed after it is cancelled, so a second call is harmless.
    for (auto* timer : {&timer_, &durationTimer_}) {
        if (*timer) platform::RunLoop::cancel(*timer);
        *timer = 0;
    }
}

// Later on the main thread, while the recorder and its delegate are still there.
template <class Call>
void Recorder::tellDelegate(Call call) {
    // The call is posted rather than made now, so the delegate runs after the current method
    // returns. It is dropped if the recorder or the delegate is gone by then.
    platform::RunLoop::post([weak = weak_from_this(), call = std::move(call)] {
        const auto self = weak.lock();
        if (!self) return;
        if (const auto delegate = self->delegate_.lock()) call(*delegate, *self);
    });
}

}  // namespace audio
