/*
 * Builds and drives the audio capture screen. loadView lays out a bar with Done, the image strips,
 * the timer label and the record button, and viewDidLoad opens a recorder on a free audio_*.wav
 * name in the temporary root. processButton starts or stops a recording, and the recorder's
 * delegate callbacks restore the idle screen and store the result script. dismissAudioView sends
 * that script, or an error built from errorCode_, at most once. Deferred callbacks go through
 * whileAlive, so none keeps the controller alive or runs after it has gone.
 */
#include "PhoneGap/AudioRecorderViewController.h"

#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PGCapture.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/runtime/AudioSession.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Window.h"

#include <cstdio>

using namespace platform::ui;
using platform::AudioSession;

namespace {

// Refresh period of the timer label while recording.
constexpr double kUpdateSeconds = 0.5;
constexpr double kAnnounceDelaySeconds = 0.5;
constexpr double kDoneWidth = 80;
constexpr Color kBlue{0, 0.45, 1, 1};

// Our recordings: 16-bit PCM WAV, CD rate, one channel.
audio::RecorderSettings recordingSettings() {
    return {audio::AudioFormatId::LinearPcm, 44100.0, 1, audio::AudioFileType::Wav};
}

std::string imagePath(const std::string& name) {
    // A missing resource gives an empty path, which imageSize turns into a zero size.
    const auto path = platform::Bundle::main().pathForResource(AudioRecorderViewController::resolveImageResource(name), "png");
    return path ? path->string() : "";
}

Size imageSize(const std::string& path) {
    // An empty path or an unreadable image gives Size{}, so the view built from it has zero width
    // and height.
    const auto size = path.empty() ? std::nullopt : Image::readSize(path);
    return size ? Size{double(size->width), double(size->height)} : Size{};
}

void announce(AccessibilityNotification notification, const std::string& text = "") {
    postAccessibilityNotification(notification, text);
}

}  // namespace

// kNoMediaFiles is what a Done before any recording reports.
AudioRecorderViewController::AudioRecorderViewController(PGCapture& command, std::optional<double> duration,
                                                         std::string callbackId)
    : command_(&command),
      duration_(duration),
      callbackId_(std::move(callbackId)),
      errorCode_(PGCapture::kNoMediaFiles),
      isTimed_(duration.has_value()) {}

// Cancelling the timer here stops it firing after the controller is gone.
AudioRecorderViewController::~AudioRecorderViewController() {
    stopTimer();
    if (avRecorder_ && avRecorder_->isRecording()) avRecorder_->stop();
}

std::string AudioRecorderViewController::resolveImageResource(const std::string& name) { return name; }

// Needs the root view set, since its width comes from view()->frame(). The height is the image's
// own, and ScaleToFill stretches the image across the full width.
std::shared_ptr<ImageView> AudioRecorderViewController::strip(const std::string& image, double y) {
    const auto path = imagePath(image);
    auto strip = ImageView::create({0, y, view()->frame().width, imageSize(path).height});
    strip->setImage(path);
    strip->setContentMode(ContentMode::ScaleToFill);
    return strip;
}

