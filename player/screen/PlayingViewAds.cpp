#include "player/screen/PlayingView.h"

#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Threads.h"
#include "platform/runtime/WallClock.h"
#include "platform/script/ScriptValues.h"
#include "platform/ui/Image.h"
#include "player/ads/AdReply.h"
#include "player/ads/BusyView.h"
#include "player/engine/Player.h"
#include "player/records/AwaitWork.h"
#include "player/records/CachedAd.h"
#include "player/records/Version.h"
#include "player/records/XMLNode.h"
#include "player/records/XMLTracklist.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

// Pop-up and interstitial ads: each start runs one cycle of each (check, show, done, re-arm), which a stop or a new
// start ends through the start counter.

namespace {

// A reply fetched while the screen waits must not hold it for long.
constexpr double kReplyLimitSeconds = 5.0;
// An ad reply is a few lines of markup; far more is no ad server's.
constexpr std::int64_t kMaxReplyBytes = std::int64_t{1} << 20;
// Far above any ad picture or sound clip, so that only a server that never stops sending is cut off.
constexpr std::int64_t kMaxMediumBytes = std::int64_t{16} << 20;
constexpr const char* kAdFolder = "ads";
constexpr int kMinimumAdSeconds = 1;
// With network ads forced, the checks answer themselves with a network ad of the music channel.
constexpr const char* kForcedPopupReply = R"(<googledisplay id="music"/><duration value="15"/>)";
constexpr const char* kForcedInterstitialReply = R"(<googleaudio id="music"/>)";

const VantoroDelegate* delegate() { return VantoroDelegate::sharedDelegate(); }

bool forcesNetworkAds() {
    const VantoroDelegate* owner = delegate();
    return owner && owner->bForceGoogle;
}

std::string formatted(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// The zone's answer, read; the time in the address keeps caches between us and the server out.
// On a worker thread.
std::optional<AdReply> fetchAdReply(const std::string& address) {
    platform::HttpRequest request;
    request.url = address;
    request.timeoutSeconds = kReplyLimitSeconds;
    request.totalLimitSeconds = kReplyLimitSeconds;
    request.maxBodyBytes = kMaxReplyBytes;
    auto response = platform::Http::send(request);
    if (!response.ok() || response.body.empty()) {
        VTLog("PlayingView: no ad from %s: %ld %s", request.url.c_str(), response.status, response.error.c_str());
        return std::nullopt;
    }
    return AdReply::parse(response.body);
}

std::optional<std::string> fetchMedium(const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    request.maxBodyBytes = kMaxMediumBytes;
    auto response = platform::Http::send(request);
    if (!response.ok() || response.body.empty()) {
        VTLog("PlayingView: ad medium %s not fetched: %ld %s", url.c_str(), response.status, response.error.c_str());
        return std::nullopt;
    }
    return std::move(response.body);
}

// Names no other medium had: ads cached within the same second keep their own files.
std::string uniqueMediumName(const char* extension) {
    static std::atomic<unsigned> sequence{0};
    return formatted(platform::WallClock::secondsSinceReferenceDate()) + "-" + std::to_string(++sequence) + "." +
           extension;
}

std::weak_ptr<PlayingView> weakScreen(PlayingView& screen) {
    return std::static_pointer_cast<PlayingView>(screen.shared_from_this());
}

// At least a second: an empty or "0" frequency would re-arm at once, a fetch loop on the main thread.
double frequencyOf(const std::string& text) { return std::max(kMinimumAdSeconds, intFromText(text)); }

// The impression counts once the ad is on its way to the listener.
void countImpression(const CachedAd& ad) {
    if (ad.strAdImgURL.empty()) return;
    platform::Threads::detach([url = ad.strAdImgURL] { PlayingView::imageWorker(url); }, "ad impression");
}

}  // namespace

struct PlayingView::AdMedia {
    std::string audio;
    std::string strBaseAudio, strAudioPath;
    std::shared_ptr<platform::ui::Image> image;
    std::string strBaseImage, strImagePath;
};

std::shared_ptr<BusyView> PlayingView::busyView() { return busyView_; }

std::string PlayingView::adFolder() {
    std::string base = serviceValues().strBase;
    if (base.empty()) base = VantoroDelegate::baseDirectory();
    return base + "/" + kAdFolder;
}

void PlayingView::fillAdZones(XMLTracklist& list, const XMLNode& node) {
    for (const auto zone :
         {&AdZones::adbannerzone,  &AdZones::adbannerwidth,  &AdZones::adbannerheight,  &AdZones::adbannerfreq,
          &AdZones::adprerollzone, &AdZones::adprerollwidth, &AdZones::adprerollheight, &AdZones::adprerollfreq,
          &AdZones::adpopupzone,   &AdZones::adpopupwidth,   &AdZones::adpopupheight,   &AdZones::adpopupfreq,
          &AdZones::adinterzone,   &AdZones::adinterwidth,   &AdZones::adinterheight,   &AdZones::adinterfreq,
          &AdZones::adsignupzone,  &AdZones::adsignupwidth,  &AdZones::adsignupheight,  &AdZones::adsignupfreq}) {
        (list.*zone) = (node.*zone).get();
    }
}

void PlayingView::startAdTimers() {
    // An interstitial the stopped engine never played must not hold the new cycles.
    bInter = false;
    pendingInterstitial_ = nullptr;
    removeUnheldAdMedia();
    const VantoroDelegate* owner = delegate();
    if (!owner || !owner->bShowAds || !currentTracklist) return;
    const unsigned number = static_cast<unsigned>(adindex);
    if (!currentTracklist->adpopupzone.get().empty()) armPopupCheck(number);
    if (!currentTracklist->adinterzone.get().empty()) armInterstitialCheck(number);
}

// Every fetch keeps its media under a new name, and no run reads them back: what no cached ad
// holds goes, else the folder grows with every run.
void PlayingView::removeUnheldAdMedia() const {
    const std::filesystem::path folder = adFolder();
    std::set<std::filesystem::path> held;
    for (const auto& ad : arrAdCache) {
        for (const auto& path : {ad->strImagePath, ad->strAudioPath}) {
            if (!path.empty()) held.insert(path);
        }
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!held.contains(entry.path())) platform::Files::removeUnder(folder, entry.path());
    }
}

