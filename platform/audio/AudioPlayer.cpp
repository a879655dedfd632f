/*
 * Plays one decoded sound through a PcmOutput, keeping about half a second decoded ahead of what
 * has been heard. Public calls and the device's audio thread (through check) share all playback
 * state under mutex_, while interruptions come from the audio session and every delegate call is
 * posted to the main thread. A fresh play() seeks the stream to startTime_ and fills the output;
 * check() refills it and detects the end. The position is baseFrame_ plus the frames the output
 * has played, wrapped by the sound's length for loops.
 */
#include "platform/audio/AudioPlayer.h"

#include "platform/runtime/AudioSession.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace audio {
namespace {

// How far the decoding runs ahead of what is heard, and in what pieces.
constexpr double kAheadSeconds = 0.5;
// At 44100 Hz the fill keeps 22050 frames queued, written in chunks of at most 4096 frames.
constexpr std::size_t kChunkFrames = 4096;

}  // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::initWithContentsOfFile(const std::filesystem::path& path,
                                                                std::string* error) {
    std::error_code code;
    const auto size = std::filesystem::file_size(path, code);
    // A missing, unreadable or empty file makes no player; only a file with bytes reaches the
    // decoder.
    if (code || size == 0) {
        if (error) *error = "no sound data in " + path.string();
        return nullptr;
    }
    std::string decodeError;
    auto stream = PcmStream::open(path, &decodeError);
    // A failed decode still makes a player with a null stream, keeping the error for prepareToPlay
    // to report.
    return made(std::move(stream), std::move(decodeError));
}

std::shared_ptr<AudioPlayer> AudioPlayer::initWithData(const std::string& bytes, std::string* error) {
    if (bytes.empty()) {
        if (error) *error = "no sound data";
        return nullptr;
    }
    std::string decodeError;
    auto stream = PcmStream::open(bytes, &decodeError);
    return made(std::move(stream), std::move(decodeError));
}

std::shared_ptr<AudioPlayer> AudioPlayer::made(std::unique_ptr<PcmStream> stream, std::string decodeError) {
    // The interruption observer is added only here, once a shared_ptr owns the player, because
    // weak_from_this is empty inside the constructor.
    auto player = std::shared_ptr<AudioPlayer>(new AudioPlayer(std::move(stream), std::move(decodeError)));
    player->observeInterruptions();
    return player;
}

AudioPlayer::AudioPlayer(std::unique_ptr<PcmStream> stream, std::string decodeError)
    : stream_(std::move(stream)), decodeError_(std::move(decodeError)) {
    if (!stream_) platform::logError("audio: %s", decodeError_.c_str());
    // The device calls check() through this raw pointer, so the destructor must unwatch before the
    // player's members go.
    watch_ = Device::shared().watch([this] { check(); });
}

AudioPlayer::~AudioPlayer() {
    platform::AudioSession::shared().unobserve(interruptionObserver_);
    if (auto* device = Device::opened()) device->unwatch(watch_);
    std::lock_guard lock(mutex_);
    output_.reset();
}

void AudioPlayer::setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

bool AudioPlayer::prepareToPlay() {
    std::unique_lock lock(mutex_);
    // Each call on a player without a stream posts the decode error again and returns false.
    if (!stream_) {
        lock.unlock();
        reportDecodeError();
        return false;
    }
    if (output_) return true;
    output_ = std::make_unique<PcmOutput>();
    output_->setVolume(volume_);
    return true;
}

bool AudioPlayer::play() {
    if (!prepareToPlay()) return false;
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        started = startLocked();
    }
    // Outside the player's lock: the audio thread takes the device's locks first, then ours.
    if (started) Device::shared().wake();
    return true;
}

bool AudioPlayer::startLocked() {
    if (playing_) return false;
    // After a stop or a finish started_ is false, so play resets the loop count and refills from
    // startTime_; after a pause it only resumes the output.
    if (!started_) {
        loopsLeft_ = numberOfLoops_;
        restartAtLocked(startTime_);
    }
    playing_ = true;
    output_->play();
    return true;
}

// The output starts over with the sound from `seconds` on.
void AudioPlayer::restartAtLocked(double seconds) {
    output_->stop();
    // Negative times start at 0; 1.5 s at 44100 Hz gives baseFrame_ 66150.
    baseFrame_ = static_cast<std::uint64_t>(std::max(seconds, 0.0) * stream_->sampleRate());
    stream_->seek(baseFrame_);
    readToEnd_ = false;
    started_ = true;
    fillLocked();
}

// Decodes until the output holds kAheadSeconds not yet heard, going round again for loops.
void AudioPlayer::fillLocked() {
    const auto ahead = static_cast<std::uint64_t>(kAheadSeconds * stream_->sampleRate());
    bool rewound = false;
    // Written minus played frames is what is queued but not yet heard.
    while (!readToEnd_ && output_->framesWritten() - output_->framesPlayed() < ahead) {
        pcm_.clear();
        const std::size_t frames = stream_->read(pcm_, kChunkFrames);
        if (frames > 0) {
            rewound = false;
            output_->write(pcm_.data(), frames, stream_->sampleRate(), stream_->channels());
            continue;
        }
        // rewound is still true only when a seek to 0 was followed by an empty read, which ends
        // the sound instead of rewinding forever.
        if (loopsLeft_ == 0 || rewound) {  // a sound with nothing in it has nothing to repeat
            readToEnd_ = true;
            break;
        }
        // With -1 the count never drops, so the sound repeats without end.
        if (loopsLeft_ > 0) --loopsLeft_;
        stream_->seek(0);
        rewound = true;
    }
}

