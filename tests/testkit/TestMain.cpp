#include "platform/io/Http.h"
#include "platform/runtime/RunLoop.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    platform::RunLoop::bindMainThread();
    // CI runs the suite once more with virtual time starting elsewhere, so that no test passes
    // only by where the clock happens to start.
    if (const char* base = std::getenv("TOLBIN_VIRTUAL_TIME_BASE")) {
        platform::RunLoop::setVirtualClockBase(std::strtod(base, nullptr));
    }
    // A command that waits for a server on the main thread fails its test. The folders whose
    // code still fetches there are named in tests/CMakeLists.txt (main_thread_fetch_folders).
    platform::Http::refuseOnMainThread(std::getenv("TOLBIN_MAIN_THREAD_FETCHES") == nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(testkit::newArtefactsReporter());
    return RUN_ALL_TESTS();
}
