/*
 * Loads each track's cover picture on a detached worker thread. A copy already kept in the
 * listener's folder is read first; otherwise the image URL is fetched, decoded and written beside
 * the track's file. Results go into the track's original image, and the screen is told through a
 * main-thread post that holds it only by weak pointer, so a closed screen is skipped. A downloaded
 * picture not of the cover size is first shown as it is, then scaled on the main thread after a
 * delay and written over its file. getImageForTrack picks what each cover view draws, falling back
 * to fixed pictures for live, unheard, loading or missing artwork.
 */
#include "player/screen/PlayingView.h"

#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Threads.h"
#include "player/engine/Player.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// A downloaded cover that is not of the cover size is drawn as it is this long, then scaled.
constexpr double kScaleDelaySeconds = 10.0;
// Far above any cover picture, so that only a server that never stops sending is cut off.
constexpr std::int64_t kMaxCoverBytes = std::int64_t{8} << 20;

// The same cover named two ways: basealbum is the path below strBase, starting with a slash, and
// albumfile joins strBase to it. The track stores both only after the file has been written.
struct CoverFile {
    std::string basealbum;  // below the Documents folder
    std::string albumfile;  // full path
};

// The listener's folder, the only place covers are read from and written to.
std::filesystem::path coverRoot() {
    const auto values = PlayingView::serviceValues();
    // An empty strBase gives an empty root, which makes isCoverFile refuse every file.
    if (values.strBase.empty()) return {};
    return std::filesystem::path(values.strBase) / values.strUID;
}

bool isCoverFile(const std::string& file) {
    const auto root = coverRoot();
    // A file is refused when there is no root, no file name, or the file lies outside
    // strBase/strUID; each refusal is logged.
    if (root.empty() || file.empty() || !platform::Files::isUnder(root, file)) {
        VTLog("PlayingView: cover path refused: %s", file.c_str());
        return false;
    }
    return true;
}

// The track's cover file beside its track file, with its station folder made.
std::optional<CoverFile> coverFileOf(XMLTrack& track) {
    const auto values = PlayingView::serviceValues();
    if (values.strBase.empty()) return std::nullopt;
    // Covers are grouped by station id: station 42 puts the file under strBase/strUID/42/.
    const std::string station = std::to_string(track.stationid.load());
    std::error_code error;
    // Failures to make the folder land in error and are not checked here; a missing folder shows
    // up later as a failed, logged write.
    std::filesystem::create_directories(values.strBase + "/" + values.strUID + "/" + station + "/", error);
    CoverFile cover;
    cover.basealbum = "/" + values.strUID + "/" + station + "/" + Player::trackFileName(track) + ".x";
    cover.albumfile = values.strBase + "/" + cover.basealbum;
    // The built path is checked against the root, so a track file name that leads out of the
    // listener's folder yields no cover at all.
    if (!isCoverFile(cover.albumfile)) return std::nullopt;
    return cover;
}

std::shared_ptr<platform::ui::Image> loaded(platform::ui::Image image) {
    // A picture that failed to read or decode is empty and becomes null, so callers test one
    // pointer for both failures.
    if (image.empty()) return nullptr;
    return std::make_shared<platform::ui::Image>(std::move(image));
}

// Covers changed, told as the engine's events are. The screen is reached on the main thread
// only, so that a worker never holds it last.
void coversChanged(const std::weak_ptr<PlayingView>& screen) {
    platform::RunLoop::post([screen] {
        if (const auto shown = screen.lock()) shown->processEvent(PlayerEventCoversChanged, -1);
    });
}

platform::HttpResponse fetch(const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    // Replies are capped at kMaxCoverBytes, 8 << 20 = 8,388,608 bytes.
    request.maxBodyBytes = kMaxCoverBytes;
    return platform::Http::send(request);
}

std::weak_ptr<PlayingView> weakScreen(PlayingView& screen) {
    // The screen must already be owned by a shared_ptr; otherwise shared_from_this has no owner to
    // share.
    return std::static_pointer_cast<PlayingView>(screen.shared_from_this());
}

}  // namespace

void PlayingView::startCoverWorker(std::shared_ptr<XMLTrack> track) {
    // A null track starts nothing. The thread keeps the track alive through its shared_ptr, but
    // holds the screen only weakly.
    if (!track) return;
    platform::Threads::detach([screen = weakScreen(*this), track] { coverWorker(screen, track); }, "coverWorker");
}