void AudioPlayer::pause() {
    std::lock_guard lock(mutex_);
    if (!output_ || !playing_) return;
    output_->pause();
    playing_ = false;
}

void AudioPlayer::stop() {
    std::lock_guard lock(mutex_);
    if (!output_) return;
    // The heard position is kept so the next play() resumes there; the loop count is reset at that
    // play.
    startTime_ = positionLocked();
    output_->stop();
    started_ = false;
    playing_ = false;
}

double AudioPlayer::currentTime() const {
    std::lock_guard lock(mutex_);
    return positionLocked();
}

void AudioPlayer::setCurrentTime(double seconds) {
    std::lock_guard lock(mutex_);
    // NaN (a script's undefined) is the start, as anything below it is.
    const double time = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, durationLocked());
    if (!started_) {
        startTime_ = time;
        return;
    }
    // A started player re-seeks and refills; a playing one then resumes at once, a paused one
    // stays paused.
    restartAtLocked(time);
    if (playing_) output_->play();
}

double AudioPlayer::duration() const {
    std::lock_guard lock(mutex_);
    return durationLocked();
}

double AudioPlayer::durationLocked() const {
    return stream_ ? static_cast<double>(stream_->frames()) / stream_->sampleRate() : 0.0;
}

float AudioPlayer::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void AudioPlayer::setVolume(float volume) {
    std::lock_guard lock(mutex_);
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (output_) output_->setVolume(volume_);
}

int AudioPlayer::numberOfLoops() const {
    std::lock_guard lock(mutex_);
    return numberOfLoops_;
}

void AudioPlayer::setNumberOfLoops(int loops) {
    std::lock_guard lock(mutex_);
    numberOfLoops_ = std::max(loops, -1);
}

bool AudioPlayer::isPlaying() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

// Within the pass through the sound that is heard now.
double AudioPlayer::positionLocked() const {
    if (!started_) return startTime_;
    std::uint64_t frame = baseFrame_ + output_->framesPlayed();
    // A 44100-frame sound started at frame 22050 that has played 44100 frames reports (22050 +
    // 44100) % 44100 = 22050, half a second into the next pass.
    if (stream_->frames() > 0) frame %= stream_->frames();
    return static_cast<double>(frame) / stream_->sampleRate();
}

// The session may call from any thread: the player pauses at once, its delegate hears of it on
// the main thread.
void AudioPlayer::observeInterruptions() {
    interruptionObserver_ = platform::AudioSession::shared().observe(
        [weak = weak_from_this()](platform::AudioSession::Interruption state) {
            const auto self = weak.lock();
            if (!self) return;
            if (state == platform::AudioSession::Interruption::Begin) {
                self->pause();
                self->tellDelegate([](AudioPlayerDelegate& delegate, AudioPlayer& player) {
                    delegate.audioPlayerBeginInterruption(player);
                });
            } else {
                self->tellDelegate([](AudioPlayerDelegate& delegate, AudioPlayer& player) {
                    delegate.audioPlayerEndInterruption(player, true);
                });
            }
        });
}

// On the audio thread: keeps the output fed, and finishes once the last pass has been heard.
void AudioPlayer::check() {
    std::lock_guard lock(mutex_);
    if (!playing_ || !started_) return;
    fillLocked();
    // It finishes only when the last pass has been read and every written frame has been played.
    if (!readToEnd_ || output_->framesPlayed() < output_->framesWritten()) return;
    playing_ = false;
    started_ = false;
    // Finishing resets startTime_ so the next play() begins at the start.
    startTime_ = 0.0;
    output_->stop();
    tellDelegate([](AudioPlayerDelegate& delegate, AudioPlayer& self) {
        delegate.audioPlayerDidFinishPlaying(self, true);
    });
}

void AudioPlayer::reportDecodeError() {
    tellDelegate([](AudioPlayerDelegate& delegate, AudioPlayer& self) {
        delegate.audioPlayerDecodeErrorDidOccur(self, self.decodeError_);
    });
}

// On the main thread, while the player and its delegate are still there.
void AudioPlayer::tellDelegate(std::function<void(AudioPlayerDelegate&, AudioPlayer&)> call) {
    platform::RunLoop::post([weak = weak_from_this(), call = std::move(call)] {
        const auto self = weak.lock();
        if (!self) return;
        // The delegate is read under the lock but called without it, so a delegate may call back
        // into the player without deadlocking on mutex_.
        std::unique_lock lock(self->mutex_);
        const auto delegate = self->delegate_.lock();
        lock.unlock();
        if (delegate) call(*delegate, *self);
    });
}

}  // namespace audio
