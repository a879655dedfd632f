#include "platform/media/Video.h"

#include "platform/audio/Device.h"
#include "platform/audio/PcmOutput.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/View.h"

#include <gdk/gdkkeysyms.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <vector>

namespace platform::media {

namespace {

// The sound decoded ahead of what is heard: enough to ride out a busy moment, little enough
// that a stop is heard at once.
constexpr double kSoundAheadSeconds = 0.5;

bool videoGstreamerReady() {
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    return ready;
}

// Only web addresses and files of this machine: a file: URL or another scheme would let a page
// reach what GStreamer can open (devices, other protocols).
std::string playableUri(const std::string& address) {
    if (Url::parse(address)) return isWebAddress(address) ? address : std::string();
    const std::filesystem::path path(address);
    std::error_code error;
    if (!path.is_absolute() || !std::filesystem::is_regular_file(path, error)) return {};
    gchar* uri = gst_filename_to_uri(address.c_str(), nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

}  // namespace

// The GStreamer and GTK side of one playback.
struct Video::Pipeline {
    GstElement* playbin = nullptr;
    GstElement* soundSink = nullptr;  // our appsink, owned by playbin
    guint busWatch = 0;
    GtkWidget* window = nullptr;  // the full-screen picture on GTK
    audio::Device::WatchId soundWatch = 0;

    // The device's audio thread feeds the output; the main thread starts and stops it.
    std::mutex soundLock;
    audio::PcmOutput output;
    bool soundStarted = false;  // a stopped appsink counts as ended: only what has begun can end
    bool drainReported = false;
};

namespace {

GstElement* makeSoundSink() {
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!sink) return nullptr;
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,channels=[1,2]");
    // The device takes the sound as fast as it plays it: the appsink holds a few buffers and
    // then holds the decoder back.
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 8u, "drop", FALSE, nullptr);
    gst_caps_unref(caps);
    return sink;
}

// The picture sink and, on GTK, the modal full-screen window that shows it.
GstElement* makePictureSink(GtkWidget*& window) {
    if (ui::backend() == ui::Backend::Gtk) {
        if (GstElement* sink = gst_element_factory_make("gtksink", nullptr)) {
            GtkWidget* picture = nullptr;
            g_object_get(sink, "widget", &picture, nullptr);
            window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(window), "Video");
            gtk_window_set_modal(GTK_WINDOW(window), TRUE);
            if (ui::Window* main = ui::Window::keyWindow()) {
                gtk_window_set_transient_for(GTK_WINDOW(window), ui::gtkWindowOf(*main));
            }
            gtk_container_add(GTK_CONTAINER(window), picture);
            g_object_unref(picture);
            return sink;
        }
        logError("video: no gtksink (gstreamer1.0-gtk3); the picture is not shown");
    }
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (sink) g_object_set(sink, "sync", FALSE, nullptr);
    return sink;
}

// Heap boxes of the weak pointer that GLib callbacks carry.
using WeakVideo = std::weak_ptr<Video>;
void deleteWeak(gpointer data) { delete static_cast<WeakVideo*>(data); }

}  // namespace

std::shared_ptr<Video> Video::create(const std::string& address) {
    if (!videoGstreamerReady()) {
        logError("video: GStreamer could not be set up");
        return nullptr;
    }
    std::string uri = playableUri(address);
    if (uri.empty()) {
        logError("video: refused %s: only http and https addresses and local files play", address.c_str());
        return nullptr;
    }
    return std::shared_ptr<Video>(new Video(std::move(uri)));
}

Video::Video(std::string uri) : uri_(std::move(uri)) {}

Video::~Video() { stop(); }