void PlayingView::coverWorker(std::weak_ptr<PlayingView> screen, const std::shared_ptr<XMLTrack>& track) {
    const std::string url = track->imageurl;
    // A track with no image URL gets no worker result, even if a cover file for it exists on disk.
    if (url.empty()) return;
    const auto cover = coverFileOf(*track);
    if (!cover) return;

    std::error_code error;
    // A cover kept from an earlier fetch is read from disk instead of fetched again; an error from
    // exists counts as no file.
    if (std::filesystem::exists(cover->albumfile, error)) {
        // A file that no longer decodes is fetched again below.
        if (auto image = loaded(Image::read(cover->albumfile))) {
            track->original = std::move(image);
            coversChanged(screen);
            return;
        }
    }

    const platform::HttpResponse reply = fetch(url);
    // A failed status, an empty body or bytes that do not decode all give a null image.
    auto image = reply.ok() && !reply.body.empty() ? loaded(Image::decode(reply.body, url)) : nullptr;
    if (!image) {
        // No further attempts: the track shows that its artwork is unavailable.
        VTLog("PlayingView: no cover from %s (status %ld) %s", url.c_str(), reply.status, reply.error.c_str());
        // Clearing the URL makes getImageForTrack show the unavailable picture instead of the
        // loading one.
        track->imageurl = std::string();
        coversChanged(screen);
        return;
    }
    // The raw downloaded bytes are written, not a re-encoding. The track records the paths only
    // when the write succeeded, so delayScaler later overwrites only a file that was kept.
    if (platform::Files::writeAtomic(cover->albumfile, reply.body)) {
        track->basealbum = cover->basealbum;
        track->albumfile = cover->albumfile;
    } else {
        VTLog("PlayingView: cover not kept: %s", cover->albumfile.c_str());
    }
    // The size is read before the image is moved into the track, because image no longer holds it
    // afterwards.
    const bool coverSized = image->width() == kCoverSize && image->height() == kCoverSize;
    track->original = std::move(image);
    if (!coverSized) {
        // postAndWait holds the worker until the main thread has set the scaling timer, and only
        // then is coversChanged posted.
        platform::RunLoop::postAndWait([screen, track] {
            if (const auto shown = screen.lock()) shown->predelayScaler(track);
        });
    }
    coversChanged(screen);
}

void PlayingView::predelayScaler(const std::shared_ptr<XMLTrack>& track) {
    // The timer holds the screen weakly; if the screen is gone when it fires, nothing is scaled.
    platform::RunLoop::after(kScaleDelaySeconds, [screen = weakScreen(*this), track] {
        if (const auto shown = screen.lock()) shown->delayScaler(track);
    });
}

void PlayingView::delayScaler(const std::shared_ptr<XMLTrack>& track) {
    const auto original = track->original.get();
    // There is nothing to scale when no image has been loaded for the track.
    if (!original) return;
    auto scaled = scaleImage(*original);
    track->original = scaled;
    // Over the file only: a list deleted meanwhile took its covers with it.
    const std::string file = track->albumfile;
    std::error_code error;
    // An empty albumfile, as left when the download could not be written, is refused by
    // isCoverFile, so only the in-memory image is scaled.
    const bool kept = isCoverFile(file) && std::filesystem::is_regular_file(file, error);
    if (kept && !platform::Files::writeAtomic(file, scaled->encodePng()))
        VTLog("PlayingView: scaled cover not kept: %s", file.c_str());
    coversChanged(weakScreen(*this));
}

std::shared_ptr<PlayingView::Image> PlayingView::scaleImage(const Image& image) {
    // Both scalers take iconLock, so only one scaling runs at a time, whichever thread calls.
    std::lock_guard hold(iconLock);
    return std::make_shared<Image>(image.scaled(kCoverSize, kCoverSize));
}

std::shared_ptr<PlayingView::Image> PlayingView::scaleIcon(const Image& image) {
    std::lock_guard hold(iconLock);
    return std::make_shared<Image>(image.scaled(kIconSize, kIconSize));
}

void PlayingView::getAllCovers() {
    // Nothing is fetched with no list or with an offline list.
    if (!currentTracklist || currentTracklist->offline) return;
    const auto tracks = currentTracklist->tracks();
    // The list is walked from last to first, so workers for the end of the list are started first.
    for (auto track = tracks.rbegin(); track != tracks.rend(); ++track) {
        // A track gets a worker when it has a kept file or a URL and no image loaded yet.
        const bool hasCover = !(*track)->albumfile.get().empty() || !(*track)->imageurl.get().empty();
        if (hasCover && !(*track)->original.get()) startCoverWorker(*track);
    }
}

PlayingView::ImagePointer PlayingView::getImageForTrack(const std::shared_ptr<XMLTrack>& track) const {
    if (!track) return nullptr;
    // Order matters: live and back markers, then delayed or unheard tracks, take precedence over
    // any loaded cover.
    if (track->skylive) return images.mySkyLive;
    if (track->skyback) return images.mySkyBack;
    if (track->delayed || !track->listened) return images.myUnknown;
    if (auto original = track->original.get()) return original;
    // Podcast and video lists fall back to the list's own cover when the track has none.
    const bool listCover = currentTracklist && (currentTracklist->podcasting || currentTracklist->video);
    if (listCover) {
        if (auto original = currentTracklist->original.get()) return original;
    }
    // Loading is shown while a URL is still set for the track, or for such a list; a failed fetch
    // clears the track's URL, which turns this into unavailable.
    const bool expected = (listCover && !currentTracklist->imageurl.get().empty()) || !track->imageurl.get().empty();
    return expected ? images.myLoading : images.myUnavailable;
}

void PlayingView::imageWorker(const std::string& url) { fetch(url); }
