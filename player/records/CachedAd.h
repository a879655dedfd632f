#pragma once

#include "platform/io/Archive.h"

#include <atomic>
#include <memory>
#include <string>

namespace platform::ui {
class Image;
}

// One ad of the player screen's ad cache: a pop-up or an interstitial, with its media. The
// engine holds the interstitial due at the next track change; the screen fills in the rest.
struct CachedAd {
    std::shared_ptr<platform::ui::Image> image;
    std::string audio;  // the ad audio's bytes
    std::string strAdImgURL;
    std::string strImageURL;
    std::string strAudioURL;
    std::string strClickURL;
    std::string strBaseImage;
    std::string strImagePath;
    std::string strBaseAudio;
    std::string strAudioPath;
    std::string strGoogleID;
    int duration = 0;
    int number = 0;
    // Read by the engine's caching thread while the screen may set them.
    std::atomic<bool> googleaudio{false};
    std::atomic<bool> googledisplay{false};
    bool preroll = false;
    bool cached = false;
    bool clicked = false;
    bool signup = false;

    // Keeps the addresses and the cached media's file names; the rest is made again.
    void encodeWithCoder(platform::Archive& coder) const;
    static std::shared_ptr<CachedAd> initWithCoder(const platform::Archive& coder);
};
