// Sharing the centred track by e-mail: the radio service turns the track into a link valid for
// a few hours, which goes out in a message from the desktop's mail program.
#include "player/screen/PlayingView.h"

#include "platform/io/Http.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/MailComposer.h"
#include "player/records/XMLNode.h"
#include "player/records/XMLTrack.h"

#include <cstdio>

namespace {

constexpr const char* kSubject = "Check out Skyrell Select!!";

// The host of the relay the track streams from: after the first "//" up to the next "/".
std::string relayHost(const std::string& address) {
    const auto slashes = address.find("//");
    if (slashes == std::string::npos) return address;
    const auto start = slashes + 2;
    const auto end = address.find('/', start);
    return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Artist, title and album, those that are set, joined by " - ".
std::string songDescription(const XMLTrack& track) {
    std::string description = track.artist.get();
    for (const std::string& part : {track.title.get(), track.album.get()}) {
        if (!part.empty()) description += " - " + part;
    }
    return description;
}

}  // namespace

std::string PlayingView::dedicateAddress(const XMLTrack& track) {
    using platform::Http::percentEncode;
    const auto values = serviceValues();
    std::string address = "http://" + values.strServer + values.strCommand + "?" + values.strWhite +
                          values.strSpeed + "&FEED=DEDICATE&UID=" + values.strUID +
                          "&ID=" + std::to_string(track.stationid.load()) +
                          "&PROXY=" + percentEncode(relayHost(track.mediaurl.get())) +
                          "&SERVERUTC=" + percentEncode(track.starttime.get());
    const std::pair<const char*, std::string> fields[] = {
        {"&ARTIST=", track.artist.get()}, {"&SONG=", track.title.get()}, {"&ALBUM=", track.album.get()}};
    for (const auto& [key, value] : fields) {
        if (!value.empty()) address += key + percentEncode(value);
    }
    return address;
}

void PlayingView::onEmail() {
    const auto track = trackAt(currentIndex);
    if (!track) return;
    const auto nodes = directoryNodes(dedicateAddress(*track));
    if (nodes.size() != 1) {
        platform::ui::AlertView::create("Email Failed", "Please verify your connection.", nullptr, "OK")->show();
        return;
    }
    const std::string link = nodes.front()->nodeurl.get();
    const std::string body = "I was just listening to Skyrell Select and heard '" + songDescription(*track) +
                             "'.\nJust click below in the next 6 hours and you can listen to it as well.\n" + link;
    std::printf("BODY --- %s\n", link.c_str());
    std::printf("BODY --- %s\n", body.c_str());
    std::fflush(stdout);
    platform::ui::MailMessage message;
    message.subject = kSubject;
    message.body = body;
    platform::ui::MailComposer::compose(message);
    // The mail program has the message now; the screen keeps no composer of its own.
    mailComposeControllerDidFinish();
}

// The composer is the desktop's mail program, which closes itself: the screen stays as it is.
void PlayingView::mailComposeControllerDidFinish() {}