void AudioRecorderViewController::loadView() {
    const Rect frame = mainApplicationFrame();
    auto root = View::create(frame);
    root->setBackgroundColor({0, 0, 0, 1});
    setView(root);

    // The view layer has no navigation controller: a bar of our own carries "Done".
    auto bar = View::create({0, 0, frame.width, kNavigationBarHeight});
    bar->setBackgroundColor(kNavigationBarColor);
    // Done takes the rightmost kDoneWidth of the bar: on a 320-wide frame it spans x 240 to 320.
    doneButton_ = Button::create({frame.width - kDoneWidth, 0, kDoneWidth, kNavigationBarHeight});
    doneButton_->setTitle("Done");
    doneButton_->setTitleColor(kBlue);
    // whileAlive keeps the button's action from holding the controller.
    doneButton_->addAction(ControlEvent::TouchUpInside, whileAlive(&AudioRecorderViewController::dismissAudioView));
    bar->addSubview(doneButton_);

    // The microphone strip sits under the bar, and the controls strip starts where the microphone
    // strip ends.
    const auto microphone = strip("Capture.bundle/microphone", kNavigationBarHeight);
    const double controlsTop = kNavigationBarHeight + microphone->frame().height;
    const auto controls = strip("Capture.bundle/controls_bg", controlsTop);
    // The recording strip takes the microphone strip's place, shown only while recording.
    recordingView_ = strip("Capture.bundle/recording_bg", kNavigationBarHeight);
    recordingView_->setHidden(true);

    // The label covers the same band as the recording strip.
    timerLabel_ = Label::create({0, kNavigationBarHeight, frame.width, recordingView_->frame().height});
    timerLabel_->setBackgroundColor(kClear);
    timerLabel_->setTextColor(kWhite);
    timerLabel_->setAlignment(TextAlignment::Center);
    timerLabel_->setText("0:00");
    timerLabel_->setAccessibilityHint("recorded time in minutes and seconds");

    recordImage_ = imagePath("Capture.bundle/record_button");
    stopRecordImage_ = imagePath("Capture.bundle/stop_button");
    const Size button = imageSize(recordImage_);
    // Centred across the frame and within the controls strip: a 72-point button on a 320-wide
    // frame starts at x 124, and in a 100-high strip it starts 14 below its top.
    recordButton_ = Button::create({(frame.width - button.width) / 2,
                                    controlsTop + (controls->frame().height - button.height) / 2, button.width,
                                    button.height});
    recordButton_->setAccessibilityLabel("toggle audio recording");
    recordButton_->setImage(recordImage_);
    recordButton_->addAction(ControlEvent::TouchUpInside, whileAlive(&AudioRecorderViewController::processButton));

    for (const auto& view : std::initializer_list<std::shared_ptr<View>>{microphone, controls, recordingView_,
                                                                        timerLabel_, recordButton_, bar}) {
        root->addSubview(view);
    }
}

void AudioRecorderViewController::viewDidLoad() {
    announce(AccessibilityNotification::ScreenChanged);
    const auto path = platform::Files::firstFreeNumberedName(FileRoots::temporary(), "audio_", ".wav");
    // Having no free name and a recorder that fails to open end the same way.
    avRecorder_ = path ? audio::Recorder::initWithURL(*path, recordingSettings()) : nullptr;
    if (!avRecorder_) {
        errorCode_ = PGCapture::kInternalError;
        // Closed once the presentation that loaded the view is over.
        platform::RunLoop::post(whileAlive(&AudioRecorderViewController::dismissAudioView));
        return;
    }
    // shared_from_this needs a shared_ptr that already owns the controller. Without one,
    // whileAlive's weak reference is empty and its callbacks never run.
    avRecorder_->setDelegate(std::static_pointer_cast<AudioRecorderViewController>(shared_from_this()));
    // Only this path enables the buttons; the failing one above leaves them as they were.
    recordButton_->setEnabled(true);
    doneButton_->setEnabled(true);
}

// dismissAudioView also clears the in-use flag, so the command is released whichever of the two
// runs.
void AudioRecorderViewController::viewDidUnload() {
    if (command_) command_->setInUse(false);
}

void AudioRecorderViewController::processButton() {
    if (!avRecorder_) return;
    if (avRecorder_->isRecording()) {
        // A manual stop is not a timed completion, so the cleanup announces a layout change
        // instead.
        isTimed_ = false;
        avRecorder_->stop();  // the recorder's completion does the rest
        return;
    }
    recordButton_->setImage(stopRecordImage_);
    recordingView_->setHidden(false);
    // The session is switched to recording and activated before the recorder starts.
    // leaveRecordingSession undoes both.
    AudioSession::shared().setCategory(AudioSession::Category::Record);
    AudioSession::shared().setActive(true);
    // With a duration, the recorder stops by itself and reports through
    // audioRecorderDidFinishRecording.
    const bool started = duration_ ? avRecorder_->recordForDuration(*duration_) : avRecorder_->record();
    if (!started) {
        // No result is stored, so dismissAudioView answers with this code.
        errorCode_ = PGCapture::kInternalError;
        dismissAudioView();
        return;
    }
    // Set again on each start, because a manual stop clears it.
    isTimed_ = duration_.has_value();
    timerLabel_->setText(formatTime(0));
    updateTimer_ = platform::RunLoop::every(kUpdateSeconds, whileAlive(&AudioRecorderViewController::updateTime));
    // Done stays off while recording, so no result can be sent for a file still being written.
    doneButton_->setEnabled(false);
    announce(AccessibilityNotification::LayoutChanged);
}

