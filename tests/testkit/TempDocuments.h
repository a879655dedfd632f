#pragma once

#include <filesystem>

namespace testkit {

// A fresh data root for one test: Paths::documents() is "<root>/Documents", the standard user
// defaults live under <root>, Bundle::main() is the fixture bundle and the keychain an empty
// one in memory. Use it as a member of the test fixture; on destruction it finishes the test's work (below), puts Paths, the
// standard defaults and the main bundle back and removes the folder.
//
// Members are destroyed in reverse order, so the fixture's other members go before it: a
// fixture whose workers or timers use them calls finishWork() from TearDown(), which also runs
// after a failed assertion.
class TempDocuments {
public:
    TempDocuments();
    ~TempDocuments();
    TempDocuments(const TempDocuments&) = delete;
    TempDocuments& operator=(const TempDocuments&) = delete;

    // Waits for detached threads and drops the run loop's timers and queued tasks; false, with
    // a test failure, when threads were still running after a generous wait.
    bool finishWork();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path documents() const { return root_ / "Documents"; }

    // The fixture bundle under tests/fixtures/bundle.
    static std::filesystem::path fixtureBundle();

private:
    std::filesystem::path root_;
    std::filesystem::path previousResources_;
};

}  // namespace testkit
