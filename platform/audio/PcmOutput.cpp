#include "platform/audio/PcmOutput.h"

#include <AL/al.h>

namespace audio {

PcmOutput::~PcmOutput() {
    stop();
    if (!spare_.empty()) alDeleteBuffers(static_cast<ALsizei>(spare_.size()), spare_.data());
}

void PcmOutput::write(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels) {
    if (frames == 0 || sampleRate <= 0 || channels < 1 || channels > 2) return;
    reclaimPlayed();
    written_ += frames;
    if (!held_.empty() || !fitsQueue(sampleRate, channels)) {
        const std::size_t count = frames * static_cast<std::size_t>(channels);
        held_.push_back({std::vector<std::int16_t>(samples, samples + count), frames, sampleRate, channels});
        queueHeld();
        return;
    }
    queueBuffer(samples, frames, sampleRate, channels);
    resume();
}

// One source queue holds one shape of PCM: another rate or channel count waits until the
// queue has played out.
bool PcmOutput::fitsQueue(int sampleRate, int channels) const {
    return queued_.empty() || (sampleRate == queuedRate_ && channels == queuedChannels_);
}

void PcmOutput::queueHeld() {
    while (!held_.empty() && fitsQueue(held_.front().sampleRate, held_.front().channels)) {
        const Held& pcm = held_.front();
        queueBuffer(pcm.samples.data(), pcm.frames, pcm.sampleRate, pcm.channels);
        held_.pop_front();
    }
    resume();
}

void PcmOutput::queueBuffer(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels) {
    ALuint buffer = 0;
    if (spare_.empty()) {
        alGenBuffers(1, &buffer);
    } else {
        buffer = spare_.back();
        spare_.pop_back();
    }
    alBufferData(buffer, alFormatFor(channels), samples,
                 static_cast<ALsizei>(frames * static_cast<std::size_t>(channels) * sizeof(std::int16_t)), sampleRate);
    alSourceQueueBuffers(source_.id(), 1, &buffer);
    queued_.push_back({buffer, frames});
    queuedRate_ = sampleRate;
    queuedChannels_ = channels;
    // Ran dry just before the buffer came: everything but it was played.
    if (source_.state() == AL_STOPPED) giveBackPlayed(queued_.size() - 1);
}

void PcmOutput::play() {
    playing_ = true;
    reclaimPlayed();
    resume();
}

void PcmOutput::pause() {
    playing_ = false;
    if (source_.state() == AL_PLAYING) alSourcePause(source_.id());
}

void PcmOutput::stop() {
    alSourceStop(source_.id());
    alSourcei(source_.id(), AL_BUFFER, 0);  // unqueues everything
    alSourceRewind(source_.id());
    for (const auto& queued : queued_) spare_.push_back(queued.buffer);
    queued_.clear();
    held_.clear();
    written_ = 0;
    reclaimed_ = 0;
    playing_ = false;
}

void PcmOutput::setVolume(float volume) {
    source_.setGain(volume);
}

std::uint64_t PcmOutput::framesPlayed() {
    reclaimPlayed();
    queueHeld();
    if (queued_.empty()) return reclaimed_;
    return reclaimed_ + static_cast<std::uint64_t>(source_.intValue(AL_SAMPLE_OFFSET));
}

void PcmOutput::reclaimPlayed() {
    // A stopped source counts every queued buffer as processed, so it is read only while the
    // source runs; a source that ran dry has played all it had.
    if (source_.state() == AL_STOPPED) {
        giveBackPlayed(queued_.size());
        return;
    }
    const int processed = source_.intValue(AL_BUFFERS_PROCESSED);
    if (processed > 0) giveBackPlayed(static_cast<std::size_t>(processed));
}

// Unqueues the oldest `count` buffers as played; a stopped source is rewound, so what is
// queued later counts as unplayed.
void PcmOutput::giveBackPlayed(std::size_t count) {
    for (; count > 0 && !queued_.empty(); --count) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_.id(), 1, &buffer);
        reclaimed_ += queued_.front().frames;
        spare_.push_back(queued_.front().buffer);
        queued_.pop_front();
    }
    if (source_.state() == AL_STOPPED) alSourceRewind(source_.id());
}

void PcmOutput::resume() {
    if (playing_ && !queued_.empty() && source_.state() != AL_PLAYING) alSourcePlay(source_.id());
}

}  // namespace audio