bool Video::play() {
    if (pipeline_) return true;
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* soundSink = makeSoundSink();
    GstElement* pictureSink = makePictureSink(pipeline->window);
    if (!pipeline->playbin || !soundSink || !pictureSink) {
        logError("video: the GStreamer playback elements are missing");
        for (GstElement* element : {pipeline->playbin, soundSink, pictureSink}) {
            if (element) gst_object_unref(gst_object_ref_sink(element));
        }
        if (pipeline->window) gtk_widget_destroy(pipeline->window);
        return false;
    }
    pipeline->soundSink = soundSink;
    g_object_set(pipeline->playbin, "uri", uri_.c_str(), "audio-sink", soundSink, "video-sink", pictureSink, nullptr);
    streamEnded_ = false;
    soundDrained_ = false;
    framesWritten_ = 0;

    GstBus* bus = gst_element_get_bus(pipeline->playbin);
    pipeline->busWatch = gst_bus_add_watch_full(
        bus, G_PRIORITY_DEFAULT,
        [](GstBus*, GstMessage* message, gpointer data) -> gboolean {
            const auto self = static_cast<WeakVideo*>(data)->lock();
            if (!self) return G_SOURCE_CONTINUE;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
                self->streamEnded();
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const std::string text = error ? error->message : "unknown error";
                g_clear_error(&error);
                self->fail(text);
            }
            return G_SOURCE_CONTINUE;
        },
        new WeakVideo(weak_from_this()), deleteWeak);
    gst_object_unref(bus);

    if (pipeline->window) {
        const auto closed = +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            // Closing the picture ends the video, as the movie player's Done button does.
            if (const auto self = static_cast<WeakVideo*>(data)->lock()) self->finish();
            return TRUE;
        };
        g_signal_connect_data(pipeline->window, "delete-event", G_CALLBACK(closed), new WeakVideo(weak_from_this()),
                              [](gpointer data, GClosure*) { deleteWeak(data); }, GConnectFlags(0));
        const auto key = +[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            if (event->keyval != GDK_KEY_Escape) return FALSE;
            if (const auto self = static_cast<WeakVideo*>(data)->lock()) self->finish();
            return TRUE;
        };
        g_signal_connect_data(pipeline->window, "key-press-event", G_CALLBACK(key), new WeakVideo(weak_from_this()),
                              [](gpointer data, GClosure*) { deleteWeak(data); }, GConnectFlags(0));
        gtk_window_fullscreen(GTK_WINDOW(pipeline->window));
        gtk_widget_show_all(pipeline->window);
    }

    {
        std::lock_guard hold(pipeline->soundLock);
        pipeline->output.play();
    }
    Pipeline* sound = pipeline.get();
    pipeline_ = std::move(pipeline);
    sound->soundWatch = audio::Device::shared().watch([this, sound] { checkSound(*sound); });
    audio::Device::shared().wake();
    if (gst_element_set_state(sound->playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The bus carries the reason; the error callback follows from there.
        VTLog("video: %s did not start", uri_.c_str());
    }
    return true;
}

// On the device's audio thread: keeps the output fed from the appsink, and reports once the
// last of the sound has been heard.
void Video::checkSound(Pipeline& pipeline) {
    std::lock_guard hold(pipeline.soundLock);
    if (pipeline.drainReported) return;
    auto* sink = GST_APP_SINK(pipeline.soundSink);
    std::uint64_t ahead = 0;
    while (true) {
        const std::uint64_t pending = pipeline.output.framesWritten() - pipeline.output.framesPlayed();
        if (ahead > 0 && pending >= ahead) break;
        GstSample* sample = gst_app_sink_try_pull_sample(sink, 0);
        if (!sample) break;
        int rate = 0;
        int channels = 0;
        const GstStructure* format = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(format, "rate", &rate);
        gst_structure_get_int(format, "channels", &channels);
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (rate > 0 && channels > 0 && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const std::size_t frames = map.size / sizeof(std::int16_t) / std::size_t(channels);
            pipeline.output.write(reinterpret_cast<const std::int16_t*>(map.data), frames, rate, channels);
            gst_buffer_unmap(buffer, &map);
            framesWritten_ = pipeline.output.framesWritten();
            pipeline.soundStarted = true;
            ahead = std::uint64_t(kSoundAheadSeconds * rate);
        }
        gst_sample_unref(sample);
    }
    if (!pipeline.soundStarted || !gst_app_sink_is_eos(sink)) return;
    if (pipeline.output.framesPlayed() < pipeline.output.framesWritten()) return;
    pipeline.drainReported = true;
    platform::RunLoop::post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->soundDrained();
    });
}

void Video::streamEnded() {
    streamEnded_ = true;
    finishIfPlayedOut();
}

void Video::soundDrained() {
    soundDrained_ = true;
    finishIfPlayedOut();
}

// The stream ends on the bus when every sink has taken its last buffer; the sound still has
// to be heard.
void Video::finishIfPlayedOut() {
    if (!pipeline_ || !streamEnded_) return;
    gint soundStreams = 0;
    g_object_get(pipeline_->playbin, "n-audio", &soundStreams, nullptr);
    if (soundStreams > 0 && !soundDrained_) return;
    finish();
}

void Video::fail(const std::string& message) {
    if (!pipeline_) return;
    logError("video: %s: %s", uri_.c_str(), message.c_str());
    const auto self = shared_from_this();
    stop();
    if (onError_) onError_(message);
}

void Video::finish() {
    if (!pipeline_) return;
    const auto self = shared_from_this();
    stop();
    if (onFinished_) onFinished_();
}

void Video::stop() {
    if (!pipeline_) return;
    auto pipeline = std::move(pipeline_);
    if (pipeline->soundWatch) audio::Device::shared().unwatch(pipeline->soundWatch);
    g_source_remove(pipeline->busWatch);
    gst_element_set_state(pipeline->playbin, GST_STATE_NULL);
    gst_object_unref(pipeline->playbin);
    if (pipeline->window) gtk_widget_destroy(pipeline->window);
    std::lock_guard hold(pipeline->soundLock);
    pipeline->output.stop();
}

}  // namespace platform::media
