#pragma once

#include <filesystem>

namespace testkit {

// A fresh data root for one test: Paths::documents() is "<root>/Documents", the standard user
// defaults live under <root>, and Bundle::main() is the fixture bundle. Use it as a member of
// the test fixture; on destruction it waits for detached threads, clears the run loop's timers
// and tasks, puts Paths, the standard defaults and the main bundle back and removes the folder.
class TempDocuments {
public:
    TempDocuments();
    ~TempDocuments();
    TempDocuments(const TempDocuments&) = delete;
    TempDocuments& operator=(const TempDocuments&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path documents() const { return root_ / "Documents"; }

    // The fixture bundle under tests/fixtures/bundle.
    static std::filesystem::path fixtureBundle();

private:
    std::filesystem::path root_;
    std::filesystem::path previousResources_;
};

}  // namespace testkit
