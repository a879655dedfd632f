#pragma once

#include "platform/ui/Launcher.h"

#include <set>
#include <string>
#include <vector>

namespace testkit {

// What the launcher was asked to open, in place of the desktop: only the addresses in
// `openable` have a handler.
struct RecordingLauncher {
    RecordingLauncher() {
        platform::ui::Launcher::replaceForTesting(
            {[this](const std::string& address) { return openable.contains(address); },
             [this](const std::string& address) {
                 opened.push_back(address);
                 return true;
             }});
    }
    ~RecordingLauncher() { platform::ui::Launcher::replaceForTesting({}); }
    RecordingLauncher(const RecordingLauncher&) = delete;
    RecordingLauncher& operator=(const RecordingLauncher&) = delete;

    std::set<std::string> openable;
    std::vector<std::string> opened;
};

}  // namespace testkit
