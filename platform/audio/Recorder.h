#pragma once

#include "platform/runtime/RunLoop.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class CaptureSource;
class RecordingEncoder;
class Recorder;

// The encodings a recording may ask for; only some have an encoder here.
enum class AudioFormatId { None, LinearPcm, AppleIlbc, Mpeg4Aac };

// The file that holds linear PCM; AAC is always an ADTS stream.
enum class AudioFileType { Caf, Wav, Aiff };

struct RecorderSettings {
    AudioFormatId format = AudioFormatId::None;
    double sampleRate = 44100.0;
    int channels = 2;
    AudioFileType fileType = AudioFileType::Caf;
};

// Hears from a recorder, on the main thread.
class RecorderDelegate {
public:
    virtual ~RecorderDelegate() = default;
    virtual void audioRecorderDidFinishRecording(Recorder& recorder, bool successfully) = 0;
    virtual void audioRecorderEncodeErrorDidOccur(Recorder& recorder, const std::string& error) = 0;
    virtual void audioRecorderBeginInterruption(Recorder&) {}
    virtual void audioRecorderEndInterruption(Recorder&, bool /*shouldResume*/) {}
};

// Records the capture source into a file: linear PCM as 16-bit samples in a CAF (little-endian),
// WAV or AIFF file, AAC as an ADTS stream. Used on the main thread, where it reads the source as
// the run loop turns. An audio-session interruption pauses it; the delegate decides whether to
// record again.
class Recorder : public std::enable_shared_from_this<Recorder> {
public:
    // Creates the file; nothing (and why) when the format has no encoder here, the settings do
    // not suit it, the file cannot be written or no capture source opens.
    static std::shared_ptr<Recorder> initWithURL(const std::filesystem::path& path, const RecorderSettings& settings,
                                                 std::string* error = nullptr);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void setDelegate(std::weak_ptr<RecorderDelegate> delegate) { delegate_ = std::move(delegate); }

    // Starts, or goes on after a pause; false once stopped or failed.
    bool record();
    // Records and stops by itself, as stop() does, once the run loop's clock has moved on by
    // the seconds.
    bool recordForDuration(double seconds);
    void pause();
    // Finishes the file; the delegate hears whether it was written whole.
    void stop();

    // Seconds recorded so far, pauses left out.
    double currentTime();
    bool isRecording() const { return recording_; }
    const std::filesystem::path& url() const { return path_; }

private:
    Recorder(std::filesystem::path path, std::unique_ptr<CaptureSource> source, std::unique_ptr<RecordingEncoder> encoder);
    void observeInterruptions();
    // Moves what the source has captured into the file; false (and the delegate told) on failure.
    bool pull();
    void fail(const std::string& error);
    void stopTimer();
    template <class Call>
    void tellDelegate(Call call);

    std::filesystem::path path_;
    std::unique_ptr<CaptureSource> source_;
    std::unique_ptr<RecordingEncoder> encoder_;
    std::weak_ptr<RecorderDelegate> delegate_;
    std::vector<std::int16_t> pcm_;
    std::uint64_t frames_ = 0;
    bool recording_ = false;
    bool finished_ = false;
    platform::RunLoop::TimerId timer_ = 0;
    platform::RunLoop::TimerId durationTimer_ = 0;
    std::uint64_t interruptionObserver_ = 0;
};

}  // namespace audio
