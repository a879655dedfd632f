/*
 * Turns the centred track and its neighbours into what the playing screen shows: the progress bar
 * and its play position, the three covers with their reflections, the live marker and the panning
 * metadata line. refresh updates the progress and tells the master controller which track is
 * playing. repaint sets covers and text under uiLock, and resetMirror rebuilds the reflections
 * from whatever getImageForTrack returns. Byte lengths, bit rates and colour strings from the
 * station are turned here into seconds, fractions and RGB values.
 */
#include "player/screen/PlayingView.h"

#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/script/AsciiText.h"
#include "player/engine/Player.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

using platform::ui::GreyImage;
using platform::ui::Image;
using platform::ui::PixelRect;

namespace {

// The length a track has while the station has not said it.
constexpr std::int64_t kUnknownLength = 999999999;
// 900 s of audio per kbit/s of bit rate.
constexpr std::int64_t kUnknownLengthBytesPerKbit = 115200;
// Bit rates that say nothing about the playing time.
constexpr int kNoBitrate = 0;
// Either value makes addTimeline return the bare title; 0 would also be a divisor there.
constexpr int kAnyBitrate = 99999;
// The label's width beyond which a smaller font is tried, and the label pans.
constexpr double kPortraitLimit = 320;
constexpr double kLandscapeLimit = 480;
// A label that overshoots its limit by less than this is refitted at the smaller font: 335 wide in
// portrait (limit 320) is refitted, 360 is not.
constexpr double kSmallerFontSlack = 30;
constexpr double kMetadataFont = 16;
constexpr double kMetadataSmallFont = 15;
constexpr double kPanSeconds = 5.0;
constexpr int kPanRepeats = 500000;
// Rows of the cover copied into the reflection, matching kCoverMirror's heights of 26 and 12.
constexpr int kPortraitMirrorHeight = 26;
constexpr int kLandscapeMirrorHeight = 12;

// A grey gradient from 0 at the top row to 1 at the bottom row.
GreyImage AEViewCreateGradientImageA(int width, int height) {
    // Negative sizes become 0, giving an empty gradient instead of a bad allocation.
    GreyImage gradient{std::max(width, 0), std::max(height, 0), {}};
    gradient.samples.resize(std::size_t(gradient.width) * gradient.height);
    for (int y = 0; y < gradient.height; ++y) {
        // Row y gets round(255·y/(h−1)); for h = 3 that is 0, 128, 255. A single row is 0.
        const auto grey = std::uint8_t(gradient.height > 1 ? std::lround(255.0 * y / (gradient.height - 1)) : 0);
        std::fill_n(gradient.samples.begin() + std::ptrdiff_t(y) * gradient.width, gradient.width, grey);
    }
    return gradient;
}

std::shared_ptr<Player> delegatePlayer() {
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    return delegate ? delegate->myPlayer : nullptr;
}

void tellMaster(const XMLTrack* track) {
    const auto master = VantoroViewController::masterViewController();
    if (!master) return;
    if (!track) {
        master->updateTrackInfo(nullptr);
        return;
    }
    const PlayingTrack published = PlayingView::publishedTrack(*track);
    master->updateTrackInfo(&published);
}

}  // namespace

PlayingTrack PlayingView::publishedTrack(const XMLTrack& track) {
    return {track.guidIndex.get(), track.artist.get(), track.title.get(), track.album.get(), track.imageurl.get()};
}

PlayingView::Color PlayingView::makeColor(const std::string& text) {
    std::string hex(platform::trimmed(text));
    // A leading '#' is dropped only when the string has at least six characters: "#1A2B3C" becomes
    // "1A2B3C".
    if (hex.size() >= 6 && hex.front() == '#') hex.erase(0, 1);
    const bool valid = hex.size() == 6 && std::all_of(hex.begin(), hex.end(), [](char c) {
                           return std::isxdigit(static_cast<unsigned char>(c));
                       });
    // Anything other than exactly six hex digits gives opaque black.
    if (!valid) return {0, 0, 0, 1};
    // Each pair is one channel scaled to 0..1: "80" is 128 / 255 ≈ 0.502.
    const auto component = [&](int index) { return std::stoi(hex.substr(std::size_t(index) * 2, 2), nullptr, 16) / 255.0; };
    return {component(0), component(1), component(2), 1.0};
}

