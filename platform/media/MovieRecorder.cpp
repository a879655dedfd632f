/*
 * Records the camera frames and microphone sound it is handed into a QuickTime movie through a
 * GStreamer pipeline that is built from a text description. The first non-empty frame builds and
 * starts the pipeline, and that frame's size becomes the video size for the whole movie. After
 * that, a run-loop timer keeps repeating the newest frame and pulls in captured sound. Timestamps
 * are counted from how many frames have been pushed, not read from the clock. finish() sends
 * end-of-stream and waits for the muxer to complete the file. stop() and the destructor drop the
 * pipeline without completing the file.
 */
#include "platform/media/MovieRecorder.h"

#include "platform/audio/CaptureSource.h"
#include "platform/runtime/Log.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <vector>

namespace platform::media {
namespace {

constexpr int kSampleRate = 44100;
// How long finish() waits for end-of-stream or an error on the bus before it gives up on the file.
constexpr GstClockTime kFinishTimeout = 20 * GST_SECOND;
// isAvailable() checks only these factories; the queue elements in the pipeline description are
// not looked up.
constexpr const char* kElements[] = {"appsrc", "videoconvert", "jpegenc", "audioconvert", "qtmux", "filesink"};

bool gstreamerReady() {
    // A static local, so gst_init_check runs once, on the first call, and every later call reuses
    // its answer.
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    return ready;
}

// Turns a count of frames or samples into nanoseconds without 64-bit overflow, rounding down; for
// example, frame 3 at 10 per second gives 0.3 s, and 4410 samples at 44100 give 0.1 s.
GstClockTime timeOf(std::uint64_t count, std::uint64_t perSecond) {
    return gst_util_uint64_scale(count, GST_SECOND, perSecond);
}

}  // namespace

struct MovieRecorder::Pipeline {
    GstElement* pipeline = nullptr;
    GstAppSrc* video = nullptr;
    GstAppSrc* sound = nullptr;

    // The pipeline is set to NULL before any unref so its streaming threads stop first; the two
    // app sources are refs from gst_bin_get_by_name and are released here.
    ~Pipeline() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        if (video) gst_object_unref(video);
        if (sound) gst_object_unref(sound);
        gst_object_unref(pipeline);
    }
};

bool MovieRecorder::isAvailable() {
    if (!gstreamerReady()) return false;
    for (const char* name : kElements) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) return false;
        gst_object_unref(factory);
    }
    return true;
}

MovieRecorder::MovieRecorder(std::filesystem::path file) : file_(std::move(file)) {}

