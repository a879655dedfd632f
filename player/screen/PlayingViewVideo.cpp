#include "player/screen/PlayingView.h"

#include "platform/media/Video.h"

void PlayingView::getPodcastName(const std::string& address) {
    const auto slash = address.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        podcastName.clear();
        return;
    }
    const std::string element = address.substr(slash + 1);
    podcastName = element.substr(0, element.find('.'));
}

void PlayingView::playVideo(const std::string& address) {
    if (adPlayer.load() || videoPlayer.load() || isPlaying()) {
        firePlayerEvent("vantoro.player.podcast.busy");
        return;
    }
    getPodcastName(address);
    // Nothing could play it: the page hears the video is over, as after a failed one.
    firePlayerEvent(startVideo(address) ? "vantoro.player.podcast.start" : "vantoro.player.podcast.stop");
}

bool PlayingView::startVideo(const std::string& address) {
    auto video = platform::media::Video::create(address);
    if (!video) return false;
    std::weak_ptr<View> weak = weak_from_this();
    const auto finished = [weak] {
        if (const auto screen = std::static_pointer_cast<PlayingView>(weak.lock())) screen->videoFinishedCallback();
    };
    video->setOnFinished(finished);
    // A video that fails ends as the movie player's does: with its end of playback.
    video->setOnError([finished](const std::string&) { finished(); });
    videoPlayer.store(video);
    if (video->play()) return true;
    closeVideo();
    return false;
}

void PlayingView::videoFinishedCallback() {
    if (!videoPlayer.load()) return;
    closeVideo();
    firePlayerEvent("vantoro.player.podcast.stop");
}

// The picture goes away with the player; no event.
void PlayingView::closeVideo() {
    if (const auto video = videoPlayer.exchange(nullptr)) video->stop();
}
