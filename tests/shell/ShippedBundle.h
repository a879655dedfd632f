#pragma once

#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "testkit/BuildPaths.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolbin::test {

// A bundle as the container ships it, written by the test: the information dictionary, the
// shipped application (its configuration and package) and the payment application. Every
// service address of the configurations is on the test's loopback server. The applications
// cache media, so what a test puts in "_mediacache" stays.
class ShippedBundle {
public:
    static constexpr const char* kApp = "demo.test";
    static constexpr const char* kRel = "1.0";

    ShippedBundle(std::filesystem::path folder, testkit::LoopbackServer& services)
        : folder_(std::move(folder)), services_(services) {
        std::filesystem::create_directories(folder_);
    }

    // The package's start page for a marker that tells packages apart.
    std::function<std::string(const std::string& marker)> page = [](const std::string& marker) {
        return "<html><body>" + marker + "</body></html>";
    };

    // Writes the bundle and makes it the main bundle. A package without "index.html" cannot
    // be installed.
    void write(int versionCode, const std::string& marker, int updateType = 4, bool withIndex = true) {
        const nlohmann::json info = {{"CFBundleIdentifier", identifier},
                                     {"ServicesRoot", services_.url("/services")},
                                     {"versionCode", std::to_string(versionCode)},
                                     {"BundledJavascript", true},
                                     {"javascripts", nlohmann::json::array()},
                                     {"modules", nlohmann::json::array()}};
        nlohmann::json merged = info;
        merged.update(moreInfo);
        ASSERT_TRUE(platform::Files::writeAtomic(folder_ / "Info.json", merged.dump()));
        ASSERT_TRUE(platform::Files::copy(testkit::paths::builtBundle() / "vantoro_iphone.js",
                                          folder_ / "vantoro_iphone.js"));
        // The extra page scripts come from the container's own bundle.
        for (const auto& name : merged["javascripts"]) {
            const std::string file = name.get<std::string>() + ".js";
            ASSERT_TRUE(platform::Files::copy(testkit::paths::builtBundle() / file, folder_ / file));
        }
        // Applications that sell show the merchant's icon, which comes with the bundle.
        if (withPayments) {
            ASSERT_TRUE(platform::Files::copy(testkit::paths::builtBundle() / "Icon-72.png",
                                              folder_ / "Icon-72.png"));
        }
        // Container images a test looks at on screen.
        for (const auto& file : resourceFiles) {
            ASSERT_TRUE(platform::Files::copy(testkit::paths::builtBundle() / file, folder_ / file));
        }
        ASSERT_TRUE(platform::Files::writeAtomic(folder_ / "appconfig.xml", appConfig(kApp, kRel, 1, updateType)));
        writePackage(folder_ / "bundle.zip", marker, withIndex);
        ASSERT_TRUE(platform::Files::writeAtomic(folder_ / "payappconfig.xml", appConfig("tapzen.app", "3.4.0", 1, 4)));
        writePackage(folder_ / "paybundle.zip", "payments");
        platform::Bundle::setMainResources(folder_);
    }

    std::string appConfig(const std::string& app, const std::string& rel, int version, int updateType,
                          const std::string& message = "") const {
        return "<APPCONFIG><CONFIG appname=\"" + app + "\" release=\"" + rel +
               "\" pkgname=\"PRODUCTION\"/><BUNDLE version=\"" + std::to_string(version) + "\" bundleURL=\"" +
               services_.url("/packages/" + app + ".zip") + "\" configURL=\"" + services_.url("/config/" + app) +
               "\"/><UPDATE type=\"" + std::to_string(updateType) + "\" message=\"" + message +
               "\"/><SECURITY hasCaching=\"1\" hasLiveUpdate=\"1\"" + (withPush ? " hasPushNotify=\"1\"" : "") +
               (withStreaming ? " hasStreaming=\"1\"" : "") +
               (withPayments ? " hasInAppPay=\"1\"" : "") + (withOAuth ? " hasOAuth=\"1\"" : "") +
               (withAnalytics ? " hasAnalytics=\"1\"/><ANALYTICS server=\"" + services_.url("/analytics") + "\"" : "") +
               "/><NOTIFICATIONS server=\"" + services_.url("/push") + "\"/><AMAZON server=\"" +
               services_.url("/queue") + "\"/><SERVICES server=\"" + services_.url("/svc") + "\"/>" +
               (withPayments ? "<PURCHASING server=\"" + services_.url("/pay") + "\"/>" : "") +
               (withOAuth ? "<OAUTH base=\"" + services_.url("/oauth") + "\" sequence=\"1\"/>" : "") + "</APPCONFIG>";
    }

    void writePackage(const std::filesystem::path& zip, const std::string& marker, bool withIndex = true) const {
        testkit::ZipWriter writer(zip);
        if (withIndex) writer.addFile("index.html", page(marker));
        writer.addFile(marker + "-only.txt", marker);
        for (const auto& [name, bytes] : packageFiles) writer.addFile(name, bytes);
        writer.close();
    }

    std::string identifier = "com.vantoro.tolbin";
    // Information keys that replace or add to the ones written by default.
    nlohmann::json moreInfo = nlohmann::json::object();
    // More files of every package, by path.
    std::map<std::string, std::string> packageFiles;
    // Whether the applications' configurations switch push messages on.
    bool withPush = false;
    // Whether they log page events, to the statistics queue at "/analytics".
    bool withAnalytics = false;
    // Whether they may start the streaming player.
    bool withStreaming = false;
    // Files of the container's bundle shipped as well, such as the ad overlay's images.
    std::vector<std::string> resourceFiles;
    // Whether they sell products, recorded by the payment service at "/pay".
    bool withPayments = false;
    // Whether they fetch data from OAuth services, configured by "/oauth/services.xml".
    bool withOAuth = false;

private:
    std::filesystem::path folder_;
    testkit::LoopbackServer& services_;
};

}  // namespace tolbin::test
