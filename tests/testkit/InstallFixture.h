#pragma once

#include "core/config/AppCache.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/ui/AlertView.h"
#include "testkit/LogCapture.h"
#include "testkit/TempDocuments.h"
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace installtest {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // relative path -> contents

// Longer than an install waits on the run loop's clock: the alert's delay and the pause
// before the package is replaced.
constexpr double kInstallWaits = 10;

enum class ZipMaker { minizip, infoZip };

inline const char* makerName(ZipMaker maker) {
    return maker == ZipMaker::minizip ? "minizip" : "InfoZip";
}

inline void put(const fs::path& file, const std::string& contents) {
    ASSERT_TRUE(platform::Files::writeAtomic(file, contents)) << file;
}

inline std::string read(const fs::path& file) {
    return platform::Files::readFile(file).value_or("<missing>");
}

inline bool present(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

// Every file and folder below root, with the contents of the files, so whole trees compare.
inline Files treeOf(const fs::path& root) {
    Files tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        tree[name] = entry.is_directory() ? "<folder>" : read(entry.path());
    }
    return tree;
}

// Bytes that do not compress, so a zip of them is about as large as they are.
inline std::string noise(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// Writes the files into a zip, either entry by entry with minizip or, as users make them, with
// Info-ZIP's zip over a folder (which adds folder entries too).
inline void writeZip(const fs::path& zip, const Files& files, ZipMaker maker, const fs::path& scratch) {
    fs::create_directories(zip.parent_path());
    if (maker == ZipMaker::minizip) {
        testkit::ZipWriter writer(zip);
        for (const auto& [name, contents] : files) writer.addFile(name, contents);
        writer.close();
        return;
    }
    const fs::path source = scratch / ("zip-source-" + zip.filename().string());
    fs::remove_all(source);
    fs::create_directories(source);
    for (const auto& [name, contents] : files) put(source / name, contents);
    fs::remove(zip);
    const std::string command = "cd '" + source.string() + "' && zip -qr '" + fs::absolute(zip).string() + "' .";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove_all(source);
}

// A temporary Documents folder, a bundle of our own, and one installed application
// "shop"/"1.0" whose web folder serves an old package with user data in preserved folders.
class InstallFixture : public ::testing::Test {
protected:
    InstallFixture()
        : data(docs.documents() / "shop" / "1.0"), web(docs.documents() / "VantoroCache" / "shop" / "1.0"),
          bundle(docs.root() / "bundle") {
        writeBundle({{"BundledJavascript", false}, {"javascripts", {"extra"}}, {"versionCode", "3"}});
    }

    // A bundle folder with the resources an install copies; info is its Info.json.
    void writeBundle(const nlohmann::json& info) {
        put(bundle / "Info.json", info.dump());
        put(bundle / "vantoro_iphone.js", "bundled library");
        put(bundle / "extra.js", "extra script");
        put(bundle / "vividcanvassupport" / "impactplugins" / "README", "plugins");
        put(bundle / "vividcanvassupport" / "impactplugins" / "box" / "box.js", "box plugin");
        put(bundle / "ad_loading.gif", "GIF89a");
        put(bundle / "Icon-72.png", "icon");
        platform::Bundle::setMainResources(bundle);
    }

    void installRunningApp() {
        put(web / "index.html", "old page");
        put(web / "old.js", "old script");
        put(web / "_mediacache" / "track.mp3", "cached track");
        put(web / "_pictures" / "photo.jpg", "user photo");
        put(data / "appconfig.xml", "current config");
    }

    void stagePendingUpdate(const Files& files, ZipMaker maker = ZipMaker::minizip,
                            const std::string& config = "next config") {
        writeZip(data / "newbundle.zip", files, maker, docs.root());
        put(data / "newappconfig.xml", config);
    }

    // Workers and timers of a test may use members of derived fixtures, which are destroyed
    // before docs: they finish here, also after a failed assertion. Alerts would outlive the
    // test, so they go without calling back.
    void TearDown() override {
        for (const auto& alert : platform::ui::AlertView::visibleAlerts()) {
            alert->setDelegate(nullptr);
            alert->dismissWithClickedButtonIndex(0);
        }
        docs.finishWork();
    }

    // Everything a failed install must leave as it was.
    void expectRunningAppUntouched() {
        EXPECT_EQ(read(web / "index.html"), "old page");
        EXPECT_EQ(read(web / "old.js"), "old script");
        EXPECT_EQ(read(web / "_mediacache" / "track.mp3"), "cached track");
        EXPECT_EQ(read(web / "_pictures" / "photo.jpg"), "user photo");
        EXPECT_EQ(read(data / "appconfig.xml"), "current config");
        EXPECT_TRUE(AppCache::hasPendingUpdate(data)) << "the pending update was lost";
        expectNoInstallLeftovers();
    }

    void expectNoInstallLeftovers() {
        for (const auto& entry : fs::directory_iterator(data)) {
            EXPECT_EQ(entry.path().filename().string().rfind(".install-", 0), std::string::npos)
                << entry.path();
        }
    }

    testkit::TempDocuments docs;
    testkit::LogCapture log;
    const fs::path data;
    const fs::path web;
    const fs::path bundle;
};

}  // namespace installtest
