#pragma once

#include <functional>

namespace platform::ui {

// Remote-control event subtypes, numbered as the phone numbers them.
enum RemoteControlSubtype : int {
    RemoteControlPlay = 100,
    RemoteControlPause = 101,
    RemoteControlStop = 102,
    RemoteControlTogglePlayPause = 103,
    RemoteControlNextTrack = 104,
    RemoteControlPreviousTrack = 105,
};

// Where remote-control events go: called on the main thread with the event's subtype.
using RemoteControlReceiver = std::function<void(int subtype)>;
void setRemoteControlReceiver(RemoteControlReceiver receiver);

// The desktop's media keys and sound menus drive players over MPRIS: from this call on the
// container is one ("org.mpris.MediaPlayer2.tolbin.instance<pid>" on the session bus), and
// each of its player methods arrives at the receiver. Main thread; later calls do nothing.
// Without a session bus there is nothing to receive, and nothing happens.
void beginReceivingRemoteControlEvents();

}  // namespace platform::ui
