#include "platform/audio/AudioPlayer.h"

#include "platform/io/Files.h"
#include "platform/runtime/AudioSession.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <AL/al.h>

#include <algorithm>

namespace audio {

std::shared_ptr<AudioPlayer> AudioPlayer::initWithContentsOfFile(const std::filesystem::path& path,
                                                                std::string* error) {
    const auto bytes = platform::Files::readFile(path);
    if (!bytes || bytes->empty()) {
        if (error) *error = "no sound data in " + path.string();
        return nullptr;
    }
    return initWithData(*bytes, error);
}

std::shared_ptr<AudioPlayer> AudioPlayer::initWithData(const std::string& bytes, std::string* error) {
    if (bytes.empty()) {
        if (error) *error = "no sound data";
        return nullptr;
    }
    auto player = std::shared_ptr<AudioPlayer>(new AudioPlayer(SoundFile::decode(bytes)));
    player->observeInterruptions();
    return player;
}

AudioPlayer::AudioPlayer(DecodedSound decoded)
    : sound_(std::move(decoded.sound)), decodeError_(std::move(decoded.error)) {
    if (!sound_) platform::logError("audio: %s", decodeError_.c_str());
    watch_ = Device::shared().watch([this] { check(); });
}

AudioPlayer::~AudioPlayer() {
    platform::AudioSession::shared().unobserve(interruptionObserver_);
    if (auto* device = Device::opened()) device->unwatch(watch_);
    std::lock_guard lock(mutex_);
    source_.reset();
    if (buffer_) alDeleteBuffers(1, &buffer_);
}

void AudioPlayer::setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

bool AudioPlayer::prepareToPlay() {
    std::unique_lock lock(mutex_);
    if (!sound_) {
        lock.unlock();
        reportDecodeError();
        return false;
    }
    if (source_) return true;
    source_ = std::make_unique<AlSource>();
    source_->setGain(volume_);
    alGenBuffers(1, &buffer_);
    alBufferData(buffer_, alFormatFor(sound_->channels), sound_->samples.data(),
                 static_cast<ALsizei>(sound_->samples.size() * sizeof(std::int16_t)), sound_->sampleRate);
    return true;
}

bool AudioPlayer::play() {
    if (!prepareToPlay()) return false;
    if (!startSource()) return true;
    // Outside the player's lock: the audio thread takes the device's locks first, then ours.
    Device::shared().wake();
    return true;
}

bool AudioPlayer::startSource() {
    std::lock_guard lock(mutex_);
    const int state = source_->state();
    if (state == AL_PLAYING) return false;
    if (state != AL_PAUSED) {
        rewindLocked();
        const auto frames = static_cast<ALint>(sound_->frames());
        if (numberOfLoops_ < 0) {
            alSourcei(source_->id(), AL_LOOPING, AL_TRUE);
            alSourcei(source_->id(), AL_BUFFER, static_cast<ALint>(buffer_));
        } else {
            // The same buffer once for each time through.
            for (int pass = 0; pass <= numberOfLoops_; ++pass) alSourceQueueBuffers(source_->id(), 1, &buffer_);
        }
        alSourcei(source_->id(), AL_SAMPLE_OFFSET,
                  std::clamp(static_cast<ALint>(startTime_ * sound_->sampleRate), 0, std::max(frames - 1, 0)));
    }
    alSourcePlay(source_->id());
    playing_ = true;
    return true;
}

void AudioPlayer::pause() {
    std::lock_guard lock(mutex_);
    if (!source_ || source_->state() != AL_PLAYING) return;
    alSourcePause(source_->id());
    playing_ = false;
}

void AudioPlayer::stop() {
    std::lock_guard lock(mutex_);
    if (!source_) return;
    startTime_ = positionLocked();
    rewindLocked();
    playing_ = false;
}

double AudioPlayer::currentTime() const {
    std::lock_guard lock(mutex_);
    return positionLocked();
}

void AudioPlayer::setCurrentTime(double seconds) {
    std::lock_guard lock(mutex_);
    const double time = std::clamp(seconds, 0.0, sound_ ? sound_->duration() : 0.0);
    if (!source_ || (source_->state() != AL_PLAYING && source_->state() != AL_PAUSED)) {
        startTime_ = time;
        return;
    }
    // Within the pass through the sound that is playing now.
    const auto frames = static_cast<ALint>(sound_->frames());
    const ALint pass = source_->intValue(AL_SAMPLE_OFFSET) / std::max(frames, 1);
    const ALint offset = std::min(static_cast<ALint>(time * sound_->sampleRate), std::max(frames - 1, 0));
    alSourcei(source_->id(), AL_SAMPLE_OFFSET, pass * frames + offset);
}

double AudioPlayer::duration() const {
    std::lock_guard lock(mutex_);
    return sound_ ? sound_->duration() : 0.0;
}

float AudioPlayer::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void AudioPlayer::setVolume(float volume) {
    std::lock_guard lock(mutex_);
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (source_) source_->setGain(volume_);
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

double AudioPlayer::positionLocked() const {
    if (!source_) return startTime_;
    const int state = source_->state();
    if (state != AL_PLAYING && state != AL_PAUSED) return startTime_;
    const auto frames = std::max<ALint>(static_cast<ALint>(sound_->frames()), 1);
    return static_cast<double>(source_->intValue(AL_SAMPLE_OFFSET) % frames) / sound_->sampleRate;
}

void AudioPlayer::rewindLocked() {
    alSourceStop(source_->id());
    alSourcei(source_->id(), AL_LOOPING, AL_FALSE);
    alSourcei(source_->id(), AL_BUFFER, 0);
    alSourceRewind(source_->id());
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

// On the audio thread: a source that was playing and has stopped has played to its end.
void AudioPlayer::check() {
    std::lock_guard lock(mutex_);
    if (!playing_ || !source_ || source_->state() != AL_STOPPED) return;
    playing_ = false;
    startTime_ = 0.0;
    rewindLocked();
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
        std::unique_lock lock(self->mutex_);
        const auto delegate = self->delegate_.lock();
        lock.unlock();
        if (delegate) call(*delegate, *self);
    });
}

}  // namespace audio
