#pragma once

#include "player/records/Guarded.h"

#include <mutex>
#include <string>

// The five ad zones of a station (banner, pre-roll, popup, interstitial, sign-up), each with
// its width, height and frequency, as texts: the directory gives them on a node, which passes
// them to its tracklist. Guarded by the lock of the record they are part of.
class AdZones {
    // First, so it is set before the fields that use it.
    std::mutex& zonesLock_;

public:
    explicit AdZones(std::mutex& recordLock) : zonesLock_(recordLock) {}

    Guarded<std::string> adbannerzone{zonesLock_};
    Guarded<std::string> adbannerwidth{zonesLock_};
    Guarded<std::string> adbannerheight{zonesLock_};
    Guarded<std::string> adbannerfreq{zonesLock_};
    Guarded<std::string> adprerollzone{zonesLock_};
    Guarded<std::string> adprerollwidth{zonesLock_};
    Guarded<std::string> adprerollheight{zonesLock_};
    Guarded<std::string> adprerollfreq{zonesLock_};
    Guarded<std::string> adpopupzone{zonesLock_};
    Guarded<std::string> adpopupwidth{zonesLock_};
    Guarded<std::string> adpopupheight{zonesLock_};
    Guarded<std::string> adpopupfreq{zonesLock_};
    Guarded<std::string> adinterzone{zonesLock_};
    Guarded<std::string> adinterwidth{zonesLock_};
    Guarded<std::string> adinterheight{zonesLock_};
    Guarded<std::string> adinterfreq{zonesLock_};
    Guarded<std::string> adsignupzone{zonesLock_};
    Guarded<std::string> adsignupwidth{zonesLock_};
    Guarded<std::string> adsignupheight{zonesLock_};
    Guarded<std::string> adsignupfreq{zonesLock_};
};
