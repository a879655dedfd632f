// The container as a user installs it: this build folder installed into a temporary prefix,
// and the installed executable run as a process of its own.
#include "platform/io/Files.h"
#include "shell/ContainerProcess.h"
#include "testkit/BuildPaths.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/TempDocuments.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using tolbin::test::ContainerProcess;
using tolbin::test::pumpUntil;

namespace {

// What sources and build scripts are named.
constexpr std::string_view kBuildExtensions[] = {".c", ".cc", ".cpp", ".h", ".hpp", ".cmake", ".sh"};

// Runs a command to its end; its output and errors on failure.
::testing::AssertionResult runs(const std::vector<std::string>& command) {
    std::vector<gchar*> argv;
    for (const auto& argument : command) argv.push_back(const_cast<gchar*>(argument.c_str()));
    argv.push_back(nullptr);
    gchar* output = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool spawned = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                                      &output, nullptr, &status, &error);
    const std::string said = output ? output : "";
    g_free(output);
    if (!spawned) {
        const std::string why = error->message;
        g_error_free(error);
        return ::testing::AssertionFailure() << "cannot run " << command.front() << ": " << why;
    }
    if (!g_spawn_check_wait_status(status, nullptr)) {
        return ::testing::AssertionFailure() << command.front() << " failed: " << said;
    }
    return ::testing::AssertionSuccess();
}

class InstallE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runs({testkit::paths::cmake().string(), "--install", testkit::paths::buildFolder().string(),
                          "--prefix", prefix().string()}));
    }

    // Runs the installed executable on a fresh data folder until its log holds the line, then
    // ends it as the desktop would; the bundle is TOLBIN_RESOURCES, none when empty.
    void runUntilLogged(const fs::path& bundle, const std::string& line) {
        ContainerProcess container({"--debug", "--data-dir", (root() / "data").string(), "--port", "0"}, bundle, log(),
                                   nullptr, prefix() / "bin" / "tolbin");
        EXPECT_TRUE(pumpUntil([&] { return logged().find(line) != std::string::npos; }))
            << "the page never reported \"" << line << "\":\n" << logged();
        container.terminate();
        EXPECT_EQ(container.exitStatus(), 0) << logged();
    }

    fs::path root() const { return documents.root(); }
    fs::path prefix() const { return root() / "prefix"; }
    fs::path log() const { return root() / "tolbin.log"; }
    std::string logged() const { return platform::Files::readFile(log()).value_or(""); }

    testkit::TempDocuments documents;
};

TEST_F(InstallE2E, PutsTheExecutableInBinAndTheBundleInShare) {
    EXPECT_TRUE(fs::is_regular_file(prefix() / "bin" / "tolbin"));
    for (const char* file : {"Info.json", "vantoro_iphone.js", "phonegap.js", "appconfig.xml", "bundle.zip"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix() / "share" / "tolbin" / file)) << file;
    }
    // No source or build file of the tools that make the bundle, nor any other.
    std::vector<std::string> buildFiles;
    for (const auto& entry : fs::recursive_directory_iterator(prefix() / "share" / "tolbin")) {
        const fs::path& path = entry.path();
        const std::string extension = path.extension().string();
        if (path.filename() == "CMakeLists.txt" ||
            std::ranges::find(kBuildExtensions, extension) != std::ranges::end(kBuildExtensions)) {
            buildFiles.push_back(path.lexically_relative(prefix()).string());
        }
    }
    EXPECT_TRUE(buildFiles.empty()) << testing::PrintToString(buildFiles);
}

// The build folder's bundle ships the same demo, so the installed one gets a mark the page
// reports: its package name.
TEST_F(InstallE2E, TheInstalledExecutableRunsTheDemoFromItsOwnBundle) {
    const fs::path config = prefix() / "share" / "tolbin" / "appconfig.xml";
    std::string text = platform::Files::readFile(config).value_or("");
    const std::string shipped = "pkgname=\"PRODUCTION\"";
    const auto found = text.find(shipped);
    ASSERT_NE(found, std::string::npos) << text;
    text.replace(found, shipped.size(), "pkgname=\"INSTALLED\"");
    ASSERT_TRUE(platform::Files::writeAtomic(config, text));

    runUntilLogged({}, "demo: package = INSTALLED");
}

// The recipe for one's own application: a copy of the installed bundle shipping it, which
// TOLBIN_RESOURCES names in place of the installed one.
TEST_F(InstallE2E, TheResourcesVariableWinsAndRunsOnesOwnApplication) {
    const fs::path bundle = root() / "my-bundle";
    ASSERT_TRUE(runs({(testkit::paths::checkout() / "scripts" / "bundle-app").string(),
                      (testkit::paths::fixtures() / "own-application").string(), bundle.string(),
                      (prefix() / "share" / "tolbin").string()}));
    runUntilLogged(bundle, "my app: connection ");
    EXPECT_EQ(logged().find("demo:"), std::string::npos) << "the installed demo ran instead";
}

}  // namespace
