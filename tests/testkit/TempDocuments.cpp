/*
 * Gives each test a throwaway data root. The constructor makes a unique temporary folder and
 * points paths, standard defaults, the main bundle and the keychain at it or at fixtures. The
 * destructor joins workers, resets the run loop, restores those settings and deletes the folder.
 */
#include "testkit/TempDocuments.h"

#include "platform/io/Bundle.h"
#include "platform/io/Keychain.h"
#include "platform/io/Paths.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "testkit/BuildPaths.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <system_error>

namespace testkit {
namespace {

// Generous: a loaded CI machine may be slow to finish a test's workers.
constexpr double kThreadJoinSeconds = 60;

}  // namespace

TempDocuments::TempDocuments() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolbin-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place. On failure root_ and previousResources_ stay empty, so
    // the destructor skips the restore and the removal.
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a temporary data root from " << pattern;
        return;
    }
    root_ = pattern;
    // Saved before the fixture bundle replaces it, so the destructor can put it back.
    previousResources_ = platform::Bundle::main().resourcesPath();
    platform::Paths::setDataRoot(root_);
    platform::UserDefaults::setStandardFile(root_ / "Preferences" / "defaults.json");
    platform::Bundle::setMainResources(fixtureBundle());
    platform::Keychain::useBackend(platform::Keychain::Backend::Memory);
}

TempDocuments::~TempDocuments() {
    // Runs first, so no worker still uses the paths, defaults or keychain when they are reset.
    finishWork();
    if (!previousResources_.empty()) platform::Bundle::setMainResources(previousResources_);
    platform::UserDefaults::setStandardFile({});
    platform::Paths::setDataRoot({});
    platform::Keychain::useBackend(platform::Keychain::Backend::Memory);  // an empty one
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

bool TempDocuments::finishWork() {
    const bool joined = platform::Threads::joinAll(kThreadJoinSeconds);
    EXPECT_TRUE(joined) << "detached threads outlived the test";
    // Runs even when the join timed out, so queued tasks and timers never carry into the next
    // test.
    platform::RunLoop::resetForTests();
    return joined;
}

std::filesystem::path TempDocuments::fixtureBundle() {
    return testkit::paths::fixtures() / "bundle";
}

}  // namespace testkit