void PlayingView::armPopupCheck(unsigned number) {
    if (currentTracklist) armAdCheck(currentTracklist->adpopupfreq.get(), number, &PlayingView::checkPopup);
}

void PlayingView::armInterstitialCheck(unsigned number) {
    if (currentTracklist) armAdCheck(currentTracklist->adinterfreq.get(), number, &PlayingView::checkInterstitial);
}

// The timer carries the start counter it was armed for.
void PlayingView::armAdCheck(const std::string& frequency, unsigned number,
                             void (PlayingView::*check)(const Version&)) {
    const auto version = std::make_shared<Version>(number);
    platform::RunLoop::after(frequencyOf(frequency), [weak = weakScreen(*this), version, check] {
        if (const auto screen = weak.lock()) ((*screen).*check)(*version);
    });
}

void PlayingView::checkPopup(const Version& version) {
    const unsigned number = version.number;
    if (!currentTracklist || static_cast<int>(number) != adindex) return;
    const auto ad = askZone(false, number);
    if (!currentTracklist || static_cast<int>(number) != adindex) return;
    // One ad on screen at a time.
    if (ad && !isHiding() && !bInter && !bPopup) {
        ad->number = static_cast<int>(number);
        bPopup = true;
        countImpression(*ad);
        showBusy(true, ad);
        busyView_->popup(ad);
        return;
    }
    armPopupCheck(number);
}

void PlayingView::checkInterstitial(const Version& version) {
    const unsigned number = version.number;
    if (!currentTracklist || static_cast<int>(number) != adindex) return;
    const auto ad = askZone(true, number);
    if (!currentTracklist || static_cast<int>(number) != adindex) return;
    if (ad && !bPopup && !bInter) {
        ad->number = static_cast<int>(number);
        bInter = true;
        countImpression(*ad);
        busyView_->pregoogleaudio(ad);
        // The engine takes it once it can play it: at once, or when its media are in.
        if (ad->googleaudio || ad->cached) {
            queueInterstitial(ad);
        } else {
            pendingInterstitial_ = ad;
        }
        return;
    }
    armInterstitialCheck(number);
}

// The zone is asked on a worker while the main loop turns; a stop or a new start meanwhile (a
// new start counter) makes the answer stale.
std::shared_ptr<CachedAd> PlayingView::askZone(bool interstitial, unsigned number) {
    std::optional<AdReply> reply;
    if (forcesNetworkAds()) {
        reply = AdReply::parse(interstitial ? kForcedInterstitialReply : kForcedPopupReply);
    } else {
        const std::string zone = interstitial ? currentTracklist->adinterzone.get() : currentTracklist->adpopupzone.get();
        const std::string address = zone + "ord=" + formatted(platform::WallClock::secondsSinceReferenceDate());
        auto fetched = awaitWork<std::optional<AdReply>>([address] { return fetchAdReply(address); }, "ad reply",
                                                          [this, number] { return static_cast<int>(number) != adindex; });
        if (fetched) reply = std::move(*fetched);
    }
    if (!reply || !currentTracklist || static_cast<int>(number) != adindex) return nullptr;
    return adOfReply(*reply, interstitial);
}

