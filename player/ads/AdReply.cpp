/*
 * Turns an ad server's reply into an AdReply by plain text search rather than by parsing markup:
 * valueOf finds a marker and quotedAfter takes the next double-quoted text. Image and audio values
 * pass through webAddress, which leaves them empty unless they are web addresses. The duration
 * falls back to the default unless it is a whole positive number. Of the first two image tags, the
 * one followed by an "ADIMAGE" mark set to true becomes the shown image and the other the
 * impression image.
 */
#include "player/ads/AdReply.h"

#include "platform/io/Url.h"

#include <charconv>

namespace {

constexpr std::string_view kShownMark = "ADIMAGE=";
constexpr std::string_view kImageTag = "<img ";

// Quotes are plain characters, so escapes are not understood: an opening quote without a closing
// one gives nothing, and "" gives an empty view.
std::optional<std::string_view> quotedAfter(std::string_view text, std::size_t from) {
    const auto open = text.find('"', from);
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = text.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return text.substr(open + 1, close - open - 1);
}

std::optional<std::string_view> valueOf(std::string_view text, std::string_view marker) {
    const auto at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    return quotedAfter(text, at + marker.size());
}

std::string webAddress(std::optional<std::string_view> value) {
    return value && platform::isWebAddress(*value) ? std::string(*value) : std::string();
}

// The first mark after the tag decides, so a mark in a later tag also speaks for this one.
bool isShownImage(std::string_view text, std::size_t tag) {
    const auto mark = text.find(kShownMark, tag);
    return mark != std::string_view::npos && text.substr(mark + kShownMark.size()).starts_with("\"true\"");
}

// For example, "30" gives 30, while "30s", "0", "-5" and a number too large for int all give the
// default of 15.
int durationOf(std::optional<std::string_view> value) {
    int seconds = 0;
    if (!value) return AdReply::kDefaultDuration;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), seconds);
    const bool whole = error == std::errc() && end == value->data() + value->size();
    return whole && seconds > 0 ? seconds : AdReply::kDefaultDuration;
}

std::optional<std::string> textOf(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    return std::string(*value);
}

}  // namespace

AdReply AdReply::parse(std::string_view reply) {
    AdReply ad;
    // The click address, unlike the image and audio addresses, is not checked to be a web address.
    if (const auto click = valueOf(reply, "<a ")) ad.strClickURL = *click;
    ad.strAudioURL = webAddress(valueOf(reply, "<audio "));
    ad.duration = durationOf(valueOf(reply, "<duration"));
    ad.googleaudio = textOf(valueOf(reply, "<googleaudio"));
    ad.googledisplay = textOf(valueOf(reply, "<googledisplay"));

    // Only the first two image tags count; a third is never looked at.
    const auto first = reply.find(kImageTag);
    if (first == std::string_view::npos) return ad;
    const auto second = reply.find(kImageTag, first + kImageTag.size());
    const auto firstImage = webAddress(quotedAfter(reply, first + kImageTag.size()));
    const auto secondImage =
        second == std::string_view::npos ? std::string() : webAddress(quotedAfter(reply, second + kImageTag.size()));
    // A mark in the second tag follows the first tag too: the nearer image is the shown one.
    if (second != std::string_view::npos && isShownImage(reply, second)) {
        ad.strImageURL = secondImage;
        ad.strAdImgURL = firstImage;
    } else if (isShownImage(reply, first)) {
        ad.strImageURL = firstImage;
        ad.strAdImgURL = secondImage;
    }
    // Without a shown image there is no ad, and so no impression to count.
    if (ad.strImageURL.empty()) ad.strAdImgURL.clear();
    return ad;
}
