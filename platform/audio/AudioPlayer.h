#pragma once

#include "platform/audio/Device.h"
#include "platform/audio/PcmOutput.h"
#include "platform/audio/SoundFile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace audio {

class AudioPlayer;

// Hears from an audio player, on the main thread. Interruptions come from the audio session.
class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) = 0;
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& player, const std::string& error) = 0;
    virtual void audioPlayerBeginInterruption(AudioPlayer&) {}
    virtual void audioPlayerEndInterruption(AudioPlayer&, bool /*shouldResume*/) {}
};

// The audio player: a sound decoded a piece at a time as it plays (a second or less ahead), so
// a long sound takes little memory. An audio-session interruption pauses it; play() goes on
// from there.
class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    // Nothing when the file cannot be read or is empty; a sound that does not decode still makes
    // a player, whose play() reports the decode error to the delegate.
    static std::shared_ptr<AudioPlayer> initWithContentsOfFile(const std::filesystem::path& path,
                                                               std::string* error = nullptr);
    static std::shared_ptr<AudioPlayer> initWithData(const std::string& bytes, std::string* error = nullptr);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate);

    // Loads the sound into the output; false (and the delegate's decode error) when it has none.
    bool prepareToPlay();
    bool play();
    void pause();
    // Stops where it is: the next play() goes on from there.
    void stop();

    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;
    float volume() const;
    void setVolume(float volume);
    // Repeats after the first play; -1 repeats without end. Read at play().
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);
    bool isPlaying() const;

private:
    AudioPlayer(std::unique_ptr<PcmStream> stream, std::string decodeError);
    static std::shared_ptr<AudioPlayer> made(std::unique_ptr<PcmStream> stream, std::string decodeError);
    void observeInterruptions();
    bool startLocked();  // false when it was playing already
    void check();
    void fillLocked();
    void restartAtLocked(double seconds);
    void reportDecodeError();
    void tellDelegate(std::function<void(AudioPlayerDelegate&, AudioPlayer&)> call);
    double positionLocked() const;  // reads the output, which counts what it gave back
    double durationLocked() const;

    mutable std::mutex mutex_;
    std::unique_ptr<PcmStream> stream_;
    std::string decodeError_;
    std::weak_ptr<AudioPlayerDelegate> delegate_;
    std::unique_ptr<PcmOutput> output_;
    std::vector<std::int16_t> pcm_;
    bool started_ = false;    // the output holds the sound from baseFrame_ on
    bool readToEnd_ = false;  // the last pass has been read
    std::uint64_t baseFrame_ = 0;
    int loopsLeft_ = 0;
    double startTime_ = 0.0;  // where the next play() begins
    float volume_ = 1.0f;
    int numberOfLoops_ = 0;
    bool playing_ = false;
    Device::WatchId watch_ = 0;
    std::uint64_t interruptionObserver_ = 0;
};

}  // namespace audio
