#pragma once

#include "platform/io/Bundle.h"
#include "testkit/BuildPaths.h"
#include "testkit/ScratchFolder.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace testkit {

// A main bundle of the test's own, holding only its information dictionary; the container's
// bundle comes back at the end.
class TestBundle {
public:
    explicit TestBundle(const nlohmann::json& info) {
        std::ofstream(folder_.path() / "Info.json") << info.dump();
        platform::Bundle::setMainResources(folder_.path());
    }
    ~TestBundle() { platform::Bundle::setMainResources(testkit::paths::builtBundle()); }
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

private:
    ScratchFolder folder_;
};

}  // namespace testkit
