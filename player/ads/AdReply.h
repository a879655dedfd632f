#pragma once

#include <optional>
#include <string>
#include <string_view>

// What an ad server's reply names. The reply is searched by markers; each value is the text
// between the first double quote after its marker and the next one.
struct AdReply {
    static constexpr int kDefaultDuration = 15;

    std::string strClickURL;  // "<a "
    std::string strImageURL;  // the shown image: one of the two "<img " tags
    std::string strAdImgURL;  // the other image, fetched only to count the impression
    std::string strAudioURL;  // "<audio "
    int duration = kDefaultDuration;          // "<duration", pop-up seconds
    std::optional<std::string> googleaudio;   // a network audio ad: its ad id
    std::optional<std::string> googledisplay; // a network display ad: its ad id

    // Whether the reply gives an ad: a network one, or a click address with its shown image
    // (and its audio, for an interstitial).
    bool namesPopup() const { return googledisplay || hasClickAndImage(); }
    bool namesInterstitial() const { return googleaudio || (hasClickAndImage() && !strAudioURL.empty()); }
    bool hasClickAndImage() const { return !strClickURL.empty() && !strImageURL.empty(); }

    // Image and audio addresses that are not http or https are dropped: they are fetched.
    static AdReply parse(std::string_view reply);
};
