#pragma once

#include "player/records/Guarded.h"
#include "player/records/XMLObject.h"

#include <atomic>
#include <memory>
#include <string>

namespace platform::ui {
class Image;
}

// One "DIR" element of the radio directory: its entries (directories and nodes) are the
// children. The reader fills the attribute fields; the rest are carried.
class XMLDirectory : public XMLObject {
public:
    XMLDirectory() : XMLObject(kTypeDirectory) {}

    Guarded<std::string> dirname{lock_};
    Guarded<std::string> dirprompt{lock_};
    Guarded<std::string> dirdesc{lock_};
    Guarded<std::string> dirimg{lock_};
    Guarded<std::string> dirid{lock_};
    Guarded<std::string> dircolor{lock_};
    Guarded<std::string> dirtitle{lock_};
    Guarded<std::string> dirurl{lock_};
    Guarded<std::string> dirvalue{lock_};
    Guarded<std::string> dirmessage{lock_};
    Guarded<std::string> diradimg{lock_};
    Guarded<std::string> diricon{lock_};
    Guarded<std::string> diradid{lock_};
    Guarded<std::string> diraddart{lock_};
    Guarded<std::string> dirpid{lock_};
    Guarded<std::string> dirguideid{lock_};
    Guarded<std::string> diralign{lock_};
    std::atomic<int> dirheight{0};
    std::atomic<int> dirwidth{0};
    std::atomic<int> dirversion{0};
    // When the element was read, seconds since the reference date.
    std::atomic<double> dirtimecode{0};
    std::atomic<bool> dirisRecording{false};
    std::atomic<bool> dirbRefresh{false};
    Guarded<std::shared_ptr<platform::ui::Image>> diradart{lock_};
};
