// A quit that comes while a page's call waits on a slow server: the container ends at once and
// still does its quit's work, instead of waiting for the server.
#include "platform/io/Files.h"
#include "shell/ContainerProcess.h"
#include "shell/ShippedBundle.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"
#include "testkit/ReleaseGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using tolbin::test::ContainerProcess;
using tolbin::test::pumpUntil;

namespace {

// The page plays a sound from the test's server once the container has set it up.
constexpr const char* kPlayingPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function play() {
    if (Vantoro.isnative !== true) { setTimeout(play, 50); return; }
    Vantoro.exec('VantoroPlayer', 'playSound', [SOUND]);
}
window.addEventListener('load', play);
</script></head><body></body></html>)HTML";

// Longer than the sound's own fetch bound, so only the quit can end the wait in time.
constexpr int kSoundHeldSeconds = 90;

class QuitE2E : public ::testing::Test {
protected:
    void TearDown() override { release.open(); }

    fs::path bundleFolder() const { return documents.root() / "bundle"; }
    fs::path errorLog() const { return documents.root() / "container.log"; }
    std::string logged() const { return platform::Files::readFile(errorLog()).value_or(""); }
    bool soundAsked() const {
        for (const auto& request : services.requests())
            if (request.path == "/held.wav") return true;
        return false;
    }

    testkit::TempDocuments documents;
    testkit::ReleaseGate release;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{bundleFolder(), services};
};

TEST_F(QuitE2E, ATerminationDuringASoundsFetchEndsTheContainerAtOnceAfterItsQuitWork) {
    services.handle("/held.wav", [release = release](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        release.wait(std::chrono::seconds(kSoundHeldSeconds));
        reply = testkit::CannedReply(404, "gone");
    });
    std::string page = kPlayingPage;
    page.replace(page.find("SOUND"), 5, "'" + services.url("/held.wav") + "'");
    bundle.page = [page](const std::string&) { return page; };
    bundle.write(1, "quit");

    ContainerProcess container({"--debug", "--data-dir", (documents.root() / "data").string(), "--port", "0"},
                               bundleFolder(), errorLog());
    ASSERT_TRUE(pumpUntil([&] { return soundAsked(); })) << "the page never asked for its sound\n" << logged();
    const auto quit = std::chrono::steady_clock::now();
    container.terminate();
    EXPECT_EQ(container.exitStatus(), 0) << logged();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - quit;
    EXPECT_LT(took.count(), 20) << "the quit waited for the sound's fetch\n" << logged();
    EXPECT_NE(logged().find("applicationWillTerminate"), std::string::npos) << "the quit's work never ran\n"
                                                                           << logged();
}

}  // namespace