void AudioRecorderViewController::updateTime() {
    // Truncated to whole seconds: 59.9 shows as 0:59.
    if (avRecorder_) timerLabel_->setText(formatTime(static_cast<int>(avRecorder_->currentTime())));
}

// 5 gives "0:05", 75 gives "1:15", 3600 gives "60:00"; minutes are not wrapped into hours.
std::string AudioRecorderViewController::formatTime(int seconds) {
    char text[32];
    if (seconds < 60) std::snprintf(text, sizeof text, "0:%02d", seconds);
    else std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

void AudioRecorderViewController::stopRecordingCleanup() {
    // The recorder has usually stopped already when its callbacks call this; the check makes a
    // second stop unnecessary.
    if (avRecorder_ && avRecorder_->isRecording()) avRecorder_->stop();
    recordButton_->setImage(recordImage_);
    recordingView_->setHidden(true);
    doneButton_->setEnabled(true);
    leaveRecordingSession();
    // The lambda captures nothing, so the delayed announcement still plays if the screen has gone.
    if (isTimed_) {
        platform::RunLoop::after(kAnnounceDelaySeconds, [] {
            announce(AccessibilityNotification::Announcement, "timed recording complete");
        });
    } else {
        announce(AccessibilityNotification::LayoutChanged);
    }
}

// Runs after a manual stop, after a timed stop, or after a stop from commandWillGo or the
// destructor. It only stores the result; Done sends it, and a later recording replaces it.
void AudioRecorderViewController::audioRecorderDidFinishRecording(audio::Recorder& recorder, bool successfully) {
    stopTimer();
    stopRecordingCleanup();
    if (successfully) {
        resultString_ = PGCapture::mediaFileScript(recorder.url(), std::string(kRecordingType), callbackId_);
    } else {
        resultString_ = PGCapture::errorScript(callbackId_, PGCapture::kInternalError);
    }
}

// Unlike a finish, an encoding error closes the screen at once.
void AudioRecorderViewController::audioRecorderEncodeErrorDidOccur(audio::Recorder&, const std::string&) {
    stopTimer();
    isTimed_ = false;  // it did not reach its duration
    stopRecordingCleanup();
    resultString_ = PGCapture::errorScript(callbackId_, PGCapture::kInternalError);
    dismissAudioView();
}

void AudioRecorderViewController::dismissAudioView() {
    // One result per call: a second Done, or a late finish, sends nothing more.
    if (dismissed_) return;
    dismissed_ = true;
    if (command_) command_->dismissRecorder(*this);
    // When nothing is stored, the answer depends on errorCode_: kNoMediaFiles for a Done without a
    // recording, kInternalError after a failed open or start.
    if (!resultString_) resultString_ = PGCapture::errorScript(callbackId_, errorCode_);
    // Detaching the delegate before the release keeps a late callback from reaching this
    // controller.
    if (avRecorder_) avRecorder_->setDelegate({});
    avRecorder_.reset();
    leaveRecordingSession();
    announce(AccessibilityNotification::ScreenChanged);
    // After commandWillGo, command_ is null and the result is dropped.
    if (command_) {
        command_->setInUse(false);
        command_->writeJavascript(*resultString_);
    }
}

void AudioRecorderViewController::commandWillGo() {
    // Stopping may call audioRecorderDidFinishRecording, which only stores a result; with command_
    // null, nothing is written afterwards.
    if (avRecorder_ && avRecorder_->isRecording()) avRecorder_->stop();
    command_ = nullptr;
}

std::function<void()> AudioRecorderViewController::whileAlive(void (AudioRecorderViewController::*operation)()) {
    // Holds the controller weakly. When the lock fails the call does nothing, and otherwise the
    // member is called on the locked pointer.
    return [weak = weak_from_this(), operation] {
        if (const auto self = std::static_pointer_cast<AudioRecorderViewController>(weak.lock())) (*self.*operation)();
    };
}

void AudioRecorderViewController::stopTimer() {
    if (updateTimer_) platform::RunLoop::cancel(updateTimer_);
    // Zeroed so that a second call, from a delegate callback and then the destructor, cancels
    // nothing twice.
    updateTimer_ = 0;
}

// Called from both cleanup and dismissal; repeating it sets the same state.
void AudioRecorderViewController::leaveRecordingSession() {
    AudioSession::shared().setCategory(AudioSession::Category::PlayAndRecord);
    AudioSession::shared().setActive(false);
}
