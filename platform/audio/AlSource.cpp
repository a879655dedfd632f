/*
 * Wraps one OpenAL source set up to play at the listener without distance effects, creating it
 * only after the shared device exists and deleting it with its buffer detached.
 */
#include "platform/audio/AlSource.h"

#include "platform/audio/Device.h"

#include <AL/al.h>
#include <AL/alext.h>

namespace audio {

AlSource::AlSource() {
    Device::shared();  // the context must exist first
    alGenSources(1, &id_);
    alSourcei(id_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(id_, AL_POSITION, 0.0f, 0.0f, 0.0f);
    // With zero rolloff, distance never lowers the gain.
    alSourcef(id_, AL_ROLLOFF_FACTOR, 0.0f);
    if (alIsExtensionPresent("AL_SOFT_direct_channels")) alSourcei(id_, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
}

AlSource::~AlSource() {
    alSourceStop(id_);
    // Unbinds the buffer before the source is deleted.
    alSourcei(id_, AL_BUFFER, 0);
    alDeleteSources(1, &id_);
}

int AlSource::state() const {
    return intValue(AL_SOURCE_STATE);
}

int AlSource::intValue(int parameter) const {
    ALint value = 0;
    alGetSourcei(id_, parameter, &value);
    return value;
}

void AlSource::setGain(float gain) {
    // Negative gains become 0; no upper bound is applied here.
    alSourcef(id_, AL_GAIN, gain < 0.0f ? 0.0f : gain);
}

int alFormatFor(int channels) {
    return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

}  // namespace audio
