#pragma once

#include "platform/io/Bundle.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace testkit {

// Makes the main bundle one whose Info.json names the orientation at start-up (no key when
// empty).
inline void useBundleOrientation(const std::filesystem::path& folder, const std::string& orientation) {
    std::filesystem::create_directories(folder);
    std::ofstream info(folder / "Info.json");
    if (orientation.empty()) {
        info << "{}";
    } else {
        info << R"({"UIInterfaceOrientation": ")" << orientation << R"("})";
    }
    info.close();
    platform::Bundle::setMainResources(folder);
}

}  // namespace testkit
