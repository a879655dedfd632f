/*
 * Holds one directory entry's fields as lock-guarded text, atomic numbers and flags, plus the
 * image and tracklist it may point to. XMLDirectoryReader fills most text and number fields from
 * attributes through its table, sets name and description with quotes restored, and sets
 * nodeisSkyBack and nodetimecode itself. The remaining fields keep their defaults until other code
 * sets them.
 */
#pragma once

#include "player/records/AdZones.h"
#include "player/records/Guarded.h"
#include "player/records/XMLObject.h"

#include <atomic>
#include <memory>
#include <string>

namespace platform::ui {
// Forward declarations suffice, because the node holds both types only through shared pointers.
class Image;
}
class XMLTracklist;

// One "NOD" element of a directory: a station, shoutcast, podcast or other entry, with the ad
// zones its tracklist takes over. Most text fields are only carried.
class XMLNode : public XMLObject, public AdZones {
public:
    // XMLObject comes first among the bases, so its lock_ exists before it is handed to AdZones.
    // The ad zone fields then share one lock with this node's Guarded fields.
    XMLNode() : XMLObject(kTypeNode), AdZones(lock_) {}

    Guarded<std::string> nodename{lock_};
    Guarded<std::string> nodeid{lock_};
    Guarded<std::string> nodeurl{lock_};
    Guarded<std::string> nodeurlid{lock_};
    Guarded<std::string> nodesid{lock_};
    Guarded<std::string> nodeplayer{lock_};
    Guarded<std::string> nodeimg{lock_};
    Guarded<std::string> nodedesc{lock_};
    Guarded<std::string> nodefav{lock_};
    Guarded<std::string> nodeauthor{lock_};
    Guarded<std::string> nodecolor{lock_};
    Guarded<std::string> nodebcolor{lock_};
    Guarded<std::string> nodeskip{lock_};
    Guarded<std::string> nodeinfo{lock_};
    Guarded<std::string> nodetype{lock_};
    Guarded<std::string> nodeshout{lock_};
    Guarded<std::string> nodetitle{lock_};
    Guarded<std::string> nodeadurl{lock_};
    Guarded<std::string> nodeicon{lock_};
    Guarded<std::string> nodeadimg{lock_};
    Guarded<std::string> nodeadid{lock_};
    Guarded<std::string> nodeadpage{lock_};
    Guarded<std::string> nodeaddart{lock_};
    // Ad width and height are kept as the attribute text, while nodewidth and nodeheight below are
    // parsed into ints.
    Guarded<std::string> nodeadwidth{lock_};
    Guarded<std::string> nodeadheight{lock_};
    Guarded<std::string> nodepodcast{lock_};
    Guarded<std::string> nodeplaylist{lock_};
    Guarded<std::string> noderawurl{lock_};
    Guarded<std::string> nodemeta{lock_};
    Guarded<std::string> noderotator{lock_};
    Guarded<std::string> nodeshouturl{lock_};
    Guarded<std::string> nodeprerollad{lock_};
    Guarded<std::string> nodeprerollwidth{lock_};
    Guarded<std::string> nodeprerollheight{lock_};
    Guarded<std::string> nodelocal{lock_};
    Guarded<std::string> nodevalue{lock_};
    Guarded<std::string> nodepid{lock_};
    Guarded<std::string> nodeguideid{lock_};
    Guarded<std::string> nodealign{lock_};
    Guarded<std::string> nodeminback{lock_};
    Guarded<std::string> nodeduration{lock_};
    Guarded<std::string> nodepath{lock_};
    Guarded<std::string> nodebanner{lock_};

    // The reader fills these through intFromText. "deleteOK", "shuffleOK", "autoHide" and
    // "autoShuffle" land here as ints, not as flags.
    std::atomic<int> nodewidth{0};
    std::atomic<int> nodeheight{0};
    std::atomic<int> nodeexpdays{0};
    std::atomic<int> nodeexpplays{0};
    std::atomic<int> nodebannerfreq{0};
    std::atomic<int> nodeinterfreq{0};
    std::atomic<int> nodeallowdelete{0};
    std::atomic<int> nodeallowshuffle{0};
    std::atomic<int> nodeautohide{0};
    std::atomic<int> nodeautoshuffle{0};
    std::atomic<int> noderating{0};
    std::atomic<int> nodeadindex{0};
    // When the element was read, seconds since the reference date.
    std::atomic<double> nodetimecode{0};

    std::atomic<bool> nodeoffline{false};
    std::atomic<bool> nodeisLast{false};
    std::atomic<bool> nodeisRecording{false};
    // The station can go back in time.
    std::atomic<bool> nodeisSkyBack{false};
    std::atomic<bool> nodeisJumping{false};
    std::atomic<bool> nodeisAudioPodcast{false};
    std::atomic<bool> nodeisVideoPodcast{false};

    Guarded<std::shared_ptr<platform::ui::Image>> nodeadart{lock_};
    Guarded<std::shared_ptr<XMLTracklist>> tracklist{lock_};
};
