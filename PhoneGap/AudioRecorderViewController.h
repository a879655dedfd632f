#pragma once

#include "platform/audio/Recorder.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class PGCapture;

// The sound recorder screen of captureAudio: a record button that turns into a stop button, the
// time recorded so far, and "Done", which sends the page the recording (or why there is none).
// One result per screen. Main thread.
class AudioRecorderViewController : public platform::ui::ViewController, public audio::RecorderDelegate {
public:
    static constexpr const char* kRecordingType = "audio/wav";

    // A duration in seconds limits the recording.
    AudioRecorderViewController(PGCapture& command, std::optional<double> duration, std::string callbackId);
    // A screen that goes while it records finishes its file first.
    ~AudioRecorderViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;

    void processButton();
    void updateTime();
    void stopRecordingCleanup();
    void dismissAudioView();
    // The plugin is going: nothing more is written through it.
    void commandWillGo();

    static std::string formatTime(int seconds);
    static std::string resolveImageResource(const std::string& name);

    void audioRecorderDidFinishRecording(audio::Recorder& recorder, bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(audio::Recorder& recorder, const std::string& error) override;

    int errorCode() const { return errorCode_; }
    std::shared_ptr<platform::ui::Button> recordButton() const { return recordButton_; }
    std::shared_ptr<platform::ui::Button> doneButton() const { return doneButton_; }
    std::shared_ptr<platform::ui::Label> timerLabel() const { return timerLabel_; }
    std::shared_ptr<platform::ui::View> recordingView() const { return recordingView_; }
    std::shared_ptr<audio::Recorder> avRecorder() const { return avRecorder_; }

private:
    // The operation, run only while the screen is still there.
    std::function<void()> whileAlive(void (AudioRecorderViewController::*operation)());
    void stopTimer();
    void leaveRecordingSession();
    std::shared_ptr<platform::ui::ImageView> strip(const std::string& image, double y);

    PGCapture* command_;
    std::optional<double> duration_;
    std::string callbackId_;
    int errorCode_;
    bool isTimed_;
    bool dismissed_ = false;
    std::optional<std::string> resultString_;
    std::shared_ptr<audio::Recorder> avRecorder_;
    platform::RunLoop::TimerId updateTimer_ = 0;
    std::shared_ptr<platform::ui::View> recordingView_;
    std::shared_ptr<platform::ui::Label> timerLabel_;
    std::shared_ptr<platform::ui::Button> recordButton_;
    std::shared_ptr<platform::ui::Button> doneButton_;
    std::string recordImage_;
    std::string stopRecordImage_;
};