void PlayingView::setBackColor(const std::string& back, const std::string& fill, const std::string& done,
                               const std::string& play) {
    if (!myProgress) return;
    // An empty string leaves that colour as it was.
    if (!back.empty()) myProgress->setBackColor(makeColor(back));
    if (!fill.empty()) myProgress->setTintColor(makeColor(fill));
    if (!done.empty()) myProgress->setDoneColor(makeColor(done));
    if (!play.empty()) myProgress->setMarkColor(makeColor(play));
}

std::shared_ptr<XMLTrack> PlayingView::trackAt(int index) const {
    // Negative indices, such as currentIndex − 1 at the first track, give null before the size_t
    // cast, which would turn −1 into a huge index.
    if (!currentTracklist || index < 0) return nullptr;
    return currentTracklist->trackAt(std::size_t(index));
}

void PlayingView::refresh() {
    if (isInBackground() || !myProgress) return;
    const auto track = trackAt(currentIndex);
    if (!track) {
        myProgress->setDone(false);
        myProgress->setProgress(0);
        myProgress->setPosition(-1);
        for (const auto& hidden : {myCoverLeft, myCoverLeftMirror, myCoverRight, myCoverRightMirror, myLive})
            hidden->setHidden(true);
        myCoverCenter->setPicture(images.myUnknown);
        tellMaster(nullptr);
        return;
    }
    std::int64_t length = track->length;
    // Live tracks get a length guessed from their bit rate: 128 kbit/s gives 128 × 115200 =
    // 14,745,600 bytes, so the progress bar still moves.
    if (length == kUnknownLength) length = std::int64_t(track->bitrate) * kUnknownLengthBytesPerKbit;
    const bool cached = track->cached;
    double progress = 0;
    // A zero or negative length leaves progress at 0 and the done state untouched, so there is no
    // division by zero.
    if (length >= 1) {
        myProgress->setDone(cached);
        // Progress counts the bytes past offset: current 3,000,000, offset 1,000,000 and length
        // 8,000,000 give 0.25. A cached track shows as full.
        progress = cached ? 1.0 : double(track->current - track->offset) / double(length);
    }
    myProgress->setProgress(progress);

    const auto player = delegatePlayer();
    // Only the track the player is playing shows a read position, and its jump-to-current button
    // is disabled because that track is already centred.
    if (player && player->getPlayingIndex() == currentIndex) {
        myProgress->setPosition(length >= 1 ? float(double(track->readoff) / double(length)) : -1.0f);
        myCoverCurrent->setEnabled(false);
    } else {
        myProgress->setPosition(-1);
        myCoverCurrent->setEnabled(true);
    }
    if (player) {
        // The master hears of the playing track, which may differ from the centred one.
        if (const auto playing = trackAt(player->getPlayingIndex())) tellMaster(playing.get());
    }
}

