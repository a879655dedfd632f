/*
 * Wraps OpenAL buffer and source calls. A SoundBuffer uploads a PcmSound once into a buffer. Each
 * BufferSource attaches a shared buffer to its own AlSource and forwards play, stop, pitch, gain,
 * looping and offset calls to it.
 */
#include "platform/audio/SoundBuffer.h"

#include "platform/audio/Device.h"

#include <AL/al.h>

namespace audio {

SoundBuffer::SoundBuffer(const PcmSound& sound) : duration_(sound.duration()) {
    Device::shared();  // the context must exist first
    alGenBuffers(1, &id_);
    // The size is given in bytes, two per 16-bit sample, so a 100-frame stereo sound passes 400.
    alBufferData(id_, alFormatFor(sound.channels), sound.samples.data(),
                 static_cast<ALsizei>(sound.samples.size() * sizeof(std::int16_t)), sound.sampleRate);
}

SoundBuffer::~SoundBuffer() {
    if (Device::opened()) alDeleteBuffers(1, &id_);
}

// buffer_ is declared before source_, so the source is destroyed first and the shared buffer is
// released only after it.
BufferSource::BufferSource(std::shared_ptr<const SoundBuffer> buffer) : buffer_(std::move(buffer)) {
    alSourcei(source_.id(), AL_BUFFER, static_cast<ALint>(buffer_->id()));
}

void BufferSource::play() {
    alSourcePlay(source_.id());
}

void BufferSource::stop() {
    alSourceStop(source_.id());
}

void BufferSource::setPitch(float pitch) {
    alSourcef(source_.id(), AL_PITCH, pitch);
}

void BufferSource::setGain(float gain) {
    source_.setGain(gain);
}

void BufferSource::setLooping(bool looping) {
    alSourcei(source_.id(), AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

double BufferSource::offsetSeconds() const {
    ALfloat seconds = 0.0f;
    alGetSourcef(source_.id(), AL_SEC_OFFSET, &seconds);
    return seconds;
}

void BufferSource::setOffsetSeconds(double seconds) {
    alSourcef(source_.id(), AL_SEC_OFFSET, static_cast<ALfloat>(seconds));
}

bool BufferSource::isPlaying() const {
    return source_.state() == AL_PLAYING;
}

}  // namespace audio
