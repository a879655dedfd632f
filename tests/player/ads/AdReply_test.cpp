/*
 * Checks AdReply::parse against a table of ad-server replies, one case per marker or failure. Each
 * case lists the click, shown image, impression image, audio, duration and network ids it should
 * yield, and whether the ad counts as a pop-up or an interstitial. Fields a case leaves out expect
 * empty strings, no network id and the default duration.
 */
#include "player/ads/AdReply.h"

#include <gtest/gtest.h>

#include <cctype>

#include <optional>
#include <string>

namespace {

struct ReplyCase {
    const char* name;
    std::string reply{};
    std::string click{}, shown{}, impression{}, audio{};
    // Cases that set no duration expect this default, and so do the cases whose duration markers
    // are invalid.
    int duration = AdReply::kDefaultDuration;
    std::optional<std::string> googleaudio{}, googledisplay{};
    // Across the table, a pop-up follows from a shown image or a googledisplay id, and an
    // interstitial follows from audio or a googleaudio id.
    bool popup = false;
    bool interstitial = false;
};

// A shared opening anchor; every case that starts with it expects its href as the click address.
const std::string kClick = R"(<a href="http://ads.test/click?id=9">)";

// The image marked ADIMAGE="true" is the shown one. An unmarked image becomes the impression, but
// only when a shown image was found. Image and audio addresses must be http or https, while the
// click address is kept whatever its scheme. Durations of "-3" and "soon" fall back to the
// default, and the googledisplay case expects 20 from v= rather than value=.
const ReplyCase kReplies[] = {
    {.name = "click and the shown image first",
     .reply = kClick + R"(<img src="http://ads.test/shown.png" ADIMAGE="true"></a><img src="http://ads.test/count.gif">)",
     .click = "http://ads.test/click?id=9",
     .shown = "http://ads.test/shown.png",
     .impression = "http://ads.test/count.gif",
     .popup = true},
    {.name = "the shown image second",
     .reply = kClick + R"(<img src="http://ads.test/count.gif"></a><img src="https://ads.test/shown.png" ADIMAGE="true">)",
     .click = "http://ads.test/click?id=9",
     .shown = "https://ads.test/shown.png",
     .impression = "http://ads.test/count.gif",
     .popup = true},
    {.name = "a mark that is not true shows neither",
     .reply = kClick + R"(<img src="http://ads.test/a.png" ADIMAGE="false"><img src="http://ads.test/b.png">)",
     .click = "http://ads.test/click?id=9"},
    {.name = "a false mark on the first, true on the second",
     .reply = kClick + R"(<img src="http://ads.test/a.png" ADIMAGE="false"><img src="http://ads.test/b.png" ADIMAGE="true">)",
     .click = "http://ads.test/click?id=9",
     .shown = "http://ads.test/b.png",
     .impression = "http://ads.test/a.png",
     .popup = true},
    {.name = "audio and a duration of 7",
     .reply = kClick + R"(<img src="http://ads.test/s.png" ADIMAGE="true"><audio src="http://ads.test/ad.mp3"></audio>)"
                       R"(<duration value="7">)",
     .click = "http://ads.test/click?id=9",
     .shown = "http://ads.test/s.png",
     .audio = "http://ads.test/ad.mp3",
     .duration = 7,
     .popup = true,
     .interstitial = true},
    {.name = "a duration that is no whole number of seconds",
     .reply = R"(<duration value="-3"><duration value="soon">)",
     .duration = AdReply::kDefaultDuration},
    {.name = "googleaudio", .reply = R"(<googleaudio id="ca-audio-1">)", .googleaudio = "ca-audio-1", .interstitial = true},
    {.name = "googledisplay with its duration",
     .reply = R"(<googledisplay id="8745"/><duration v="20">)",
     .duration = 20,
     .googledisplay = "8745",
     .popup = true},
    {.name = "addresses of other schemes are dropped",
     .reply = R"ad(<a href="javascript:run()"><img src="file:///etc/passwd" ADIMAGE="true"><audio src="ftp://x/a.mp3">)ad",
     .click = "javascript:run()"},
    {.name = "a shown image of another scheme leaves no images",
     .reply = kClick + R"(<img src="http://ads.test/count.gif"><img src="file:///x.png" ADIMAGE="true">)",
     .click = "http://ads.test/click?id=9"},
    {.name = "a missing closing quote",
     .reply = kClick + R"(<img src="http://ads.test/shown.png ADIMAGE=)",
     .click = "http://ads.test/click?id=9"},
    {.name = "a marker at the very end", .reply = "<a "},
    {.name = "empty", .reply = ""},
};

class AdReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(AdReplyTable, ReadsEachMarker) {
    const ReplyCase& expected = GetParam();
    const AdReply ad = AdReply::parse(expected.reply);
    EXPECT_EQ(ad.strClickURL, expected.click);
    EXPECT_EQ(ad.strImageURL, expected.shown);
    EXPECT_EQ(ad.strAdImgURL, expected.impression);
    EXPECT_EQ(ad.strAudioURL, expected.audio);
    EXPECT_EQ(ad.duration, expected.duration);
    EXPECT_EQ(ad.googleaudio, expected.googleaudio);
    EXPECT_EQ(ad.googledisplay, expected.googledisplay);
    EXPECT_EQ(ad.namesPopup(), expected.popup);
    EXPECT_EQ(ad.namesInterstitial(), expected.interstitial);
}

INSTANTIATE_TEST_SUITE_P(Replies, AdReplyTable, ::testing::ValuesIn(kReplies),
                         [](const auto& info) {
                             std::string name;
                             // Characters gtest rejects in test names become underscores, so
                             // "audio and a duration of 7" becomes "audio_and_a_duration_of_7".
                             for (const char c : std::string(info.param.name)) name += std::isalnum(c) ? c : '_';
                             return name;
                         });

}  // namespace