std::string PlayingView::addTimeline(const XMLTrack& track) {
    const std::string title = track.title.get();
    const int bitrate = track.bitrate;
    // Uncached tracks, unknown or placeholder bit rates and empty titles get the title alone.
    if (!track.cached || bitrate == kNoBitrate || bitrate == kAnyBitrate || title.empty()) return title;
    // The stations' byte counts run about 2.3% short of the playing time.
    const auto seconds = std::int64_t(double(track.length / bitrate / 128) * 1.023);
    char timeline[48];
    std::snprintf(timeline, sizeof timeline, " (%lld:%02lld)", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return title + timeline;
}

std::optional<std::string> PlayingView::metadataText(const XMLTrack& track) {
    const std::string artist = track.artist.get();
    const bool heard = !track.delayed && track.listened && !artist.empty();
    // Tracks not yet heard show a hint instead of details, or an empty line when there is no
    // artist; skyback tracks skip this.
    if (!heard && !track.skyback) return artist.empty() ? "" : "Tracks become available as you listen.";
    const std::string timeline = addTimeline(track);
    const std::string album = track.album.get();
    // nullopt rather than an empty string makes showMetadata keep the current text, unless a
    // rotation forces a redraw.
    if (artist.empty()) return std::nullopt;
    if (!timeline.empty() && !album.empty()) return artist + " - " + timeline + " - " + album;
    if (!timeline.empty()) return artist + " - " + timeline;
    if (!album.empty()) return artist + " - " + album;
    return artist;
}

void PlayingView::repaint() {
    if (isInBackground() || !myProgress) return;
    std::lock_guard hold(uiLock);
    const auto track = trackAt(currentIndex);
    if (!track) return;
    const auto previous = trackAt(currentIndex - 1);
    const auto next = trackAt(currentIndex + 1);

    myCoverLeft->setHidden(!previous);
    showCover(*myCoverLeft, previous);
    resetMirror();
    showCover(*myCoverCenter, track);

    const bool last = !next;
    // A track is live when its length is the unknown marker or the list is a shoutcast. The marker
    // shows only on the last track, and only when not offline.
    const bool live = track->length == kUnknownLength || currentTracklist->shoutcasting;
    myLive->setHidden(!(live && last && !bOffline));

    showMetadata(metadataText(*track));

    myCoverRight->setHidden(!next);
    showCover(*myCoverRight, next);
}

void PlayingView::showCover(platform::ui::ImageView& cover, const std::shared_ptr<XMLTrack>& track) {
    // For a missing neighbour the old picture stays, and repaint has already hidden that view; the
    // Button form below sets whatever getImageForTrack gives, including null.
    if (track) cover.setPicture(getImageForTrack(track));
}

void PlayingView::showCover(platform::ui::Button& cover, const std::shared_ptr<XMLTrack>& track) {
    cover.setPicture(getImageForTrack(track));
}

void PlayingView::showMetadata(const std::optional<std::string>& text) {
    // With no new text, only a pending rotation redraws, and that clears the label.
    if (!text && !bRotated) return;
    // Text equal to what is shown, ignoring case, is not set again, so repaints do not restart the
    // pan.
    if (text && platform::equalsIgnoringCase(*text, myMetadata->text()) && !bRotated) return;
    bRotated = false;
    myMetadata->setFont(kMetadataFont, true);
    myMetadata->setText(text.value_or(""));
    myScroller->removeAllAnimations();
    myScroller->setContentOffset({0, 0});
    fitMetadata(kMetadataFont);
    const double limit = isPortrait() ? kPortraitLimit : kLandscapeLimit;
    const double width = myMetadata->frame().width;
    // The smaller font is tried only for a slight overshoot.
    if (width > limit && width < limit + kSmallerFontSlack) fitMetadata(kMetadataSmallFont);
    if (myMetadata->frame().width > limit) {
        myMetadata->setAlignment(platform::ui::TextAlignment::Left);
        // The label pans by its overshoot: a 400-wide label in portrait moves 80.
        myScroller->addOffsetAnimation("pan", {myMetadata->frame().width - limit, 0}, kPanSeconds, true, kPanRepeats);
    } else {
        // A label that fits is widened to the limit and centred.
        myMetadata->setFrame({0, 3, limit, 20});
        myMetadata->setAlignment(platform::ui::TextAlignment::Center);
    }
}

// The label takes the size of its text, and the scroller's content that size.
void PlayingView::fitMetadata(double size) {
    myMetadata->setFont(size, true);
    const platform::ui::Size fitted = environment_.measureBoldText(myMetadata->text(), size);
    const auto frame = myMetadata->frame();
    myMetadata->setFrame({frame.x, frame.y, fitted.width, fitted.height});
    myScroller->setContentSize(fitted);
}

void PlayingView::resetMirror() {
    if (isInBackground() || !myCoverMirror) return;
    const auto track = trackAt(currentIndex);
    if (!track) return;
    const int height = isPortrait() ? kPortraitMirrorHeight : kLandscapeMirrorHeight;
    showCover(*myCoverCenter, track);
    showMirror(*myCoverMirror, track, height);
    showMirror(*myCoverLeftMirror, trackAt(currentIndex - 1), height);
    showMirror(*myCoverRightMirror, trackAt(currentIndex + 1), height);
}

void PlayingView::showMirror(platform::ui::ImageView& mirror, const std::shared_ptr<XMLTrack>& track, int height) {
    // A side mirror is hidden with its missing neighbour; the centre mirror is never hidden here.
    if (&mirror != myCoverMirror.get()) mirror.setHidden(!track);
    if (track) mirror.setPicture(getMirrorImage(getImageForTrack(track), height));
}

PlayingView::ImagePointer PlayingView::getMirrorImage(const ImagePointer& image, int height) {
    if (!image || image->empty() || height < 1) return nullptr;
    // Takes the bottom rows of the cover: for a 160-pixel cover and a 26-row portrait mirror, the
    // region starts at y = 134.
    const Image rows = image->flippedRegion(PixelRect{0, image->height() - height, image->width(), height});
    // The mask is a gradient one pixel wide, with as many rows as the reflection.
    return std::make_shared<const Image>(rows.masked(AEViewCreateGradientImageA(1, rows.height())));
}
