/*
 * Asks GStreamer's discoverer, with a ten-second timeout, what a media file holds: its duration in
 * seconds, the size of its first video stream and the bitrate of its first audio stream. The init,
 * URI, discoverer and result steps each run only when the one before succeeded, and they share one
 * GError. Each object created on the way is released at the end, and a failure gives nullopt.
 */
#include "platform/media/MediaInfo.h"

#include "platform/runtime/Log.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

namespace platform::media {
namespace {

constexpr GstClockTime kDiscoverTimeout = 10 * GST_SECOND;

// The first stream of a list the discoverer gave, or null; the list is freed.
template <class Info>
Info* takeFirst(GList* streams) {
    // The first stream gets its own reference before the list and the references it holds are
    // freed, so the caller must unref the stream it receives.
    Info* first = streams ? static_cast<Info*>(g_object_ref(streams->data)) : nullptr;
    gst_discoverer_stream_info_list_free(streams);
    return first;
}

}  // namespace

std::optional<MediaInfo> discoverMedia(const std::filesystem::path& file) {
    // A failed GStreamer initialisation gives nullopt without logging anything.
    if (!gst_init_check(nullptr, nullptr, nullptr)) return std::nullopt;
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(file.c_str(), &error);
    GstDiscoverer* discoverer = uri ? gst_discoverer_new(kDiscoverTimeout, &error) : nullptr;
    GstDiscovererInfo* info = discoverer ? gst_discoverer_discover_uri(discoverer, uri, &error) : nullptr;
    const bool readable = info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK;
    if (!readable) logError("media: cannot read %s: %s", file.c_str(), error ? error->message : "no media found");
    std::optional<MediaInfo> result;
    if (readable) {
        MediaInfo media;
        // Nanoseconds are converted to seconds; 90 500 000 000 ns gives 90.5.
        media.duration = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        if (auto* video = takeFirst<GstDiscovererVideoInfo>(gst_discoverer_info_get_video_streams(info))) {
            media.width = int(gst_discoverer_video_info_get_width(video));
            media.height = int(gst_discoverer_video_info_get_height(video));
            g_object_unref(video);
        }
        if (auto* audio = takeFirst<GstDiscovererAudioInfo>(gst_discoverer_info_get_audio_streams(info))) {
            // A bitrate of zero leaves media.bitrate at its default.
            if (const unsigned bitrate = gst_discoverer_audio_info_get_bitrate(audio)) media.bitrate = bitrate;
            g_object_unref(audio);
        }
        result = media;
    }
    if (info) gst_discoverer_info_unref(info);
    if (discoverer) g_object_unref(discoverer);
    g_free(uri);
    if (error) g_error_free(error);
    return result;
}

}  // namespace platform::media