std::shared_ptr<CachedAd> PlayingView::adOfReply(const AdReply& reply, bool interstitial) {
    const auto& networkAd = interstitial ? reply.googleaudio : reply.googledisplay;
    if (networkAd) {
        auto ad = std::make_shared<CachedAd>();
        (interstitial ? ad->googleaudio : ad->googledisplay) = true;
        ad->strGoogleID = *networkAd;
        ad->duration = reply.duration;
        return ad;
    }
    if (!reply.hasClickAndImage() || (interstitial && reply.strAudioURL.empty())) return nullptr;
    for (const auto& entry : arrAdCache) {
        entry->strAdImgURL = reply.strAdImgURL;
        entry->strClickURL = reply.strClickURL;
        entry->preroll = false;
        entry->signup = false;
        entry->cached = true;
        if (entry->strImageURL == reply.strImageURL && (!interstitial || entry->strAudioURL == reply.strAudioURL)) {
            entry->duration = reply.duration;
            return entry;
        }
    }
    auto ad = std::make_shared<CachedAd>();
    ad->strImageURL = reply.strImageURL;
    ad->strAdImgURL = reply.strAdImgURL;
    ad->strClickURL = reply.strClickURL;
    ad->duration = reply.duration;
    if (interstitial) ad->strAudioURL = reply.strAudioURL;
    platform::Threads::detach([screen = weakScreen(*this), ad] { adcacheWorker(screen, ad); }, "ad cache");
    return ad;
}

// The ad's addresses are set before the thread starts and never change after, so reading them here races with nothing;
// everything the worker learns goes to the main loop.
void PlayingView::adcacheWorker(std::weak_ptr<PlayingView> screen, std::shared_ptr<CachedAd> ad) {
    AdMedia media;
    const std::string folder = adFolder();
    const auto keep = [&folder](const std::string& bytes, const char* extension, std::string& base, std::string& path) {
        base = uniqueMediumName(extension);
        path = folder + "/" + base;
        if (!platform::Files::writeAtomic(path, bytes)) VTLog("PlayingView: ad medium not kept in %s", path.c_str());
    };
    if (!ad->strAudioURL.empty()) {
        if (auto audio = fetchMedium(ad->strAudioURL)) {
            keep(*audio, "mp3", media.strBaseAudio, media.strAudioPath);
            media.audio = std::move(*audio);
        }
    }
    if (const auto image = fetchMedium(ad->strImageURL)) {
        keep(*image, "img", media.strBaseImage, media.strImagePath);
        auto decoded = platform::ui::Image::decode(*image, media.strBaseImage);
        if (!decoded.empty()) media.image = std::make_shared<platform::ui::Image>(std::move(decoded));
    }
    platform::RunLoop::post([screen = std::move(screen), ad = std::move(ad), media = std::move(media)]() mutable {
        if (const auto shown = screen.lock()) shown->adMediaCached(ad, std::move(media));
    });
}

void PlayingView::adMediaCached(const std::shared_ptr<CachedAd>& ad, AdMedia media) {
    ad->audio = std::move(media.audio);
    ad->strBaseAudio = std::move(media.strBaseAudio);
    ad->strAudioPath = std::move(media.strAudioPath);
    ad->image = std::move(media.image);
    ad->strBaseImage = std::move(media.strBaseImage);
    ad->strImagePath = std::move(media.strImagePath);
    ad->cached = true;
    const bool whole = ad->image && (ad->strAudioURL.empty() || !ad->audio.empty());
    // An ad whose media did not come is fetched again when a reply names it next.
    if (whole) arrAdCache.push_back(ad);
    // A new pop-up shows at once; its picture follows when it is in.
    if (bPopup && busyView_->curad == ad && !busyView_->adView->isHidden()) busyView_->adView->setPicture(ad->image);
    if (ad != pendingInterstitial_) return;
    pendingInterstitial_ = nullptr;
    if (whole && static_cast<int>(ad->number) == adindex) {
        queueInterstitial(ad);
    } else {
        // Nothing to play: the cycle goes on without holding the stream.
        interDone(ad);
    }
}

void PlayingView::queueInterstitial(const std::shared_ptr<CachedAd>& ad) {
    const VantoroDelegate* owner = delegate();
    if (owner && owner->myPlayer) owner->myPlayer->setIntersitial(ad);
}

void PlayingView::popupDone(std::shared_ptr<CachedAd> ad) {
    if (currentTracklist && !currentTracklist->adpopupzone.get().empty()) {
        armPopupCheck(ad ? static_cast<unsigned>(ad->number) : static_cast<unsigned>(adindex));
    }
    showBusy(false, ad);
    bPopup = false;
}

void PlayingView::interDone(std::shared_ptr<CachedAd> ad) {
    if (currentTracklist && !currentTracklist->adinterzone.get().empty()) {
        armInterstitialCheck(ad ? static_cast<unsigned>(ad->number) : static_cast<unsigned>(adindex));
    }
    showBusy(false, ad);
    bInter = false;
}

void PlayingView::showBusy(bool show, std::shared_ptr<CachedAd>) {
    if (!busyView_) return;
    if (!show) {
        busyView_->adView->setHidden(true);
        busyView_->removeFromSuperview();
        return;
    }
    const auto master = VantoroViewController::masterViewController();
    if (!master) return;
    master->view()->addSubview(busyView_);
    busyView_->onRotate(*master);
}