// pipeline_ is only set between a successful start() and finish() or stop(), so only an unfinished
// movie reaches the removal.
MovieRecorder::~MovieRecorder() {
    if (!pipeline_) return;
    stop();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

void MovieRecorder::addFrame(const ui::RgbImage& frame) {
    // After a failed start, every later frame is ignored, so no new pipeline is tried.
    if (failed_ || frame.empty()) return;
    if (!pipeline_) {
        failed_ = !start(frame);
        return;
    }
    // A frame only replaces frame_ here; it is pushed on the next tick, and a frame of another
    // size is dropped because the caps are fixed at the first frame's size.
    if (frame.width == frame_.width && frame.height == frame_.height) frame_ = frame;
}

bool MovieRecorder::start(const ui::RgbImage& first) {
    if (!isAvailable()) return false;
    // Sound is optional: without a capture source, the description has no sound branch and
    // pipeline_->sound stays null.
    const bool withSound = (sound_ = audio::CaptureSource::open(kSampleRate, 1)) != nullptr;
    std::string description =
        "appsrc name=video format=time caps=video/x-raw,format=RGB,width=" + std::to_string(first.width) +
        ",height=" + std::to_string(first.height) + ",framerate=" + std::to_string(kFramesPerSecond) +
        "/1 ! videoconvert ! jpegenc ! queue ! qtmux name=mux ! filesink name=file";
    if (withSound) {
        description += " appsrc name=sound format=time caps=audio/x-raw,format=S16LE,layout=interleaved,rate=" +
                       std::to_string(kSampleRate) + ",channels=1 ! audioconvert ! queue ! mux.";
    }
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch may return a pipeline and also set an error; both cases count as failure
    // and both are freed.
    if (!pipeline || error) {
        logError("movie: cannot build the recorder: %s", error ? error->message : "unknown error");
        if (error) g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    pipeline_ = std::make_unique<Pipeline>();
    pipeline_->pipeline = pipeline;
    pipeline_->video = GST_APP_SRC(gst_bin_get_by_name(GST_BIN(pipeline), "video"));
    if (withSound) pipeline_->sound = GST_APP_SRC(gst_bin_get_by_name(GST_BIN(pipeline), "sound"));
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    g_object_set(sink, "location", file_.c_str(), nullptr);
    gst_object_unref(sink);
    // Resetting pipeline_ runs the Pipeline destructor, which also releases the video and sound
    // refs taken above.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        logError("movie: cannot start recording into %s", file_.c_str());
        pipeline_.reset();
        return false;
    }
    frame_ = first;
    startTime_ = RunLoop::nowNanoseconds();
    if (sound_) sound_->start();
    // The first frame goes out at once with timestamp 0, before the timer's first tick.
    pushFrame();
    timer_ = RunLoop::every(1.0 / kFramesPerSecond, [this] { tick(); });
    return true;
}

// Catches up with the clock: the frames and the sound due by now.
void MovieRecorder::tick() {
    // Frames are pushed until their count passes due, so a late tick pushes several copies of the
    // newest frame, each 0.1 s apart.
    const std::uint64_t due = RunLoop::periodsSince(startTime_, kFramesPerSecond);
    while (framesPushed_ <= due) pushFrame();
    pushSound();
}

void MovieRecorder::pushFrame() {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frame_.pixels.size(), nullptr);
    gst_buffer_fill(buffer, 0, frame_.pixels.data(), frame_.pixels.size());
    // The timestamp comes from the frame's index and not from the clock, so frame n is always at n
    // tenths of a second.
    GST_BUFFER_PTS(buffer) = timeOf(framesPushed_, kFramesPerSecond);
    GST_BUFFER_DURATION(buffer) = timeOf(1, kFramesPerSecond);
    ++framesPushed_;
    // The appsrc takes ownership of the buffer.
    gst_app_src_push_buffer(pipeline_->video, buffer);
}

void MovieRecorder::pushSound() {
    if (!sound_ || !pipeline_->sound) return;
    std::vector<std::int16_t> pcm;
    // The capture is mono, so the sample count equals the frame count; for example, 4410 samples
    // make 8820 bytes and 0.1 s.
    const std::size_t frames = sound_->read(pcm);
    if (frames == 0) return;
    const std::size_t bytes = pcm.size() * sizeof(std::int16_t);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, pcm.data(), bytes);
    GST_BUFFER_PTS(buffer) = timeOf(soundFramesPushed_, kSampleRate);
    GST_BUFFER_DURATION(buffer) = timeOf(frames, kSampleRate);
    soundFramesPushed_ += frames;
    gst_app_src_push_buffer(pipeline_->sound, buffer);
}

bool MovieRecorder::finish() {
    if (!pipeline_) return false;
    // tick() runs first so that the frames and sound due by now are in the file before the timer
    // is cancelled.
    tick();
    RunLoop::cancel(timer_);
    timer_ = 0;
    if (sound_) sound_->stop();
    // The capture is stopped first, so this read collects what remained buffered.
    pushSound();
    gst_app_src_end_of_stream(pipeline_->video);
    if (pipeline_->sound) gst_app_src_end_of_stream(pipeline_->sound);
    GstBus* bus = gst_element_get_bus(pipeline_->pipeline);
    // EOS reaches the bus only after qtmux has written out the file; an ERROR or a timeout counts
    // as an incomplete movie.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, kFinishTimeout, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool complete = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!complete) logError("movie: %s could not be completed", file_.c_str());
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    pipeline_.reset();
    if (!complete) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    return complete;
}

// Sends no end-of-stream, so the file is left unfinished; the destructor then removes it.
void MovieRecorder::stop() {
    RunLoop::cancel(timer_);
    timer_ = 0;
    if (sound_) sound_->stop();
    pipeline_.reset();
}

}  // namespace platform::media
