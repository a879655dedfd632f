#pragma once

#include <string>

// What plays the sound of a canvas `Audio` object. Made with the sound's full path; the sound is
// loaded on load() or the first play(). Nothing here reports a failure: a sound that cannot be
// loaded stays silent.
class SoundSource {
public:
    virtual ~SoundSource() = default;

    virtual void load() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setLooping(bool looping) = 0;
    virtual void setVolume(float volume) = 0;
    virtual float getCurrentTime() = 0;
    virtual void setCurrentTime(float seconds) = 0;
};
